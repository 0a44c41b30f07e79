#pragma once

#include <QString>
#include <QWidget>
#include <stdexcept>
#include <string>

namespace vornex {

// A window's control, found by its object name as a user's tools would find it.
template <class T>
T* Control(const QWidget& window, const char* name)
{
    T* control = window.findChild<T*>(QString::fromLatin1(name));
    if (!control)
        throw std::logic_error(std::string("the window has no control named ") + name);
    return control;
}

} // namespace vornex

#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

namespace vornex {

// Where the message of a failure that left an event handler goes: a message box, or what
// a test installs. The program goes on either way.
using TErrorSink = std::function<void(const QString& message)>;
void SetErrorSink(TErrorSink sink);
void ShowException(const std::exception& error);

// Runs one event handler; a failure is shown and the window keeps working.
template <class F>
void Guarded(F&& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(error);
    }
}

// The application object: no failure escapes an event handler into Qt.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace vornex

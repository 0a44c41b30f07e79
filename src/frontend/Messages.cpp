/*
 * Lets slots and event handlers, user input included, run inside the caller.
 */
#include "frontend/Messages.h"

#include <QCoreApplication>

namespace vornex {

void ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace vornex

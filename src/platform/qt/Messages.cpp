/*
 * Handles the Qt events now pending, user input included, then returns.
 */
#include "platform/qt/Messages.h"

#include <QCoreApplication>

void ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

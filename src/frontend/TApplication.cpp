/*
 * Routes exceptions from event handlers to one replaceable error sink. Both the application's
 * event dispatch and Guarded handlers end in ShowException, which calls the current sink.
 */
#include "frontend/TApplication.h"

#include <QMessageBox>

namespace vornex {

namespace {

void ShowInMessageBox(const QString& message)
{
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), message);
}

TErrorSink& Sink()
{
    // Built on first use, so it is ready whenever an error or a replacement arrives.
    static TErrorSink sink = ShowInMessageBox;
    return sink;
}

} // namespace

void SetErrorSink(TErrorSink sink)
{
    // An empty function would throw when called, so the message box takes its place.
    Sink() = sink ? std::move(sink) : TErrorSink(ShowInMessageBox);
}

void ShowException(const std::exception& error)
{
    Sink()(QString::fromUtf8(error.what()));
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
        return false;
    }
}

} // namespace vornex

/*
 * Shows a test's progress lines in a read-only text box that fills a frameless window. Each added
 * line or clearing runs the pending events before it returns, so the display keeps up while the
 * test holds the thread. Esc is caught both in the text box and in the window itself, and both
 * paths meet in one handler.
 */
#include "frontend/TALMO_Status.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

#include "frontend/Messages.h"
#include "platform/Process.h"

namespace vornex {

TfrmStatus::TfrmStatus() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmStatus"));
    setWindowTitle(QStringLiteral("frmStatus"));
    resize(460, 298);

    memoStatus = new QPlainTextEdit(this);
    memoStatus->setObjectName(QStringLiteral("memoStatus"));
    memoStatus->setReadOnly(true);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    memoStatus->setFont(font);
    QPalette palette = memoStatus->palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, Qt::yellow);
    memoStatus->setPalette(palette);
    memoStatus->setPlainText(QStringLiteral("sdfdsfdsf"));
    // Key presses go to the focused text box before its parent, so the window watches them here to
    // see Esc first.
    memoStatus->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(memoStatus);

    // Subtracting the window's own centre gives its top left corner: 460 by 298 on a 1920 by 1080
    // screen at the origin lands at 730, 391. Without a primary screen the position is left to the
    // system.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void TfrmStatus::Show()
{
    show();
}

void TfrmStatus::AddLine(const std::string& S)
{
    memoStatus->appendPlainText(QString::fromStdString(S));
    ProcessMessages();
}

void TfrmStatus::ClearLines()
{
    memoStatus->clear();
    ProcessMessages();
}

void TfrmStatus::keyPressEvent(QKeyEvent* event)
{
    memoStatusKeyPress(event);
    QWidget::keyPressEvent(event);
}

bool TfrmStatus::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == memoStatus && event->type() == QEvent::KeyPress)
        memoStatusKeyPress(static_cast<const QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

void TfrmStatus::memoStatusKeyPress(const QKeyEvent* key)
{
    if (key->key() == Qt::Key_Escape)
        Halt(0);
}

void InstallStatusWindowFactory()
{
    // Each call builds a new window, which the caller owns through the returned pointer.
    SetStatusWindowFactory([]() -> std::unique_ptr<TStatusWindow> { return std::make_unique<TfrmStatus>(); });
}

} // namespace vornex

// The chart as a bitmap file and on paper.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QPrinter>
#include <QPrinterInfo>

#include "chart/TChart.h"
#include "common/Exceptions.h"
#include "platform/Files.h"
#include "report/DataFile.h"
#include "report/PrintLayout.h"

namespace vornex {

namespace {

const char* const CannotDraw = "The chart cannot be drawn";

std::string LocalPath(const QString& fileName)
{
    return QFile::encodeName(fileName).toStdString();
}

// Text is sized by the resolution of the device it is drawn on; a recording made at the
// screen's keeps the chart's proportions on any other.
QPicture Recording(TChart& chart)
{
    QPicture picture;
    if (!chart.Draw(picture, QRect(QPoint(), chart.ClientSize())))
        throw Exception(CannotDraw);
    return picture;
}

// A recording replays at its own physical size; this maps it onto target instead.
void Replay(QPainter& painter, const QPicture& chart, QSize client, const QRect& target)
{
    const QPaintDevice& device = *painter.device();
    painter.translate(target.topLeft());
    painter.scale(static_cast<double>(target.width()) / client.width() * chart.logicalDpiX() / device.logicalDpiX(),
                  static_cast<double>(target.height()) / client.height() * chart.logicalDpiY() / device.logicalDpiY());
    painter.drawPicture(0, 0, chart);
}

QRect PrintRect(const QPrinter& printer, QSize client)
{
    const TPrintPage page{printer.width(), printer.height(), printer.logicalDpiX(), printer.logicalDpiY()};
    const TPrintRect rect = ChartPrintRect(page, ChartPrintMargins(page, client.width(), client.height()));
    return QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
}

} // namespace

QImage TChart::Bitmap()
{
    QImage bitmap(ClientSize(), QImage::Format_RGB32);
    bitmap.fill(Qt::white);
    if (!Draw(bitmap, bitmap.rect()))
        throw Exception(CannotDraw);
    return bitmap;
}

void TChart::SaveToBitmapFile(const QString& fileName)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!Bitmap().save(&buffer, "BMP"))
        throw EWriteError();
    WriteFileReplacing(LocalPath(fileName), bytes.toStdString());
}

// The chart is drawn before the job starts: with CUPS, QPrinter::abort does nothing and ending
// the painter, even while an error unwinds, hands the page over, so a drawing failure must
// come before there is a job.
void TChart::Print(const QString& jobName)
{
    const QPrinterInfo printerInfo = QPrinterInfo::defaultPrinter();
    if (printerInfo.isNull())
        throw EPrinter("There is no default printer currently selected");
    const QPicture chart = Recording(*this);
    QPrinter printer(printerInfo, QPrinter::HighResolution);
    printer.setDocName(jobName);
    const QRect target = PrintRect(printer, ClientSize());
    QPainter painter;
    if (!painter.begin(&printer))
        throw EPrinter("The printer \"" + printerInfo.printerName().toStdString() + "\" cannot start a job");
    try {
        Replay(painter, chart, ClientSize(), target);
    } catch (...) {
        printer.abort();
        throw;
    }
    painter.end();
}

} // namespace vornex

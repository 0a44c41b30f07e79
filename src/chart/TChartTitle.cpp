/*
 * Keeps the lines in a list and, after each change, writes them all, joined by newlines, to the
 * plot's text element and then calls the changed callback.
 */
#include "chart/TChartTitle.h"

#include <qcustomplot.h>

#include "common/Exceptions.h"

namespace vornex {

TChartText::TChartText(QCPTextElement* element, std::function<void()> changed)
    : FElement(element), FChanged(std::move(changed))
{
}

void TChartText::Clear()
{
    FLines.clear();
    Show();
}

void TChartText::Add(const QString& line)
{
    FLines.append(line);
    Show();
}

// The reference points into the list, so use it before the next Add or Clear.
const QString& TChartText::Strings(int index) const
{
    if (index < 0 || index >= Count())
        throw ERangeError();
    return FLines[index];
}

void TChartText::Show()
{
    FElement->setText(FLines.join(QLatin1Char('\n')));
    FChanged();
}

TChartTitle::TChartTitle(QCPTextElement* element, std::function<void()> changed) : FText(element, std::move(changed)) {}

} // namespace vornex

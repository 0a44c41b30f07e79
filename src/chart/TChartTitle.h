#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QCPTextElement;

namespace vornex {

// The lines of the chart's title, shown joined and centred above the plot.
class TChartText {
public:
    TChartText(QCPTextElement* element, std::function<void()> changed);

    void Clear();
    void Add(const QString& line);
    int Count() const { return static_cast<int>(FLines.size()); }
    const QString& Strings(int index) const;

private:
    void Show();

    QCPTextElement* FElement;
    std::function<void()> FChanged;
    QStringList FLines;
};

class TChartTitle {
public:
    TChartTitle(QCPTextElement* element, std::function<void()> changed);

    TChartText& Text() { return FText; }
    const TChartText& Text() const { return FText; }

private:
    TChartText FText;
};

} // namespace vornex

/*
 * Formats the progress line and draws it in place on a terminal. ProgressText is pure formatting;
 * TProgressBar rewrites the current line and remembers in FShown whether there is anything to
 * clear.
 */
#include "cli/ProgressBar.h"

#include <algorithm>

namespace vornex {

namespace {

constexpr int64_t BarWidth = 20;
constexpr const char* ClearLine = "\r\033[K";

std::string Duration(double seconds)
{
    // Fractions of a second are cut off, and hours appear only when there are some: 59.9 gives
    // "0:59", 3725 gives "1:02:05".
    const auto whole = static_cast<int64_t>(seconds);
    const int64_t hours = whole / 3600;
    char text[32];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(whole / 60),
                      static_cast<long long>(whole % 60));
    return text;
}

std::string TimeLeft(int32_t done, int32_t total, double elapsedSeconds)
{
    if (done <= 0)
        return "--:--";
    // Assumes the rest runs at the mean pace so far: 12 of 25 done in 4.8 s is 0.4 s each, so 13
    // more take 5.2 s, shown as "0:05".
    return Duration(elapsedSeconds / done * (total - done));
}

} // namespace

std::string ProgressText(int32_t done, int32_t total, double elapsedSeconds)
{
    // Widened to 64 bits, since a large count times 20 or 100 overflows 32. 12 of 25 fills 240 /
    // 25 = 9 cells; a total of 0 counts as complete.
    const int64_t filled = total > 0 ? std::clamp<int64_t>(int64_t{done} * BarWidth / total, 0, BarWidth) : BarWidth;
    const int64_t percent = total > 0 ? int64_t{done} * 100 / total : 100;
    char counts[64];
    std::snprintf(counts, sizeof counts, "] %4d/%d %3d%%", done, total, static_cast<int>(percent));
    std::string text(1, '[');
    text.append(static_cast<size_t>(filled), '#');
    text.append(static_cast<size_t>(BarWidth - filled), '-');
    text += counts;
    text += "  elapsed " + Duration(elapsedSeconds);
    text += "  left " + TimeLeft(done, total, elapsedSeconds);
    return text;
}

void TProgressBar::Show(const std::string& text)
{
    if (!FTerminal)
        return;
    std::fputs(ClearLine, FTerminal);
    std::fputs(text.c_str(), FTerminal);
    std::fflush(FTerminal);
    FShown = true;
}

void TProgressBar::Hide()
{
    // FShown is set only after drawing, so past this test FTerminal is not null.
    if (!FShown)
        return;
    std::fputs(ClearLine, FTerminal);
    std::fflush(FTerminal);
    FShown = false;
}

} // namespace vornex

#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "burn/BurnLoop.h"
#include "cli/ProgressBar.h"
#include "cli/ToolOutput.h"

namespace vornex {

// "<iteration> <seconds>\n": nine decimals after a point, whatever the locale.
std::string IterationLine(int32_t iteration, double seconds);

// Seconds of a monotonic clock.
double MonotonicSeconds();

// The iteration lines and the progress bar. Lines are held back and written together with
// each redraw of the bar, at most about ten times a second (the first line at once), so the
// bar stays below them on a shared terminal and fast iterations cost no system call each.
class TIterationOutput {
public:
    using TClock = std::function<double()>;

    // terminal: where the bar goes, or nullptr for none.
    TIterationOutput(TOutputStream& out, std::FILE* terminal, int32_t total, TClock clock = MonotonicSeconds);

    void Begin();
    void Iteration(int32_t iteration, double seconds);
    // Writes what is held back and clears the bar.
    void End();

private:
    void Flush(int32_t done, double now);

    TOutputStream& FOut;
    TProgressBar FBar;
    int32_t FTotal;
    TClock FClock;
    std::string FPending;
    double FStart = 0.0;
    double FLastFlush = -std::numeric_limits<double>::infinity();
};

// Runs the burn loop with a line per iteration on output, which it begins and ends; the
// lines so far are written even when an iteration fails.
TRunRecord RunWithOutput(TBurnRun& burn, const TBurnSettings& settings, bool keepTimes, TIterationOutput& output,
                         std::function<bool()> stopRequested);

} // namespace vornex

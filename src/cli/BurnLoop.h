#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "burn/AxisTracker.h"
#include "burn/BurnRun.h"
#include "cli/ProgressBar.h"
#include "common/NumberFormat.h"

// A step of the left axis as the window's real-time run takes it: the new top or bottom.
struct TAxisMove {
    TAxisTracker::TMove Move;
    double Value;
};

// What a run leaves behind. Largest and Smallest are 0 until the first iteration, like the
// extremes of the window's empty series.
struct TRunRecord {
    int32_t Requested = 0;
    int32_t Done = 0;
    bool Interrupted = false;
    long double Total = 0.0L;
    double Largest = 0.0;
    double Smallest = 0.0;
    // Every iteration's time, kept only when a file needs them.
    std::vector<double> Times;
    std::vector<TAxisMove> AxisMoves;
};

struct TLoopSettings {
    TWorkload Workload = TWorkload::Whetstone;
    int32_t N = 0;
    int32_t Iterations = 0;
    bool KeepTimes = false;
};

// The window's total, average and largest and smallest times, one line each.
std::string SummaryText(const TRunRecord& run, const TFormatSettings& settings);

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
    TIterationOutput(std::FILE* out, std::FILE* terminal, int32_t total, TClock clock = MonotonicSeconds);

    void Begin();
    void Iteration(int32_t iteration, double seconds);
    // Writes what is held back and clears the bar.
    void End();

private:
    void Flush(int32_t done, double now);

    std::FILE* FOut;
    TProgressBar FBar;
    int32_t FTotal;
    TClock FClock;
    std::string FPending;
    double FStart = 0.0;
    double FLastFlush = -std::numeric_limits<double>::infinity();
};

// Runs the iterations on burn, which Begin must have prepared. stopRequested is asked
// before the first iteration and after each; a yes ends the run there, marked interrupted
// unless every iteration is done. A failing workload raises its exception after the lines
// so far have been written.
TRunRecord RunBurnLoop(TBurnRun& burn, const TLoopSettings& settings, TIterationOutput& output,
                       const std::function<bool()>& stopRequested);

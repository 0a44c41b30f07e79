/*
 * Runs a burn one iteration at a time, gathering its times into a record while its lines go out in
 * batches. RunBurnLoop passes each time to Record, which updates the count, the extremes and the
 * axis moves, and then to TIterationOutput, which collects text in FPending until a redraw is due.
 * Begin has to come first, because the progress shown is measured from the start time it takes.
 */
#include "cli/BurnLoop.h"

#include <charconv>
#include <chrono>

#include "burn/BurnTexts.h"

namespace {

constexpr double RedrawInterval = 0.1;

void Record(TRunRecord& run, long double time, bool keepTimes, TAxisTracker& axis)
{
    const double seconds = static_cast<double>(time);
    // Done still counts only the earlier iterations, so 0 marks the first time, which replaces the
    // initial zeros. Without that test Smallest would stay 0 for positive times, and the increment
    // must follow both comparisons.
    if (run.Done == 0 || seconds > run.Largest)
        run.Largest = seconds;
    if (run.Done == 0 || seconds < run.Smallest)
        run.Smallest = seconds;
    ++run.Done;
    if (keepTimes)
        run.Times.push_back(seconds);
    const TAxisTracker::TMove move = axis.Track(time);
    if (move != TAxisTracker::TMove::None)
        run.AxisMoves.push_back({move, axis.MovedTo(move)});
}

// Appends in place: one line per iteration must cost no allocation of its own.
void AppendIterationLine(std::string& text, int32_t iteration, double seconds)
{
    // Room for any double in fixed point, however absurd.
    char line[400];
    char* end = std::to_chars(line, line + sizeof line, iteration).ptr;
    *end++ = ' ';
    // One byte is kept back for the newline. Iteration 3 at half a second becomes "3 0.500000000".
    end = std::to_chars(end, line + sizeof line - 1, seconds, std::chars_format::fixed, 9).ptr;
    *end++ = '\n';
    text.append(line, end);
}

} // namespace

std::string SummaryText(const TRunRecord& run, const TFormatSettings& settings)
{
    return TotalTimeText(run.Total, settings) + "\n" + AverageText(AverageTime(run.Total, run.Done), settings)
        + "\n" + MinMaxText(run.Largest, run.Smallest, settings) + "\n";
}

std::string IterationLine(int32_t iteration, double seconds)
{
    std::string line;
    AppendIterationLine(line, iteration, seconds);
    return line;
}

double MonotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TIterationOutput::TIterationOutput(std::FILE* out, std::FILE* terminal, int32_t total, TClock clock)
    : FOut(out), FBar(terminal), FTotal(total), FClock(std::move(clock))
{
}

void TIterationOutput::Begin()
{
    FStart = FClock();
    FBar.Show(ProgressText(0, FTotal, 0.0));
}

void TIterationOutput::Iteration(int32_t iteration, double seconds)
{
    AppendIterationLine(FPending, iteration, seconds);
    const double now = FClock();
    // After a flush at 5.00 s, a line at 5.05 s waits, and one at 5.12 s takes both out. Nothing
    // runs on a timer, so a held line leaves only with a later iteration or with End.
    if (now - FLastFlush >= RedrawInterval)
        Flush(iteration, now);
}

void TIterationOutput::End()
{
    FBar.Hide();
    std::fwrite(FPending.data(), 1, FPending.size(), FOut);
    std::fflush(FOut);
    FPending.clear();
}

void TIterationOutput::Flush(int32_t done, double now)
{
    // End serves in mid-run too: it hides the bar before the lines are written and empties
    // FPending, so no line goes out twice.
    End();
    FBar.Show(ProgressText(done, FTotal, now - FStart));
    FLastFlush = now;
}

TRunRecord RunBurnLoop(TBurnRun& burn, const TLoopSettings& settings, TIterationOutput& output,
                       const std::function<bool()>& stopRequested)
{
    TRunRecord run;
    run.Requested = settings.Iterations;
    TAxisTracker axis;
    output.Begin();
    try {
        // Asked before the line goes out: once a reader sees line k, a stop request can only
        // end the run after iteration k + 1.
        bool stop = stopRequested();
        while (!stop && run.Done < settings.Iterations) {
            const long double time = burn.RunIteration(settings.Workload, settings.N);
            Record(run, time, settings.KeepTimes, axis);
            stop = stopRequested();
            output.Iteration(run.Done, static_cast<double>(time));
        }
        // A stop seen after 4 of 10 iterations sets the flag; one seen after the tenth does not.
        run.Interrupted = stop && run.Done < settings.Iterations;
    } catch (...) {
        output.End();
        throw;
    }
    output.End();
    run.Total = burn.Total();
    return run;
}

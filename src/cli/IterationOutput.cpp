/*
 * Writes the iteration lines of a burn and keeps a progress bar below them. RunWithOutput calls
 * Begin, then Iteration from the burn loop's callback, then End on success and on failure alike.
 * Lines gather in FPending until the redraw interval has passed; Flush then hides the bar, writes
 * them and draws the bar again.
 */
#include "cli/IterationOutput.h"

#include <charconv>

#include "platform/Clocks.h"

namespace vornex {

namespace {

constexpr double RedrawInterval = 0.1;

// Appends in place: one line per iteration must cost no allocation of its own.
void AppendIterationLine(std::string& text, int32_t iteration, double seconds)
{
    // Room for any double in fixed point, however absurd.
    char line[400];
    char* end = std::to_chars(line, line + sizeof line, iteration).ptr;
    *end++ = ' ';
    // The bound keeps one byte back for the line break. The longest double takes 320 characters
    // here (sign, 309 digits, point, nine decimals), so the buffer suffices and the error code
    // needs no check.
    end = std::to_chars(end, line + sizeof line - 1, seconds, std::chars_format::fixed, 9).ptr;
    *end++ = '\n';
    text.append(line, end);
}

} // namespace

std::string IterationLine(int32_t iteration, double seconds)
{
    std::string line;
    AppendIterationLine(line, iteration, seconds);
    return line;
}

double MonotonicSeconds()
{
    return static_cast<double>(MonotonicNs()) * 1e-9;
}

TIterationOutput::TIterationOutput(TOutputStream& out, std::FILE* terminal, int32_t total, TClock clock)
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
    // Lines that arrive sooner wait for a later iteration or for End; no timer writes them.
    if (now - FLastFlush >= RedrawInterval)
        Flush(iteration, now);
}

void TIterationOutput::End()
{
    FBar.Hide();
    FOut.Write(FPending);
    FPending.clear();
}

void TIterationOutput::Flush(int32_t done, double now)
{
    // End hides the bar before the lines go out, so they do not run into it.
    End();
    FBar.Show(ProgressText(done, FTotal, now - FStart));
    FLastFlush = now;
}

TRunRecord RunWithOutput(TBurnRun& burn, const TBurnSettings& settings, bool keepTimes, TIterationOutput& output,
                         std::function<bool()> stopRequested)
{
    TBurnLoopClient client;
    client.Work = [&settings] { return TIterationWork{settings.Workload, settings.N}; };
    client.StopRequested = std::move(stopRequested);
    client.Iterated = [&output](const TRunRecord& run, long double time, const TAxisMove&) {
        output.Iteration(run.Statistics.Done, static_cast<double>(time));
    };
    output.Begin();
    try {
        TRunRecord run = RunBurnLoop(burn, settings.Iterations, keepTimes, client);
        output.End();
        return run;
    } catch (...) {
        output.End();
        throw;
    }
}

} // namespace vornex

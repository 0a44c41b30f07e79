/*
 * Gathers each CPU's iterations into entries for the seconds of the run and hands finished ones to
 * a write callback. A CPU has one open second at a time, and a count of zero in its Times means
 * none is open. Add fills it; Done writes and clears it when an iteration of another second
 * arrives, when CloseOver finds it past, or at Close.
 */
#include "cli/LogSeconds.h"

#include <algorithm>

namespace vornex {

namespace {

constexpr int64_t NanosecondsPerSecond = 1'000'000'000;

} // namespace

TLogSeconds::TLogSeconds(const TBurnSession& session, int64_t runStartNs)
    : FSession(session), FRunStartNs(runStartNs), FOpen(session.CpuCount())
{
}

void TLogSeconds::Add(size_t index, TArrived arrived, const TWrite& write)
{
    const TRecordStore& records = FSession.Worker(index).Records();
    TOpenSecond& open = FOpen[index];
    for (int64_t k = arrived.From; k < arrived.To; ++k) {
        const TIterationRecord& record = records[k];
        // An iteration counts whole in the second it starts in: one from 2.7 s to 4.2 s belongs to
        // second 2. A start before the run's counts as second 0.
        const int64_t second = std::max<int64_t>(record.StartNs() - FRunStartNs, 0) / NanosecondsPerSecond;
        if (open.Times.Totals().Count > 0 && second != open.Second)
            Done(index, write);
        if (open.Times.Totals().Count == 0) {
            open.Second = second;
            open.FirstIteration = k + 1;
            open.StartNs = record.StartNs();
            open.Wrong = 0;
        }
        open.Times.Add(record.WallSeconds, record.CpuSeconds);
        open.EndNs = record.EndNs();
        open.Wrong += record.Wrong() ? 1 : 0;
    }
}

void TLogSeconds::CloseOver(int64_t nowNs, const TWrite& write)
{
    const int64_t current = (nowNs - FRunStartNs) / NanosecondsPerSecond;
    // The second just past stays open for iterations that arrive late: at 5.3 s second 3 is
    // written, second 4 not yet.
    for (size_t i = 0; i < FOpen.size(); ++i)
        if (FOpen[i].Times.Totals().Count > 0 && FOpen[i].Second + 1 < current)
            Done(i, write);
}

void TLogSeconds::Close(const TWrite& write)
{
    for (size_t i = 0; i < FOpen.size(); ++i)
        if (FOpen[i].Times.Totals().Count > 0)
            Done(i, write);
}

void TLogSeconds::Done(size_t index, const TWrite& write)
{
    TOpenSecond& open = FOpen[index];
    write(FSession.Worker(index).Cpu(),
          {open.Second, open.FirstIteration, open.Times, open.Wrong,
           FSession.SensorsOver(index, open.StartNs, open.EndNs)});
    // Marks the second as closed, and only after the write, which still needs the times.
    open.Times.Clear();
}

} // namespace vornex

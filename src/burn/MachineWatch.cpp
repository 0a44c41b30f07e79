/*
 * Reads the machine's error counters periodically and turns each rise into a timed event. The
 * constructor's reading sets the baseline, the thread compares each later one with the reading
 * before it, and Stop may add a last one. Signals and EventsFrom hand out copies taken under the
 * lock. FKnown is updated outside that lock, so two readings must never overlap.
 */
#include "burn/MachineWatch.h"

#include <algorithm>

#include "platform/Clocks.h"

namespace vornex {

namespace {

bool Tested(int cpu, const std::vector<int>& testedCpus)
{
    return std::find(testedCpus.begin(), testedCpus.end(), cpu) != testedCpus.end();
}

} // namespace

TSignalWeight WeightOf(const TSignalEvent& event, const std::vector<int>& testedCpus)
{
    switch (event.Signal) {
    case TMachineSignal::MachineCheck:
    case TMachineSignal::MemoryUncorrected: return TSignalWeight::Uncorrected;
    case TMachineSignal::MemoryCorrected: return TSignalWeight::Corrected;
    case TMachineSignal::Threshold:
    case TMachineSignal::Deferred:
        // Unit is matched against CPU numbers here: a rise on a CPU outside the test is reported
        // but does not count as corrected.
        return Tested(event.Unit, testedCpus) ? TSignalWeight::Corrected : TSignalWeight::Reported;
    case TMachineSignal::MachineCheckPoll:
    case TMachineSignal::ThermalEvent: return TSignalWeight::Reported;
    }
    return TSignalWeight::Reported;
}

void NoteRead(std::vector<TSignalSource>& sources, TMachineSignal signal)
{
    const auto source = std::find_if(sources.begin(), sources.end(),
                                     [signal](const TSignalSource& known) { return known.Signal == signal; });
    // Only an absent source becomes read; one with another status keeps it, even if a later
    // reading succeeds.
    if (source != sources.end() && source->Status == TSourceStatus::Absent)
        *source = {signal, TSourceStatus::Read, {}};
}

std::vector<TSignalEvent> TakeRises(TKnownCounts& known, const TMachineCounters& reading, int64_t timeNs)
{
    std::vector<TSignalEvent> rises;
    for (const TSignalCount& count : reading.Counts) {
        // The first sight of a counter only sets its baseline. Values 5, 7, 3, 4 give rises of 2
        // and 1: the drop to 3 is no event but becomes the new baseline.
        const auto [last, first] = known.try_emplace({count.Signal, count.Unit}, count.Value);
        if (!first && count.Value > last->second)
            rises.push_back({timeNs, count.Signal, count.Unit, count.Value - last->second});
        last->second = count.Value;
    }
    return rises;
}

TMachineWatch::TMachineWatch(std::string procRoot, std::string sysfsRoot, std::chrono::nanoseconds period)
    : FProcRoot(std::move(procRoot)), FSysfsRoot(std::move(sysfsRoot)), FThread(period, [this] {
          TakeReading();
          return true;
      })
{
    FSignals.StartNs = MonotonicNs();
    const TMachineCounters first = ReadMachineCounters(FProcRoot, FSysfsRoot);
    // The rises are dropped because this call only fills FKnown, so errors counted before the
    // watch began never become events.
    TakeRises(FKnown, first, FSignals.StartNs);
    FSignals.Sources = first.Sources;
}

TMachineWatch::~TMachineWatch()
{
    Stop();
}

void TMachineWatch::Start()
{
    FThread.Start();
}

void TMachineWatch::Stop()
{
    // The last reading picks up rises since the thread's latest one. It comes after the thread's
    // stop so that the two do not both update FKnown.
    if (FThread.Stop())
        TakeReading();
}

TMachineSignals TMachineWatch::Signals() const
{
    std::lock_guard lock(FMutex);
    return FSignals;
}

std::vector<TSignalEvent> TMachineWatch::EventsFrom(size_t index) const
{
    std::lock_guard lock(FMutex);
    const std::vector<TSignalEvent>& events = FSignals.Events;
    // A caller passes the number of events it has already seen to get the newer ones; an index
    // past the end gives an empty list.
    return {events.begin() + static_cast<std::ptrdiff_t>(std::min(index, events.size())), events.end()};
}

// The files are read outside the lock, so that a reader never waits on the file system.
void TMachineWatch::TakeReading()
{
    const int64_t nowNs = MonotonicNs();
    const TMachineCounters counters = ReadMachineCounters(FProcRoot, FSysfsRoot);
    const std::vector<TSignalEvent> rises = TakeRises(FKnown, counters, nowNs);
    std::lock_guard lock(FMutex);
    FSignals.Events.insert(FSignals.Events.end(), rises.begin(), rises.end());
    // Both source lists are matched by position, so they must hold the signals in the same order.
    // A source that was read and no longer is takes over its new status.
    for (size_t i = 0; i < MachineSignalCount; ++i)
        if (FSignals.Sources[i].Status == TSourceStatus::Read && counters.Sources[i].Status != TSourceStatus::Read)
            FSignals.Sources[i] = counters.Sources[i];
        else if (counters.Sources[i].Status == TSourceStatus::Read)
            NoteRead(FSignals.Sources, counters.Sources[i].Signal);
}

} // namespace vornex

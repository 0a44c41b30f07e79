#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/PeriodicThread.h"
#include "platform/MachineSignals.h"

namespace vornex {

// A counter that rose between two readings.
struct TSignalEvent {
    // The monotonic clock (nanoseconds) of the reading that saw the rise, as records use.
    int64_t TimeNs = 0;
    TMachineSignal Signal = TMachineSignal::MachineCheck;
    // The CPU, or the memory controller for an EDAC signal.
    int Unit = 0;
    int64_t Rise = 0;
};

// What the machine's own error counters told of a run.
struct TMachineSignals {
    std::vector<TSignalSource> Sources;
    // The first reading's time, from which the events are told.
    int64_t StartNs = 0;
    std::vector<TSignalEvent> Events;
};

// How a rise weighs in the verdict. An uncorrected error anywhere fails the run; a corrected one
// counts where the run can answer for it: on a tested CPU or any memory controller. Thermal
// events are throttling's business and machine check polls rise with the kernel's timer.
enum class TSignalWeight : uint8_t { Uncorrected, Corrected, Reported };

TSignalWeight WeightOf(const TSignalEvent& event, const std::vector<int>& testedCpus);

// A counter absent at the first reading that was read since (its row appeared, or a rise of it
// was logged) is read from then on.
void NoteRead(std::vector<TSignalSource>& sources, TMachineSignal signal);

// The last value read of each counter: one that a reading missed keeps its value, so that a rise
// across the gap still counts at the next reading.
using TKnownCounts = std::map<std::pair<TMachineSignal, int>, int64_t>;

// The rises of `reading` over what was known, which it then updates. A counter not read before, or
// one that went down (reset), tells no rise.
std::vector<TSignalEvent> TakeRises(TKnownCounts& known, const TMachineCounters& reading, int64_t timeNs);

inline constexpr std::chrono::milliseconds DefaultSignalPeriod{1000};

// Reads the machine's error counters on a thread of its own (the burn's workers take no part):
// once when made, about every period from Start, and once more on Stop, keeping every rise.
class TMachineWatch {
public:
    TMachineWatch(std::string procRoot, std::string sysfsRoot, std::chrono::nanoseconds period = DefaultSignalPeriod);
    ~TMachineWatch();
    TMachineWatch(const TMachineWatch&) = delete;
    TMachineWatch& operator=(const TMachineWatch&) = delete;

    void Start();
    void Stop();

    // What any thread may read meanwhile. A source that failed after the first reading shows why.
    TMachineSignals Signals() const;
    std::vector<TSignalEvent> EventsFrom(size_t index) const;

private:
    void TakeReading();

    std::string FProcRoot;
    std::string FSysfsRoot;
    TKnownCounts FKnown;
    mutable std::mutex FMutex;
    TMachineSignals FSignals;
    // Last, so that it ends before what it reads into goes.
    TPeriodicThread FThread;
};

} // namespace vornex

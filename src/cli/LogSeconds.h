#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "burn/BurnSession.h"
#include "burn/TimeSummary.h"
#include "report/EventLog.h"

namespace vornex {

// Each CPU's iterations summed up a second at a time for the log, the seconds counted from the
// run's start by the iterations' starts. A second is done once an iteration of a later one has
// its sensors, or a second after its end; the seconds still open are done at the run's end.
// Memory: one summary a CPU.
class TLogSeconds {
public:
    using TWrite = std::function<void(int cpu, const TLoggedSecond& second)>;

    TLogSeconds(const TBurnSession& session, int64_t runStartNs);

    // Iterations [From, To) of the CPU at `index`, whose sensors are known.
    void Add(size_t index, TArrived arrived, const TWrite& write);
    // The seconds that ended a second or more before `nowNs`: a CPU that waits its turn of --cycle
    // has its last second logged while it waits. An iteration of such a second that outlasted
    // the next second comes in a line of its own for the same second.
    void CloseOver(int64_t nowNs, const TWrite& write);
    // The seconds still open, at the run's end.
    void Close(const TWrite& write);

private:
    struct TOpenSecond {
        int64_t Second = 0;
        int64_t FirstIteration = 1;
        int64_t StartNs = 0;
        int64_t EndNs = 0;
        int64_t Wrong = 0;
        TTimeSummary Times;
    };

    void Done(size_t index, const TWrite& write);

    const TBurnSession& FSession;
    int64_t FRunStartNs;
    std::vector<TOpenSecond> FOpen;
};

} // namespace vornex

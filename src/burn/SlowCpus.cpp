/*
 * Finds CPUs whose median time lies more than a given percentage above that of the CPUs running
 * the same variant, and lists likely causes. FindSlowCpus gathers the peers, takes their middle
 * median as typical, and passes a CPU over the limit to Explain. The input vectors run in
 * parallel: one index means the same CPU in each.
 */
#include "burn/SlowCpus.h"

#include <algorithm>

namespace vornex {

namespace {

constexpr double PreemptedShareCause = 0.10;
constexpr double LowerClockShare = 0.95;

// The middle figure; of an even count the one on the faster side, so that of two CPUs the slower
// is measured against the faster rather than against a point between them.
double FasterMiddle(std::vector<double> values, bool higherIsFaster)
{
    // Needs at least one value, as size() - 1 would wrap on none. Times 10 and 12 give 10, clocks
    // 3000 and 4000 give 4000.
    std::sort(values.begin(), values.end());
    const size_t lower = (values.size() - 1) / 2;
    return values[higherIsFaster ? values.size() - 1 - lower : lower];
}

// The CPU is among its own peers if it has times, so a list of one means it has nothing to be
// compared with.
std::vector<size_t> PeersOf(size_t cpu, const std::vector<std::string>& variants,
                            const std::vector<TTimeStatistics>& times)
{
    std::vector<size_t> peers;
    for (size_t i = 0; i < times.size(); ++i)
        if (variants[i] == variants[cpu] && times[i].Count > 0)
            peers.push_back(i);
    return peers;
}

std::optional<double> PeersClock(const std::vector<size_t>& peers, const std::vector<TCpuSensorSummary>& sensors)
{
    std::vector<double> clocks;
    for (size_t peer : peers)
        if (sensors[peer].ClockMHz.Median)
            clocks.push_back(*sensors[peer].ClockMHz.Median);
    if (clocks.empty())
        return std::nullopt;
    return FasterMiddle(std::move(clocks), true);
}

// Divides by times.Count, which the caller has checked is not zero. Causes may add up, or stay
// empty when no figure explains the slowness.
TSlowCpu Explain(double abovePct, const TTimeStatistics& times, const TCpuSensorSummary& sensors,
                 std::optional<double> peersClock)
{
    TSlowCpu slow;
    slow.AbovePeersPct = abovePct;
    const double preemptedShare = static_cast<double>(times.Preempted) / static_cast<double>(times.Count);
    slow.PreemptedPct = 100.0 * preemptedShare;
    slow.ClockMHz = sensors.ClockMHz.Median;
    slow.PeersClockMHz = peersClock;
    slow.Throttled = sensors.Throttled.value_or(0);
    if (preemptedShare >= PreemptedShareCause)
        slow.Causes.push_back(TSlowCause::Preempted);
    // With peers at 4000 MHz, a clock below 3800 is a cause; an unknown clock on either side is
    // not.
    if (slow.ClockMHz && peersClock && *slow.ClockMHz < LowerClockShare * *peersClock)
        slow.Causes.push_back(TSlowCause::LowerClock);
    if (slow.Throttled > 0)
        slow.Causes.push_back(TSlowCause::Throttled);
    return slow;
}

} // namespace

const char* SlowCauseName(TSlowCause cause)
{
    switch (cause) {
    case TSlowCause::Preempted: return "preempted";
    case TSlowCause::LowerClock: return "lower_clock";
    case TSlowCause::Throttled: return "throttled";
    }
    return "unknown";
}

std::vector<std::optional<TSlowCpu>> FindSlowCpus(const std::vector<std::string>& variants,
                                                  const std::vector<TTimeStatistics>& times,
                                                  const std::vector<TCpuSensorSummary>& sensors, double slowPct)
{
    std::vector<std::optional<TSlowCpu>> slow(times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        const std::vector<size_t> peers = PeersOf(i, variants, times);
        if (times[i].Count == 0 || peers.size() < 2)
            continue;
        std::vector<double> medians;
        medians.reserve(peers.size());
        for (const size_t peer : peers)
            medians.push_back(times[peer].Median);
        const double typical = FasterMiddle(std::move(medians), false);
        // Keeps the division below from a zero typical time.
        if (typical <= 0.0)
            continue;
        // Medians 10, 10 and 12 make 10 typical and put the third CPU 20% above; being exactly at
        // slowPct is not slow.
        const double abovePct = 100.0 * (times[i].Median / typical - 1.0);
        if (abovePct > slowPct)
            slow[i] = Explain(abovePct, times[i], sensors[i], PeersClock(peers, sensors));
    }
    return slow;
}

} // namespace vornex

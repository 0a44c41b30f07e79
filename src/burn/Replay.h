#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "burn/Fault.h"
#include "burn/Retest.h"
#include "burn/Workload.h"

namespace vornex {

// One input of a run again, on one CPU: the seed, slice, code path and buffer of a wrong result
// give the very input that failed.
struct TReplayRequest {
    const TWorkload* Workload = nullptr;
    int32_t N = 0;
    int Cpu = 0;
    int Runs = DefaultRetests;
    // A seeded workload's: the code path (empty for the best the CPU has), the seed and slice of the
    // input, and the buffer of a kernel over one (0 for its default on that CPU).
    std::string Variant;
    uint64_t Seed = 0;
    int64_t Slice = 0;
    uint64_t BufferBytes = 0;
    std::string SysfsRoot = "/sys";
};

struct TReplayResult {
    // What ran, the code path settled.
    TRetestInput Input;
    // The CPUs whose reference passes gave the answer; none for an answer known at build.
    std::vector<int> ReferenceCpus;
    bool Known = false;
    TProbeOutcome Outcome;
};

// The answer is decided as a run decides it: known at build, or what passes on two cores agree on,
// one of them another core than the CPU's. The runs end early once `stop` is set, and the outcome
// counts those made. Raises Exception when the input cannot run on the CPU or no such answer can
// be had.
TReplayResult Replay(const TReplayRequest& request, const std::optional<TInjectedFault>& fault,
                     const std::atomic<bool>& stop);

} // namespace vornex

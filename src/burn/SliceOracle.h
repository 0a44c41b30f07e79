#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "burn/Fault.h"
#include "burn/Verification.h"
#include "burn/Workload.h"

namespace vornex {

// A reference pass that gave another answer than most passes of its slice.
struct TDissent {
    int Cpu = 0;
    TMismatch Mismatch;
};

// The expected answers of a seeded workload, slice by slice and code path by code path: a
// reference pass on each of two CPUs that run the path (both on one where only one does), a
// third on yet another when the two disagree, and the answer most passes gave. Passes run on
// the calling thread, which each pins to its CPU in turn: always the same thread.
class TSliceOracle {
public:
    // `cpusByVariant`: the CPUs that run each code path, in the order passes take them.
    // A fault of iteration 0 changes every pass on its CPU.
    TSliceOracle(const TWorkload& workload, int32_t n, uint64_t seed, uint64_t bufferBytes,
                 std::map<std::string, std::vector<int>> cpusByVariant, std::optional<TInjectedFault> fault);

    // Computes the answers of `slice`; a path whose passes all disagree gets none.
    void Compute(int64_t slice);
    // Null until `slice` is computed for `variant`, or when its passes left no answer.
    std::shared_ptr<const TExpectedAnswer> Answer(const std::string& variant, int64_t slice) const;
    // Drops the answers of the slices before `slice`, which no worker burns any more.
    void Forget(int64_t slice);
    // The first dissents in full, and how many each CPU had in all.
    std::vector<TDissent> Dissents() const;
    std::map<int, int64_t> DissentCounts() const;

    ~TSliceOracle();
    TSliceOracle(const TSliceOracle&) = delete;
    TSliceOracle& operator=(const TSliceOracle&) = delete;

private:
    struct TPassRun;
    struct TPass;
    // At most three passes a slice: the two, and the one that settles a disagreement.
    static constexpr size_t MostPasses = 3;

    TBurnRun& RunFor(const std::string& variant, size_t pass);
    TPass Pass(const std::string& variant, size_t pass, int cpu, int64_t slice);
    void ComputePath(const std::string& variant, const std::vector<int>& cpus, int64_t slice);
    void AddDissent(int cpu, TMismatch mismatch);

    static constexpr size_t KeptDissents = 64;

    const TWorkload& FWorkload;
    int32_t FN;
    uint64_t FSeed;
    uint64_t FBufferBytes;
    std::map<std::string, std::vector<int>> FCpusByVariant;
    std::optional<TInjectedFault> FFault;
    std::map<std::string, std::array<std::unique_ptr<TPassRun>, MostPasses>> FRuns;
    mutable std::mutex FMutex;
    std::map<std::pair<std::string, int64_t>, std::shared_ptr<const TExpectedAnswer>> FAnswers;
    std::vector<TDissent> FDissents;
    std::map<int, int64_t> FDissentCount;
};

} // namespace vornex

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "burn/BurnRun.h"
#include "burn/ReferenceAnswers.h"

namespace vornex {

// How a result differed from the expected answer, in words a person and a program can read.
struct TMismatch {
    std::string Expected;
    std::string Actual;
    // Where the two part: "digit 1234" of Pi, "module 7" of Whetstone; empty for Fibonacci.
    std::string Where;
};

using TWhetstoneDigests = std::array<uint64_t, 12>;

TMismatch WhetstoneMismatch(const TWhetstoneDigests& expected, const TWhetstoneDigests& actual);

// The answer every iteration of one workload and n must give, known before the run.
class TExpectedAnswer {
public:
    // Fibonacci and Pi from the independent references; raises EIntOverflow or ERangeError
    // for an n the workload cannot compute. Whetstone's answer comes from reference passes.
    static TExpectedAnswer Computed(TWorkload workload, int32_t n);
    static TExpectedAnswer OfWhetstone(int32_t n, const TWhetstoneDigests& digests);

    TWorkload Workload() const { return FWorkload; }
    int32_t N() const { return FN; }

    // The expected answer as named digests: the value for Fibonacci, FNV-1a digests of the
    // text(s) for Pi, each module's digest and all of them folded for Whetstone.
    std::vector<std::pair<std::string, std::string>> Digests() const;

    // Cheap enough for every iteration: no allocation.
    bool Matches(const TBurnRun& run) const;
    TMismatch Describe(const TBurnRun& run) const;

private:
    TExpectedAnswer(TWorkload workload, int32_t n) : FWorkload(workload), FN(n) {}

    TWorkload FWorkload;
    int32_t FN;
    int32_t FFibonacci = 0;
    TPiReference FPi;
    TWhetstoneDigests FWhetstone{};
};

} // namespace vornex

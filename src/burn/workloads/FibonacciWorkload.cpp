/*
 * Burns integer and call work by computing a Fibonacci number recursively, with one 32-bit value
 * as the whole answer. Iterate must come first: it stores the value that the run's comparison and
 * description then use. The work is counted in calls, derived from n by a loop instead of being
 * counted during the run.
 */
#include "burn/Workloads.h"

#include <algorithm>
#include <string>

#include "burn/ReferenceAnswers.h"
#include "timing/TALMO_Common.h"

namespace vornex {

namespace {

class TFibonacciRun final : public TWorkloadRun {
public:
    using TValue = int32_t;

    explicit TFibonacciRun(const TRunContext&) {}

    void Iterate(int32_t n) override { FValue = Fibonacci(n); }

    size_t Parts() const override { return 1; }
    std::string PartName(size_t) const override { return {}; }
    // Flipping the lowest bit always changes the value; a second call restores it.
    void Corrupt(size_t) override { FValue ^= 1; }

    TValue Answer() const { return FValue; }
    bool Matches(TValue expected) const { return FValue == expected; }
    TMismatch Describe(TValue expected) const { return {std::to_string(expected), std::to_string(FValue), {}}; }
    static TDigests Digests(TValue value) { return {{"value", std::to_string(value)}}; }

private:
    TValue FValue = 0;
};

// Below 1 the recursion returns at once; from 47 on its sum overflows.
constexpr int32_t MaxN = 46;

// The recursion makes 2 F(n) - 1 calls, F(n) being what it returns.
double Calls(int32_t n, uint64_t /*bufferBytes*/)
{
    // Starting from F(1) = F(2) = 1, n = 5 steps through 2, 3 and 5 and gives 9 calls. Doubles are
    // needed: at 46 the count is 3,672,623,805, beyond int32_t.
    double previous = 1.0;
    double current = 1.0;
    for (int32_t i = 3; i <= std::min(n, MaxN); ++i) {
        const double next = previous + current;
        previous = current;
        current = next;
    }
    return 2.0 * current - 1.0;
}

constexpr const char* NChoices[] = {"20", "25", "30", "35", "40", "45", "50", "60", "70", "80", "90"};

} // namespace

// The doubly recursive Fibonacci(n), checked against the table of its values the compiler made.
constinit const TWorkload FibonacciWorkload{
    .Name = "fibonacci",
    .MinN = 1,
    .MaxN = MaxN,
    .DefaultN = 40,
    .NMeaning = "the argument",
    .NChoices = NChoices,
    .FixedTitle = "Fibonacci( 40 ) (in seconds) versus Iterations",
    .TitlePattern = "Fibonacci( %3.0n ) (in seconds) versus Iterations",
    .WorkUnit = "calls",
    .Work = Calls,
    .Rate = {"Mcalls/s", 1e6},
    .AnswerSource = TAnswerSource::FixedAtBuild,
    .ComputeAnswer = ComputedAnswer<TFibonacciRun, FibonacciReference>,
    .AnswerOf = AnswerOfRun<TFibonacciRun>,
    .StartRun = StartRunOf<TFibonacciRun>,
};

// Internal to this file, as a const at namespace scope, so other workloads can reuse the name.
const TWorkloadRegistration Registration(FibonacciWorkload, 10);

} // namespace vornex

#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "burn/Fault.h"
#include "burn/HoldGate.h"
#include "burn/Verification.h"
#include "burn/Workload.h"
#include "platform/Cpus.h"

namespace vornex {

// An answer a result may be checked against, with the input it holds for and who vouched for it.
struct TRefereedAnswer {
    TExpectedAnswer Answer;
    TSliceInput Input;
    // Fixed at build: it needs nobody's pass.
    bool Known = false;
    // The CPUs whose passes gave it; a result counts against it only when one of them lies on
    // another core than the result's own.
    std::vector<TCpuTopology> Vouchers;
    // The machine lets this process use a single core, so the passes of that core vouch for it.
    bool OneCore = false;
};

// Two passes that gave different answers for one input, and what told which was right.
struct TDisagreement {
    // The CPU whose pass this is first, then the CPUs whose passes it disagreed with.
    std::vector<int> Cpus;
    // "CPU 2", "the known answer"; empty when nothing here could tell.
    std::string SettledBy;
};

// A pass of a referee that gave a wrong answer, or one side of a disagreement nothing settled.
struct TRefereeFinding {
    TCpuTopology Place;
    std::string Variant;
    TMismatch Mismatch;
    TDisagreement Disagreement;
    TSliceInput Input;
    std::shared_ptr<const TRefereedAnswer> Against;
};

struct TRefereeSetup {
    const TWorkload* Workload = nullptr;
    int32_t N = 0;
    uint64_t BufferBytes = 0;
    // The code paths the tested CPUs take, each with those CPUs.
    std::map<std::string, std::vector<TCpuTopology>> Tested;
    // The other CPUs this process may use.
    std::vector<TCpuTopology> Others;
    // Features taken as absent on a CPU (TRunContext::FeatureMask).
    std::map<int, uint64_t> FeatureMasks;
    std::optional<TInjectedFault> Fault;
    // Told of every wrong pass at once, on the thread that found it.
    std::function<void(TRefereeFinding)> OnFinding;
    // The gate of the worker that burns on a CPU, held while a pass runs there, so that no
    // iteration's time holds a pass; null where none burns.
    std::function<THoldGate*(int cpu)> HoldOf;
};

// The answers a run's results are checked against, none of them from the CPU under test or its
// core: answers fixed at build, or the answer two passes on two different cores agree on. When the
// two disagree, a pass on a third core or the known answers on each of the two settle which one
// computed wrong, and that CPU referees no more. Each pass runs on a thread of its own pinned to its
// CPU while the calling thread waits.
class TReferee {
public:
    explicit TReferee(TRefereeSetup setup);
    ~TReferee();
    TReferee(const TReferee&) = delete;
    TReferee& operator=(const TReferee&) = delete;

    // Finds which other CPUs can take each code path, asking each on a thread pinned there, before
    // anything else: the CPUs that referee each path are fixed from then on.
    void Prepare();

    // Whether the workload has answers fixed at build on `variant` at this n and buffer: every
    // answer of a workload whose answers are all fixed at build, or a seeded kernel's of the inputs
    // KnownInput gives.
    bool HasKnownAnswers(const std::string& variant) const;
    // The input of a seeded kernel's k-th known answer (k taken modulo their count).
    TSliceInput KnownInput(const std::string& variant, int64_t k) const;
    // Only one core can run `variant`: none of its answers can come from another core.
    bool OneCore(const std::string& variant) const;

    // Decides the answer of `input` on `variant`, unless it is decided already.
    void Compute(const std::string& variant, const TSliceInput& input);
    // The answer a result of a CPU at `place` counts against; null until Compute decided one that
    // a pass of another core vouches for (or that is known, or of the only core there is).
    std::shared_ptr<const TRefereedAnswer> AnswerFor(const std::string& variant, const TSliceInput& input,
                                                     const TCpuTopology& place) const;
    // Whether a CPU at `place` can still get answers of fresh inputs on `variant`: some CPU of
    // another core still referees.
    bool CanReferee(const std::string& variant, const TCpuTopology& place) const;
    // The answer decided for `input`, whoever vouched for it; null until then.
    std::shared_ptr<const TRefereedAnswer> Decided(const std::string& variant, const TSliceInput& input) const;
    // Drops the decided answers of fresh inputs before `slice`; known ones stay.
    void Forget(int64_t slice);
    // The longest pass so far, for the thread that runs them.
    double LongestPassSeconds() const { return FLongestPassSeconds; }

private:
    struct TPassRun;
    struct TPass;
    // At most three passes of one input at once: two, and one that settles a disagreement.
    static constexpr size_t MostRuns = 3;

    TPass Pass(const std::string& variant, size_t run, const TCpuTopology& place, const TSliceInput& input);
    TPass PassHere(const std::string& variant, size_t run, const TCpuTopology& place, const TSliceInput& input);
    std::shared_ptr<const TRefereedAnswer> Decide(const std::string& variant, const TSliceInput& input);
    std::shared_ptr<const TRefereedAnswer> DecideKnown(const std::string& variant, const TSliceInput& input);
    std::shared_ptr<const TRefereedAnswer> Settle(const std::string& variant, const TSliceInput& input,
                                                  std::vector<TPass>& passes);
    bool PassesKnownAnswer(const std::string& variant, const TCpuTopology& place);
    std::vector<TCpuTopology> PoolOf(const std::string& variant, const std::vector<TCpuTopology>& able) const;
    std::optional<TCpuTopology> NextOnAnotherCore(const std::string& variant, int64_t from,
                                                  const std::vector<TCpuTopology>& taken) const;
    bool CanRun(const std::string& variant, int cpu) const;
    void Report(const TPass& wrong, const TRefereedAnswer& against, TDisagreement disagreement);
    void ReportUnlocated(const TPass& wrong, uint64_t digest, const TSliceInput& input);
    void Distrust(int cpu);
    std::optional<uint64_t> KnownDigest(const std::string& variant, const TSliceInput& input) const;

    TRefereeSetup FSetup;
    std::map<std::string, std::vector<TKnownAnswer>> FKnown;
    std::map<std::string, std::array<std::unique_ptr<TPassRun>, MostRuns>> FRuns;
    // The CPUs that referee each code path, in the order passes take them, fixed by Prepare.
    std::map<std::string, std::vector<TCpuTopology>> FPools;
    mutable std::mutex FMutex;
    std::map<std::pair<std::string, std::pair<uint64_t, int64_t>>, std::shared_ptr<const TRefereedAnswer>> FAnswers;
    // CPUs found computing wrong, which referee no more.
    std::set<int> FDistrusted;
    double FLongestPassSeconds = 0.0;
};

// "CPU 0 and CPU 1 disagree on slice 3: CPU 2 sides with CPU 1".
std::string DisagreementText(const TDisagreement& disagreement, const std::optional<int64_t>& slice);

} // namespace vornex

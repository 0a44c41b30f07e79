/*
 * Decides which answer the results for an input are checked against. The constructor loads the
 * known answers and Prepare fixes a pool of CPUs for each code path; both must come before
 * Compute, whose passes run on CPUs of that pool. Compute asks Decide, which takes a known answer,
 * or two passes that agree, or lets Settle find the wrong side, and stores what was decided for
 * AnswerFor to hand out. FMutex guards only the decided answers and the set of distrusted CPUs.
 * The pools, the kept runs and the longest pass time are used without it, so Prepare and Compute
 * belong to one thread at a time.
 */
#include "burn/Referee.h"

#include <algorithm>

#include "burn/BurnRun.h"
#include "burn/KnownAnswers.h"
#include "common/Digest.h"
#include "platform/CpuFeatures.h"
#include "platform/FpuState.h"
#include "platform/PinnedThread.h"
#include "timing/TALMO_Common.h"

namespace vornex {

namespace {

std::string CpuName(int cpu)
{
    return "CPU " + std::to_string(cpu);
}

} // namespace

// Made once and used for every input: setting a workload up may cost more than a pass (the fma
// kernel checks itself against its scalar sums, a buffer kernel fills its buffer).
struct TReferee::TPassRun {
    // Declared before Burn, which is built from it: members are made in this order and destroyed
    // in reverse.
    TStopWatch Watch;
    TBurnRun Burn{Watch};
};

// A pass keeps its run, so that a wrong one can be located in what it computed.
struct TReferee::TPass {
    TCpuTopology Place;
    // Not owned: it points into FRuns, and a later pass with the same variant and run number
    // computes over it. Null when the answer was computed without a run.
    TBurnRun* Burn;
    TExpectedAnswer Answer;
};

TReferee::TReferee(TRefereeSetup setup) : FSetup(std::move(setup))
{
    // Only tested code paths get an entry, possibly an empty one, so a lookup must allow for both
    // a missing variant and an empty list.
    for (const auto& [variant, cpus] : FSetup.Tested)
        FKnown[variant] = KnownAnswersFor(*FSetup.Workload, variant, FSetup.N, FSetup.BufferBytes);
}

// Defined here because destroying FRuns needs TPassRun complete, and the header only declares it.
TReferee::~TReferee() = default;

bool TReferee::HasKnownAnswers(const std::string& variant) const
{
    if (AnswerFixedAtBuild(*FSetup.Workload))
        return true;
    const auto found = FKnown.find(variant);
    return found != FKnown.end() && !found->second.empty();
}

TSliceInput TReferee::KnownInput(const std::string& variant, int64_t k) const
{
    const std::vector<TKnownAnswer>& known = FKnown.at(variant);
    const auto count = static_cast<int64_t>(known.size());
    // The double modulo keeps a negative k in range: with 4 answers, k = -1 gives -1, then 3, then
    // index 3, and k = 5 gives index 1. The list must not be empty, as its size is the divisor.
    return {KnownAnswerSeed, known[static_cast<size_t>(((k % count) + count) % count)].Slice};
}

std::optional<uint64_t> TReferee::KnownDigest(const std::string& variant, const TSliceInput& input) const
{
    const auto found = FKnown.find(variant);
    // The seed is compared first because a fresh input may share its slice number with a known one
    // and still be another input.
    if (input.Seed != KnownAnswerSeed || found == FKnown.end())
        return std::nullopt;
    for (const TKnownAnswer& known : found->second)
        if (known.Slice == input.Slice)
            return known.Digest;
    return std::nullopt;
}

// A CPU outside the tested ones takes a code path only when it has every feature of a CPU that
// takes it: on a hybrid processor cores differ.
bool TReferee::CanRun(const std::string& variant, int cpu) const
{
    const auto features = [this](int on) {
        uint64_t found = 0;
        // Features are read on the CPU in question, hence the pinned thread. A CPU with no mask
        // keeps all it reports, since the mask then has every bit set.
        RunPinned(on, [&found] { found = FeaturesOfThisCpu(); });
        const auto mask = FSetup.FeatureMasks.find(on);
        return found & (mask == FSetup.FeatureMasks.end() ? ~uint64_t{0} : mask->second);
    };
    try {
        const uint64_t needed = features(FSetup.Tested.at(variant).front().Cpu);
        // Every needed bit must be present, extra ones do no harm: for a need of 0110, a CPU with
        // 1110 can run the path and one with 1010 cannot. The first tested CPU of the path stands
        // for its need.
        return (features(cpu) & needed) == needed;
    } catch (const std::exception&) {
        // A CPU that could not be asked counts as unable, so it stays out of the pool and Prepare
        // goes on.
        return false;
    }
}

void TReferee::Prepare()
{
    for (const auto& [variant, tested] : FSetup.Tested) {
        std::vector<TCpuTopology> able;
        for (const TCpuTopology& place : FSetup.Others)
            if (CanRun(variant, place.Cpu))
                able.push_back(place);
        FPools[variant] = PoolOf(variant, able);
    }
}

// Idle CPUs referee where two cores of them can; the tested ones join them where not.
std::vector<TCpuTopology> TReferee::PoolOf(const std::string& variant, const std::vector<TCpuTopology>& able) const
{
    std::vector<TCpuTopology> pool = able;
    // An empty pool also counts as one core, because all_of over nothing is true and never reads
    // pool[0]; the tested CPUs then make up the whole pool.
    const bool oneCore
        = std::all_of(pool.begin(), pool.end(), [&](const TCpuTopology& place) { return SameCore(place, pool[0]); });
    if (oneCore) {
        const std::vector<TCpuTopology>& tested = FSetup.Tested.at(variant);
        pool.insert(pool.end(), tested.begin(), tested.end());
    }
    return pool;
}

bool TReferee::OneCore(const std::string& variant) const
{
    const std::vector<TCpuTopology>& pool = FPools.at(variant);
    return std::all_of(pool.begin(), pool.end(), [&](const TCpuTopology& place) { return SameCore(place, pool[0]); });
}

// The first CPU of the pool from `from` on, round the pool, that still referees, can take the code
// path and shares a core with none of `taken`; in a pool of one core, the first not taken.
std::optional<TCpuTopology> TReferee::NextOnAnotherCore(const std::string& variant, int64_t from,
                                                        const std::vector<TCpuTopology>& taken) const
{
    const std::vector<TCpuTopology>& pool = FPools.at(variant);
    // Worked out over the whole pool, distrusted CPUs included, so a pool does not turn into a
    // one-core pool as CPUs drop out.
    const bool oneCore = OneCore(variant);
    const std::lock_guard lock(FMutex);
    for (size_t k = 0; k < pool.size(); ++k) {
        // With a pool of 4 and from = 6, the places are tried in the order 2, 3, 0, 1.
        const TCpuTopology& place = pool[(static_cast<size_t>(from) + k) % pool.size()];
        // In a one-core pool every place shares the core of the first one taken, so only the same
        // CPU clashes there; otherwise no second pass could ever run.
        const auto clash
            = [&](const TCpuTopology& other) { return oneCore ? other.Cpu == place.Cpu : SameCore(other, place); };
        if (!FDistrusted.contains(place.Cpu) && std::none_of(taken.begin(), taken.end(), clash))
            return place;
    }
    return std::nullopt;
}

// A thread of its own on the CPU, while the worker there waits between two of its iterations, so
// that none of its times holds a pass.
TReferee::TPass TReferee::Pass(const std::string& variant, size_t run, const TCpuTopology& place,
                               const TSliceInput& input)
{
    std::optional<TPass> pass;
    RunPinned(place.Cpu, [&] {
        // Lives until the lambda ends, so the worker's gate is held for the whole pass, including
        // any first-time setup in PassHere.
        const THold hold(FSetup.HoldOf ? FSetup.HoldOf(place.Cpu) : nullptr);
        pass = PassHere(variant, run, place, input);
    });
    return std::move(*pass);
}

// A run made for an earlier pass set the floating-point unit of that pass's thread: this thread's is
// set alike.
TReferee::TPass TReferee::PassHere(const std::string& variant, size_t run, const TCpuTopology& place,
                                   const TSliceInput& input)
{
    // No run backs this answer, so Burn is null and whoever reads the pass must check that before
    // using it.
    if (AnswerComputed(*FSetup.Workload))
        return {place, nullptr, TExpectedAnswer::Computed(*FSetup.Workload, FSetup.N)};
    SetDefaultFpuState();
    // One run for each variant and run number. Passes that are compared with each other need
    // different numbers, or the later would overwrite the output of the earlier.
    std::unique_ptr<TPassRun>& slot = FRuns[variant][run];
    if (!slot) {
        slot = std::make_unique<TPassRun>();
        slot->Burn.Begin();
        slot->Burn.Use(*FSetup.Workload, variant, ~uint64_t{0}, FSetup.BufferBytes);
    }
    TBurnRun& burn = slot->Burn;
    if (IsSeeded(*FSetup.Workload))
        burn.SetInput(input);
    const auto seconds = static_cast<double>(burn.RunIteration(*FSetup.Workload, FSetup.N));
    FLongestPassSeconds = std::max(FLongestPassSeconds, seconds);
    // The fault has to strike before OfLastIteration takes the answer below, so that the corrupted
    // output is what the other passes are compared with.
    if (FSetup.Fault && FSetup.Fault->Strikes(place.Cpu, 0))
        burn.CorruptLastResult(FSetup.Fault->Part, FSetup.Fault->Bit);
    return {place, &burn, TExpectedAnswer::OfLastIteration(burn)};
}

void TReferee::Report(const TPass& wrong, const TRefereedAnswer& against, TDisagreement disagreement)
{
    if (!FSetup.OnFinding)
        return;
    // Describe looks into the wrong pass's own output, so this must happen before another pass
    // reuses that run. Without a run only the last digests of the two answers can be set side by
    // side.
    TMismatch mismatch = wrong.Burn ? against.Answer.Describe(*wrong.Burn) : TMismatch{};
    if (!wrong.Burn) {
        mismatch.Expected = against.Answer.Digests().back().second;
        mismatch.Actual = wrong.Answer.Digests().back().second;
    }
    // The answer is copied into the finding, which may therefore outlive `against`. FMutex is not
    // held here, so the callback may call methods that lock it.
    FSetup.OnFinding({wrong.Place, std::string(wrong.Burn ? wrong.Burn->LastRun().Variant() : std::string_view()),
                      std::move(mismatch), std::move(disagreement), against.Input,
                      std::make_shared<const TRefereedAnswer>(against)});
}

// No pass gave the known output, so none tells where this one went wrong: only the digests differ.
void TReferee::ReportUnlocated(const TPass& wrong, uint64_t digest, const TSliceInput& input)
{
    if (!FSetup.OnFinding)
        return;
    TMismatch mismatch{HexDigest(digest), HexDigest(wrong.Burn->LastRun().OutputDigest().value_or(0)),
                       "the output's digest", std::string(wrong.Burn->LastRun().Variant()), input.Slice};
    // The variant is copied out before the mismatch is moved, as a braced list is evaluated from
    // left to right. The last field is null because there is no answer with words to point to.
    FSetup.OnFinding(
        {wrong.Place, mismatch.Variant, std::move(mismatch), {{wrong.Place.Cpu}, "the known answer"}, input, nullptr});
}

void TReferee::Distrust(int cpu)
{
    // Locks by itself, so a caller must not hold FMutex. Answers already decided stay as they are;
    // only later choices of a CPU pass this one over.
    const std::lock_guard lock(FMutex);
    FDistrusted.insert(cpu);
}

bool TReferee::PassesKnownAnswer(const std::string& variant, const TCpuTopology& place)
{
    const TSliceInput input = KnownInput(variant, 0);
    // Uses the last run number because runs 0 and 1 still hold the two outputs in dispute, which
    // Settle has yet to report. That run is free, since Settle comes here only when no third pass
    // was made.
    const TPass pass = Pass(variant, MostRuns - 1, place, input);
    return pass.Burn->LastRun().OutputDigest() == KnownDigest(variant, input);
}

// A known input's answer is the output of any pass whose digest is the known one: the digest
// decides, the pass only gives the words a mismatch is located by. Passes that miss it computed
// wrong.
std::shared_ptr<const TRefereedAnswer> TReferee::DecideKnown(const std::string& variant, const TSliceInput& input)
{
    // The caller must have found a digest for this input already; Decide checks that first.
    const uint64_t digest = *KnownDigest(variant, input);
    std::vector<TPass> wrong;
    std::vector<TCpuTopology> taken;
    for (size_t run = 0; run < MostRuns; ++run) {
        const std::optional<TCpuTopology> place
            = NextOnAnotherCore(variant, input.Slice + static_cast<int64_t>(run), taken);
        if (!place)
            break;
        taken.push_back(*place);
        TPass pass = Pass(variant, run, *place, input);
        if (pass.Burn->LastRun().OutputDigest() != digest) {
            wrong.push_back(std::move(pass));
            continue;
        }
        // Marked known and without vouchers, so AnswerFor gives it to a result of any CPU, even
        // the one that made this pass.
        auto answer = std::make_shared<const TRefereedAnswer>(TRefereedAnswer{pass.Answer, input, true, {}, false});
        // Misses wait until a pass matches, since its words locate their errors. If CPU 4 misses
        // and CPU 6 matches, CPU 4 is reported against CPU 6's output and then distrusted.
        for (const TPass& miss : wrong) {
            Report(miss, *answer, {{miss.Place.Cpu}, "the known answer"});
            Distrust(miss.Place.Cpu);
        }
        return answer;
    }
    // Reached when no pass matched, or when no CPU was left to try; in the latter case the list
    // may be empty and nothing is reported.
    for (const TPass& miss : wrong) {
        ReportUnlocated(miss, digest, input);
        Distrust(miss.Place.Cpu);
    }
    return nullptr;
}

std::shared_ptr<const TRefereedAnswer> TReferee::Decide(const std::string& variant, const TSliceInput& input)
{
    if (AnswerFixedAtBuild(*FSetup.Workload))
        return std::make_shared<const TRefereedAnswer>(
            TRefereedAnswer{TExpectedAnswer::Computed(*FSetup.Workload, FSetup.N), input, true, {}, false});
    if (KnownDigest(variant, input))
        return DecideKnown(variant, input);
    const bool oneCore = OneCore(variant);
    std::vector<TPass> passes;
    std::vector<TCpuTopology> taken;
    for (size_t run = 0; run < 2; ++run) {
        const std::optional<TCpuTopology> place
            = NextOnAnotherCore(variant, input.Slice + static_cast<int64_t>(run), taken);
        if (!place)
            break;
        taken.push_back(*place);
        passes.push_back(Pass(variant, run, *place, input));
    }
    // One pass alone proves nothing where another core should have confirmed it, so the input
    // stays undecided. In a one-core pool a single pass has to do.
    if (passes.empty() || (passes.size() == 1 && !oneCore))
        return nullptr;
    // The size is tested first, so passes[1] is read only when it exists.
    if (passes.size() == 1 || passes[0].Answer.SameAs(passes[1].Answer))
        return std::make_shared<const TRefereedAnswer>(TRefereedAnswer{passes[0].Answer, input, false, taken, oneCore});
    return Settle(variant, input, passes);
}

// Two passes disagree: a third core sides with one of them, or the known answers tell which of
// the two CPUs computes wrong. Nothing settled, each is named beside the other.
std::shared_ptr<const TRefereedAnswer> TReferee::Settle(const std::string& variant, const TSliceInput& input,
                                                        std::vector<TPass>& passes)
{
    std::vector<TCpuTopology> taken{passes[0].Place, passes[1].Place};
    std::optional<size_t> right;
    std::string settledBy;
    if (const std::optional<TCpuTopology> third = NextOnAnotherCore(variant, input.Slice + 2, taken)) {
        passes.push_back(Pass(variant, 2, *third, input));
        // The third pass may match neither side; `right` then stays empty and both CPUs are
        // reported below, while the third is neither reported nor distrusted.
        for (size_t k = 0; k < 2 && !right; ++k)
            if (passes[2].Answer.SameAs(passes[k].Answer))
                right = k;
        settledBy = CpuName(third->Cpu);
    } else if (HasKnownAnswers(variant) && !AnswerComputed(*FSetup.Workload)) {
        const bool first = PassesKnownAnswer(variant, passes[0].Place);
        const bool second = PassesKnownAnswer(variant, passes[1].Place);
        // The known answer settles it only when exactly one of the two CPUs gives it. Both right
        // or both wrong tells nothing about this input.
        if (first != second)
            right = first ? 0 : 1;
        settledBy = "the known answer";
    }
    if (!right) {
        for (size_t k = 0; k < 2; ++k) {
            // Each side is reported against the other's answer, with its own CPU named first, and
            // both stop refereeing.
            const TRefereedAnswer other{passes[1 - k].Answer, input, false, {passes[1 - k].Place}, false};
            Report(passes[k], other, {{passes[k].Place.Cpu, passes[1 - k].Place.Cpu}, {}});
            Distrust(passes[k].Place.Cpu);
        }
        return nullptr;
    }
    const TPass& good = passes[*right];
    const TPass& bad = passes[1 - *right];
    std::vector<TCpuTopology> vouchers{good.Place};
    // A third pass present at this point sided with the good one, so it vouches too. When the
    // known answer settled it, the good CPU is the only voucher, and AnswerFor withholds the
    // answer from results of that core.
    if (passes.size() == 3)
        vouchers.push_back(passes[2].Place);
    auto answer = std::make_shared<const TRefereedAnswer>(TRefereedAnswer{good.Answer, input, false, vouchers, false});
    // The good CPU goes second because DisagreementText names the second one as the side that was
    // right.
    Report(bad, *answer, {{bad.Place.Cpu, good.Place.Cpu}, settledBy});
    Distrust(bad.Place.Cpu);
    return answer;
}

void TReferee::Compute(const std::string& variant, const TSliceInput& input)
{
    if (Decided(variant, input))
        return;
    std::shared_ptr<const TRefereedAnswer> answer = Decide(variant, input);
    // Nothing is stored for an undecided input, so a later Compute tries again with the CPUs that
    // still referee.
    if (!answer)
        return;
    // Locked only to store: passes take long, and readers can look up other answers meanwhile.
    const std::lock_guard lock(FMutex);
    FAnswers[{variant, {input.Seed, input.Slice}}] = std::move(answer);
}

std::shared_ptr<const TRefereedAnswer> TReferee::Decided(const std::string& variant, const TSliceInput& input) const
{
    const std::lock_guard lock(FMutex);
    const auto found = FAnswers.find({variant, {input.Seed, input.Slice}});
    // The caller shares ownership, so an answer it holds survives a Forget.
    return found == FAnswers.end() ? nullptr : found->second;
}

std::shared_ptr<const TRefereedAnswer> TReferee::AnswerFor(const std::string& variant, const TSliceInput& input,
                                                           const TCpuTopology& place) const
{
    std::shared_ptr<const TRefereedAnswer> answer = Decided(variant, input);
    if (!answer || answer->Known || answer->OneCore)
        return answer;
    // One voucher on another core is enough: if CPUs 2 and 4 on different cores vouch, a result of
    // CPU 2 counts against the answer thanks to CPU 4.
    const bool elsewhere = std::any_of(answer->Vouchers.begin(), answer->Vouchers.end(),
                                       [&](const TCpuTopology& voucher) { return !SameCore(voucher, place); });
    return elsewhere ? answer : nullptr;
}

bool TReferee::CanReferee(const std::string& variant, const TCpuTopology& place) const
{
    // A one-core pool has no other core to ask for, so this is true whatever CPUs are distrusted.
    if (OneCore(variant))
        return true;
    const std::vector<TCpuTopology>& pool = FPools.at(variant);
    const std::lock_guard lock(FMutex);
    return std::any_of(pool.begin(), pool.end(), [&](const TCpuTopology& other) {
        return !FDistrusted.contains(other.Cpu) && !SameCore(other, place);
    });
}

void TReferee::Forget(int64_t slice)
{
    const std::lock_guard lock(FMutex);
    std::erase_if(FAnswers, [slice](const auto& entry) {
        // The bound itself is kept: Forget(10) drops fresh slices up to 9. The seed tells known
        // inputs apart, whose slices may lie below it.
        return entry.first.second.first != KnownAnswerSeed && entry.first.second.second < slice;
    });
}

std::string DisagreementText(const TDisagreement& disagreement, const std::optional<int64_t>& slice)
{
    std::string cpus;
    // Three CPUs read "CPU 0, CPU 1 and CPU 2", two read "CPU 0 and CPU 1".
    for (size_t k = 0; k < disagreement.Cpus.size(); ++k)
        cpus += (k == 0 ? "" : k + 1 == disagreement.Cpus.size() ? " and " : ", ") + CpuName(disagreement.Cpus[k]);
    std::string text = cpus + (disagreement.Cpus.size() > 1 ? " disagree" : " disagrees with the known answer");
    if (slice)
        text += " on slice " + std::to_string(*slice);
    // A single CPU was measured against the known answer, which the text already says, so no word
    // on who settled it follows.
    if (disagreement.Cpus.size() < 2)
        return text;
    if (disagreement.SettledBy.empty())
        return text + ": nothing here can tell which is right";
    return text + ": " + disagreement.SettledBy + " sides with " + CpuName(disagreement.Cpus[1]);
}

} // namespace vornex

/*
 * Replays one input on one CPU and checks every run against an answer decided beforehand. Replay
 * first settles the buffer size, then for a seeded workload the code path, which VariantOn finds
 * with that buffer. The finished input goes to a referee for its answer, and only then to
 * RunOnCpu. An input without an answer, or one that cannot run, ends in an Exception and not in a
 * result.
 */
#include "burn/Replay.h"

#include <atomic>
#include <memory>

#include "burn/BufferSize.h"
#include "burn/BurnRun.h"
#include "burn/Referee.h"
#include "common/Exceptions.h"
#include "platform/PinnedThread.h"
#include "timing/TALMO_Common.h"

namespace vornex {

namespace {

// Use has to run on the requested CPU, as the best code path depends on what that CPU offers; the
// mask of all ones leaves it every feature. The name settled here serves both the reference passes
// and the replay, and Burn refuses to run under another.
std::string VariantOn(const TReplayRequest& request, uint64_t bufferBytes)
{
    std::string variant;
    RunPinned(request.Cpu, [&] {
        TStopWatch watch;
        TBurnRun burn(watch);
        burn.Use(*request.Workload, request.Variant, ~uint64_t{0}, bufferBytes);
        variant = burn.LastRun().Variant();
    });
    return variant;
}

// Other threads of the CPU's own core stay in the list; each entry carries its topology, so that
// cores can be told apart.
std::vector<TCpuTopology> OthersThan(int cpu, const std::string& sysfsRoot)
{
    std::vector<TCpuTopology> others;
    for (const int allowed : AllowedCpus())
        if (allowed != cpu)
            others.push_back(ReadCpuTopology(allowed, sysfsRoot));
    return others;
}

// The answer as a run decides it: known at build, or from passes on two other cores that agree.
std::shared_ptr<const TRefereedAnswer> RefereedAnswer(const TReplayRequest& request, const TRetestInput& input,
                                                      const std::optional<TInjectedFault>& fault)
{
    const TCpuTopology place = ReadCpuTopology(request.Cpu, request.SysfsRoot);
    TRefereeSetup setup{input.Workload,
                        input.N,
                        input.BufferBytes,
                        {{input.Variant, {place}}},
                        OthersThan(request.Cpu, request.SysfsRoot),
                        {},
                        fault,
                        {},
                        {}};
    TReferee referee(std::move(setup));
    // An unseeded workload has no slice, so a default one takes its place; Compute and AnswerFor
    // must be given the same.
    const TSliceInput slice = input.Slice.value_or(TSliceInput{});
    referee.Prepare();
    referee.Compute(input.Variant, slice);
    return referee.AnswerFor(input.Variant, slice, place);
}

} // namespace

TReplayResult Replay(const TReplayRequest& request, const std::optional<TInjectedFault>& fault,
                     const std::atomic<bool>& stop)
{
    const TWorkload& workload = *request.Workload;
    TReplayResult result;
    TRetestInput& input = result.Input;
    input.Workload = &workload;
    input.N = request.N;
    input.Iteration = 1;
    if (workload.DefaultBufferBytes)
        input.BufferBytes = request.BufferBytes ? request.BufferBytes
                                                : BufferBytesFor(workload, {}, {request.Cpu}, request.SysfsRoot);
    // For an unseeded workload Variant and Slice stay empty, which makes Burn skip choosing a path
    // and setting an input.
    if (IsSeeded(workload)) {
        input.Variant = VariantOn(request, input.BufferBytes);
        input.Slice = TSliceInput{request.Seed, request.Slice};
    }
    const std::shared_ptr<const TRefereedAnswer> answer = RefereedAnswer(request, input, fault);
    if (!answer)
        throw Exception("no answer that a CPU of another core vouches for: the reference passes disagree, or no other"
                        " core may run here, so nothing can check the replay");
    // The pointer leads to the Answer member but shares ownership of the whole refereed answer,
    // which thus lives as long as the input does.
    input.Answer = std::shared_ptr<const TExpectedAnswer>(answer, &answer->Answer);
    result.Known = answer->Known;
    for (const TCpuTopology& voucher : answer->Vouchers)
        result.ReferenceCpus.push_back(voucher.Cpu);
    result.Outcome = RunOnCpu(input, request.Cpu, request.Runs, ~uint64_t{0}, fault, stop);
    // RunOnCpu reports an exception as text; raised again here, it cannot pass for a replay
    // without wrong results. An early stop leaves Failure empty and returns normally.
    if (!result.Outcome.Failure.empty())
        throw Exception(result.Outcome.Failure);
    return result;
}

} // namespace vornex

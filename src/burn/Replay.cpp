#include "burn/Replay.h"

#include <atomic>
#include <memory>
#include <thread>

#include "burn/BufferSize.h"
#include "burn/BurnRun.h"
#include "burn/SliceOracle.h"
#include "common/Exceptions.h"
#include "timing/TALMO_Common.h"

namespace vornex {

namespace {

// Of three passes at most one may be wrong and still be outvoted.
constexpr size_t ReferencePasses = 3;

// Runs `work` on a thread pinned to `cpu`; what it raises is raised here.
template <class F>
void OnCpu(int cpu, F work)
{
    std::exception_ptr raised;
    std::thread thread([&] {
        try {
            PinCurrentThread(cpu);
            work();
        } catch (...) {
            raised = std::current_exception();
        }
    });
    thread.join();
    if (raised)
        std::rethrow_exception(raised);
}

std::vector<int> ReferenceCpus(int cpu)
{
    std::vector<int> others;
    for (const int allowed : AllowedCpus())
        if (allowed != cpu && others.size() < ReferencePasses)
            others.push_back(allowed);
    return others.empty() ? std::vector<int>{cpu} : others;
}

std::string VariantOn(const TReplayRequest& request, uint64_t bufferBytes)
{
    std::string variant;
    OnCpu(request.Cpu, [&] {
        TStopWatch watch;
        TBurnRun burn(watch);
        burn.Use(*request.Workload, request.Variant, ~uint64_t{0}, bufferBytes);
        variant = burn.LastRun().Variant();
    });
    return variant;
}

std::shared_ptr<const TExpectedAnswer> SliceAnswer(const TRetestInput& input, uint64_t seed,
                                                   const std::vector<int>& cpus)
{
    TSliceOracle oracle(*input.Workload, input.N, seed, input.BufferBytes, {{input.Variant, cpus}}, std::nullopt);
    // The oracle pins the thread it computes on.
    std::exception_ptr raised;
    std::thread thread([&] {
        try {
            oracle.Compute(input.Slice->Slice);
        } catch (...) {
            raised = std::current_exception();
        }
    });
    thread.join();
    if (raised)
        std::rethrow_exception(raised);
    return oracle.Answer(input.Variant, input.Slice->Slice);
}

std::shared_ptr<const TExpectedAnswer> VotedAnswer(const TWorkload& workload, int32_t n, const std::vector<int>& cpus)
{
    const std::vector<TExpectedAnswer> votes = PassesOn(cpus, workload, n);
    const std::optional<size_t> leader = LeadingAnswer(votes);
    return leader ? std::make_shared<const TExpectedAnswer>(votes[*leader]) : nullptr;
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
    if (workload.Seeded) {
        input.Variant = VariantOn(request, input.BufferBytes);
        input.Slice = TSliceInput{request.Seed, request.Slice};
    }
    if (!workload.AnswerFromReferencePasses) {
        input.Answer = std::make_shared<const TExpectedAnswer>(TExpectedAnswer::Computed(workload, request.N));
    } else {
        result.ReferenceCpus = ReferenceCpus(request.Cpu);
        input.Answer = workload.Seeded ? SliceAnswer(input, request.Seed, result.ReferenceCpus)
                                       : VotedAnswer(workload, request.N, result.ReferenceCpus);
        if (!input.Answer)
            throw Exception("the reference passes disagree: no answer to check the replay against");
    }
    result.Outcome = RunOnCpu(input, request.Cpu, request.Runs, ~uint64_t{0}, fault, stop);
    if (!result.Outcome.Failure.empty())
        throw Exception(result.Outcome.Failure);
    return result;
}

} // namespace vornex

/*
 * Runs one input again on one CPU, prints what came of it and turns that into the exit code. The
 * request comes either from the settled options or from the first wrong result found in a log's
 * last run, where a CPU and a run count given as options win over the logged ones. The CPU is then
 * checked against those the process may use, the runs go through a worker that a signal can stop,
 * and both output texts are built from the result.
 */
#include "cli/ReplayRun.h"

#include <algorithm>
#include <atomic>

#include "burn/CpuList.h"
#include "burn/Replay.h"
#include "cli/Stoppable.h"
#include "cli/ToolOutput.h"
#include "platform/Interrupt.h"
#include "report/EngineReport.h"
#include "report/EventLogReader.h"

namespace vornex {

namespace {

// Both sources of a request meet here. The settings' own retest count is not read: the caller has
// already decided how many runs to make.
TReplayRequest RequestOf(const TEngineSettings& settings, int cpu, int64_t slice, int runs)
{
    TReplayRequest request;
    request.Workload = settings.Workload;
    request.N = settings.N;
    request.Cpu = cpu;
    request.Runs = runs;
    request.Variant = settings.Variant;
    request.Seed = settings.Seed;
    request.Slice = slice;
    request.BufferBytes = settings.BufferBytes;
    request.SysfsRoot = settings.SysfsRoot;
    return request;
}

// The last run's first wrong result, of the first CPU that had one.
const TResultError* FirstError(const TEngineResult& run)
{
    for (const TCpuResult& cpu : run.Cpus)
        if (!cpu.Errors.empty())
            return &cpu.Errors.front();
    return nullptr;
}

// A code path the workload has: "avx2" of fma; of all, a kernel and the path it took ("fma avx2").
bool KnownVariant(const TWorkload& workload, const std::string& named)
{
    const auto among = [](const TWorkload& owner, std::string_view variant) {
        return std::ranges::find(owner.Variants, variant) != owner.Variants.end();
    };
    if (named.empty())
        return true;
    if (workload.Name != std::string_view("all"))
        return among(workload, named);
    // For "fma avx2" the kernel is "fma", and "avx2" must be among its variants. For plain "fma"
    // there is no blank, so substr takes the whole text.
    const std::string kernelName = named.substr(0, named.find(' '));
    const TWorkload* kernel = WorkloadNamed(kernelName);
    // The order matters: the null test guards the dereference, and accepting a kernel named alone
    // keeps the second substr from starting past the end of the text, which would throw. A kernel
    // equal to the workload itself is refused, so "all" cannot name "all".
    return kernel && IsSeeded(*kernel) && kernel != &workload
        && (kernelName == named || among(*kernel, std::string_view(named).substr(kernelName.size() + 1)));
}

// A log edited by hand may name what no run burns: its input is refused, never replayed as another.
void CheckLoggedInput(const std::string& logFile, const TEngineSettings& settings, const TMismatch& mismatch)
{
    const TWorkload& workload = *settings.Workload;
    if (!NInRange(workload, settings.N))
        throw Exception(logFile + ": its run's n " + std::to_string(settings.N) + " is out of range for "
                        + workload.Name + " (" + NRangeText(workload) + "): there is no such input to replay");
    if (!KnownVariant(workload, mismatch.Variant))
        throw Exception(logFile + ": its wrong result's code path '" + mismatch.Variant + "' is none of "
                        + workload.Name + "'s: there is no such input to replay");
}

// The log's CPU is refused where this process may not run, as --cpu's is.
void CheckAllowed(int cpu)
{
    const std::vector<int> allowed = AllowedCpus();
    if (std::ranges::find(allowed, cpu) == allowed.end())
        throw Exception("CPU " + std::to_string(cpu) + " is not one this process may use (" + FormatCpuList(allowed)
                        + "): give --cpu one of them");
}

TReplayRequest RequestFromLog(const TCliOptions& options)
{
    // Must live until the function returns, because the error below points into it.
    const TEventLogContents log = ReadEventLog(options.Replay.LogFile);
    const TResultError* error = FirstError(log.Last);
    if (!error)
        throw Exception(options.Replay.LogFile + ": its last run has no wrong result to replay");
    TEngineSettings settings = log.Last.Settings;
    // Checked while the settings still hold what was logged, before the variant to replay replaces
    // theirs.
    CheckLoggedInput(options.Replay.LogFile, settings, error->Mismatch);
    settings.Variant = ReplayVariant(settings, error->Mismatch);
    // Taken from this command's options, not from the log.
    settings.SysfsRoot = options.Engine.Settings.SysfsRoot;
    // The option wins, then the log's retests when above zero, then the default. A log with 0
    // retests and no "--retest" therefore still gets DefaultRetests runs.
    const int runs = options.Replay.Runs.value_or(settings.Retests > 0 ? settings.Retests : DefaultRetests);
    return RequestOf(settings, options.Replay.Cpu.value_or(error->Cpu), error->Mismatch.Slice.value_or(0), runs);
}

// Each part appears only when the result has it: an input without a slice shows no seed, and a
// zero buffer size is left out. An answer known at build hides the reference CPUs, and with
// neither the line ends after the CPU.
std::string InputText(const TReplayResult& result, const TReplayRequest& request)
{
    const TRetestInput& input = result.Input;
    std::string text = std::string("Replaying ") + input.Workload->Name + " n=" + std::to_string(input.N);
    if (input.Slice)
        text += (input.Variant.empty() ? "" : ", code path " + input.Variant) + ", seed "
            + std::to_string(input.Slice->Seed) + ", slice " + std::to_string(input.Slice->Slice);
    if (input.BufferBytes > 0)
        text += ", " + std::to_string(input.BufferBytes) + " bytes";
    text += " on CPU " + std::to_string(request.Cpu);
    if (result.Known)
        text += " (answer known at build)";
    else if (!result.ReferenceCpus.empty())
        text += " (answer from reference passes on CPU " + FormatCpuList(result.ReferenceCpus) + ")";
    return text + "\n";
}

std::string OutcomeText(const TProbeOutcome& outcome, int cpu)
{
    const std::string runs = std::to_string(outcome.Runs) + (outcome.Runs == 1 ? " run" : " runs");
    const std::string place = outcome.First ? MismatchPlace(*outcome.First) : std::string();
    // This return comes before First is dereferenced below, so a count above zero must come with a
    // first mismatch. With 2 of 5 runs on CPU 3 the text starts "The mismatch came back in 2 of 5
    // runs on CPU 3".
    if (outcome.Reproduced == 0)
        return "The mismatch did not come back in " + runs + " on CPU " + std::to_string(cpu) + ".\n";
    return "The mismatch came back in " + std::to_string(outcome.Reproduced) + " of " + runs + " on CPU "
        + std::to_string(cpu) + ": expected=" + outcome.First->Expected + " got=" + outcome.First->Actual
        + (place.empty() ? "" : " (" + place + ")") + "\n";
}

// The runs stop after the current one on a signal, and what they showed so far is told.
TReplayResult ReplayStoppable(const TReplayRequest& request, const std::optional<TInjectedFault>& fault, bool& stopped)
{
    std::atomic<bool> stop{false};
    TReplayResult result;
    // The lambdas may capture these locals by reference because RunStoppable joins its thread
    // before it returns or raises. The flag is atomic since this thread sets it while the replay
    // reads it on the other.
    RunStoppable([&] { result = Replay(request, fault, stop); }, [&stop] { stop.store(true); });
    stopped = stop.load();
    return result;
}

} // namespace

int ReplayInput(const TCliOptions& options, std::FILE* out, std::FILE* err)
{
    std::optional<TInjectedFault> fault;
    try {
        // Read in a try block of its own, so that a value it refuses ends in the usage code and
        // not in the general failure code below, before any log is opened.
        fault = InjectedFaultFromEnvironment(AllowedCpus());
    } catch (const std::exception& error) {
        Report(err, error.what());
        return ExitUsage;
    }
    try {
        // SettleInput refuses the form without a log when "--cpu" is absent, which is what allows
        // the CPU to be dereferenced here.
        const TReplayRequest request = options.Replay.LogFile.empty()
            ? RequestOf(options.Engine.Settings, *options.Replay.Cpu, options.Replay.Slice.value_or(0),
                        options.Replay.Runs.value_or(DefaultRetests))
            : RequestFromLog(options);
        // Covers both sources, so a logged CPU is held to the same rule as one given by option.
        CheckAllowed(request.Cpu);
        bool stopped = false;
        const TReplayResult result = ReplayStoppable(request, fault, stopped);
        TOutputStream output(out);
        output.Write(InputText(result, request) + OutcomeText(result.Outcome, request.Cpu)
                     + (stopped ? "Stopped by a signal after " + std::to_string(result.Outcome.Runs) + " of "
                                + std::to_string(request.Runs) + " runs.\n"
                                : ""));
        if (output.Failed())
            Report(err, output.Failure());
        // A mismatch outranks a stop, and a stop outranks a failed write. A signal after 3 of 10
        // runs, one of them wrong, thus exits with 3; with none wrong, Ctrl-C gives 130.
        if (result.Outcome.Reproduced > 0)
            return ExitWrongResult;
        if (stopped)
            return ExitStopped(InterruptSignal());
        return output.Failed() ? ExitFailure : 0;
    } catch (const std::exception& error) {
        Report(err, ErrorText(error));
        return ExitFailure;
    }
}

} // namespace vornex

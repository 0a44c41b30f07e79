#include "cli/ReplayRun.h"

#include "burn/CpuList.h"
#include "burn/Replay.h"
#include "cli/ToolOutput.h"
#include "report/EngineReport.h"
#include "report/EventLogReader.h"

namespace vornex {

namespace {

TReplayRequest RequestOf(const TEngineSettings& settings, int cpu, int64_t slice)
{
    TReplayRequest request;
    request.Workload = settings.Workload;
    request.N = settings.N;
    request.Cpu = cpu;
    request.Runs = settings.Retests > 0 ? settings.Retests : DefaultRetests;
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

TReplayRequest RequestFromLog(const TCliOptions& options)
{
    const TEventLogContents log = ReadEventLog(options.Replay.LogFile);
    const TResultError* error = FirstError(log.Last);
    if (!error)
        throw Exception(options.Replay.LogFile + ": its last run has no wrong result to replay");
    TEngineSettings settings = log.Last.Settings;
    settings.Variant = ReplayVariant(settings, error->Mismatch);
    settings.SysfsRoot = options.Engine.Settings.SysfsRoot;
    if (options.Engine.Settings.Retests != DefaultRetests)
        settings.Retests = options.Engine.Settings.Retests;
    return RequestOf(settings, options.Replay.Cpu.value_or(error->Cpu), error->Mismatch.Slice.value_or(0));
}

std::string InputText(const TReplayResult& result, const TReplayRequest& request)
{
    const TRetestInput& input = result.Input;
    std::string text = std::string("Replaying ") + input.Workload->Name + " n=" + std::to_string(input.N);
    if (input.Slice)
        text += ", code path " + input.Variant + ", seed " + std::to_string(input.Slice->Seed) + ", slice "
            + std::to_string(input.Slice->Slice);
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
    if (outcome.Reproduced == 0)
        return "The mismatch did not come back in " + runs + " on CPU " + std::to_string(cpu) + ".\n";
    return "The mismatch came back in " + std::to_string(outcome.Reproduced) + " of " + runs + " on CPU "
        + std::to_string(cpu) + ": expected=" + outcome.First->Expected + " got=" + outcome.First->Actual
        + (place.empty() ? "" : " (" + place + ")") + "\n";
}

} // namespace

int ReplayInput(const TCliOptions& options, std::FILE* out, std::FILE* err)
{
    try {
        const TReplayRequest request = options.Replay.LogFile.empty()
            ? RequestOf(options.Engine.Settings, *options.Replay.Cpu, options.Replay.Slice.value_or(0))
            : RequestFromLog(options);
        const TReplayResult result = Replay(request, InjectedFaultFromEnvironment());
        TOutputStream output(out);
        output.Write(InputText(result, request) + OutcomeText(result.Outcome, request.Cpu));
        if (output.Failed()) {
            Report(err, output.Failure());
            return ExitFailure;
        }
        return result.Outcome.Reproduced > 0 ? ExitWrongResult : 0;
    } catch (const std::exception& error) {
        Report(err, ErrorText(error));
        return ExitFailure;
    }
}

} // namespace vornex

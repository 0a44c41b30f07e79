/*
 * Writes the run's metrics to a file and keeps a failed write from ending the burn. Start comes
 * first, then Update whenever Due says so, then Finish with the final summary and running set to
 * false.
 */
#include "cli/PromFile.h"

#include "cli/IterationOutput.h"
#include "cli/ToolOutput.h"
#include "platform/Files.h"

namespace vornex {

TPromFile::TPromFile(std::string fileName, std::function<void(const std::string&)> report)
    : FFileName(std::move(fileName)), FReport(std::move(report))
{
}

// Calls Write without Keep, so a failure reaches the caller instead of being reported and
// swallowed.
void TPromFile::Start(const TEngineResult& result)
{
    Write(result, Summarise(result), true, {});
}

bool TPromFile::Due() const
{
    return !FFailed && MonotonicSeconds() - FLastWrite >= PromWriteSeconds;
}

void TPromFile::Update(const TEngineResult& result, std::span<const TPromCpuSensors> sensors)
{
    Keep([&] { Write(result, Summarise(result), true, sensors); });
}

void TPromFile::Finish(const TEngineResult& result, const TRunSummary& summary,
                       std::span<const TPromCpuSensors> sensors)
{
    Keep([&] { Write(result, summary, false, sensors); });
}

void TPromFile::Write(const TEngineResult& result, const TRunSummary& summary, bool running,
                      std::span<const TPromCpuSensors> sensors)
{
    WriteFileReplacing(FFileName, PrometheusText(result, summary, running, sensors));
    // Reached only when the write succeeded; the next interval counts from its end.
    FLastWrite = MonotonicSeconds();
}

template <class F>
void TPromFile::Keep(F write)
{
    // After one failure no further write is tried, the one in Finish included.
    if (FFailed)
        return;
    try {
        write();
    } catch (const std::exception& error) {
        FReport(ErrorText(error));
        FFailed = true;
    }
}

} // namespace vornex

/*
 * Builds the periodic progress lines. Once the period is over, each CPU in the news gets a line
 * made from its iteration count, its error count and the mean over its last second of records.
 */
#include "cli/StatusLines.h"

#include <charconv>

namespace vornex {

namespace {

constexpr int64_t SecondNs = 1'000'000'000;

} // namespace

std::string StatusLine(double elapsedSeconds, int cpu, int64_t iterations, std::optional<double> meanSeconds,
                       int64_t errors)
{
    // Room for any double in fixed point, however absurd.
    char mean[400] = "-";
    // to_chars writes no terminator, so one byte is held back and the zero goes where the digits
    // end: 0.25 becomes "0.250000000".
    if (meanSeconds)
        *std::to_chars(mean, mean + sizeof mean - 1, *meanSeconds, std::chars_format::fixed, 9).ptr = '\0';
    return "status elapsed=" + std::to_string(static_cast<int64_t>(elapsedSeconds)) + "s cpu=" + std::to_string(cpu)
        + " iterations=" + std::to_string(iterations) + " mean=" + mean + " errors=" + std::to_string(errors) + "\n";
}

std::optional<double> LastSecondMean(const TRecordStore& records, int64_t count)
{
    if (count <= 0)
        return std::nullopt;
    const int64_t since = records[count - 1].EndNs() - SecondNs;
    double sum = records[count - 1].WallSeconds;
    int64_t taken = 1;
    // Walks back and stops at the first older record, which relies on end times that rise with the
    // index. With ends at 0.2, 0.9 and 1.5 s the bound is 0.5 s, so the last two are averaged.
    for (int64_t k = count - 2; k >= 0 && records[k].EndNs() >= since; --k, ++taken)
        sum += records[k].WallSeconds;
    return sum / static_cast<double>(taken);
}

std::string TStatusLines::Take(const TBurnSession& session, const TSessionNews& news, double elapsedSeconds)
{
    if (elapsedSeconds - FLastSeconds < FPeriodSeconds)
        return {};
    // Counts from this call, not from the missed mark: with a period of 5, lines taken at 7 are
    // next due at 12.
    FLastSeconds = elapsedSeconds;
    std::string lines;
    for (size_t i = 0; i < news.Cpus.size(); ++i) {
        const TWorker& worker = session.Worker(i);
        const int64_t iterations = news.Cpus[i].Records.To;
        lines += StatusLine(elapsedSeconds, worker.Cpu(), iterations, LastSecondMean(worker.Records(), iterations),
                            news.Cpus[i].ErrorCount);
    }
    return lines;
}

} // namespace vornex

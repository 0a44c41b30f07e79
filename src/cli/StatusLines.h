#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "burn/BurnSession.h"

namespace vornex {

// "status elapsed=65s cpu=3 iterations=12345 mean=0.000123456 errors=0\n": the mean (nine
// decimals after a point, whatever the locale) is that of the iterations of the last second the
// CPU burned, "-" before its first one.
std::string StatusLine(double elapsedSeconds, int cpu, int64_t iterations, std::optional<double> meanSeconds,
                       int64_t errors);

// The mean time of the iterations that ended within a second of the end of the latest of the
// first `count` records; the latest alone when it took longer. Nothing without records.
std::optional<double> LastSecondMean(const TRecordStore& records, int64_t count);

// A run's status on standard output when no one watches it: a line per CPU every few seconds,
// so a pipe or a file shows how far it got without a line per iteration.
class TStatusLines {
public:
    explicit TStatusLines(double periodSeconds) : FPeriodSeconds(periodSeconds) {}

    // The lines of every CPU as the news tell it once a period is over since the last ones, else
    // nothing.
    std::string Take(const TBurnSession& session, const TSessionNews& news, double elapsedSeconds);

private:
    double FPeriodSeconds;
    double FLastSeconds = 0.0;
};

} // namespace vornex

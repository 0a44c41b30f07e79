/*
 * Turns the window's run length texts into engine limits and tells from engine settings what will
 * end a run. Texts are trimmed and range-checked before a limit is stored, so a rejected value
 * leaves the settings as they were. The reverse direction looks at the limits in a fixed order:
 * iterations, then the whole run's time, then the time per CPU.
 */
#include "frontend/RunLength.h"

#include <cstdint>
#include <limits>

#include "common/Conversion.h"
#include "common/Exceptions.h"

namespace vornex {

namespace {

// The longest deadline a 64-bit count of nanoseconds holds, in whole seconds.
constexpr int64_t LongestSeconds = std::numeric_limits<int64_t>::max() / 1'000'000'000;

int64_t SecondsPer(TTimeUnit unit)
{
    switch (unit) {
    case TTimeUnit::Seconds: return 1;
    case TTimeUnit::Minutes: return 60;
    case TTimeUnit::Hours: return 3600;
    }
    return 1;
}

const char* UnitName(TTimeUnit unit)
{
    switch (unit) {
    case TTimeUnit::Seconds: return "seconds";
    case TTimeUnit::Minutes: return "minutes";
    case TTimeUnit::Hours: return "hours";
    }
    return "";
}

// The window's count as the thread mode reads it; the multi-CPU burn needs at least one.
int64_t IterationsOf(const std::string& text)
{
    const int32_t iterations = StrToInt(Trim(text));
    if (iterations < 1)
        throw EInvalidOperation("Value must be between 1 and 2147483647");
    return iterations;
}

} // namespace

double TimeSeconds(const std::string& text, TTimeUnit unit)
{
    // Dividing the limit first keeps the later product within 64 bits, even as nanoseconds. For
    // hours this is 9223372036 / 3600, so 2562047 is the largest count accepted.
    const int64_t most = LongestSeconds / SecondsPer(unit);
    const std::optional<int64_t> count = WholeNumber<int64_t>(Trim(text));
    if (!count || *count < 1 || *count > most)
        throw EConvertError("'" + text + "' is not a valid time: give a whole number of " + UnitName(unit)
                            + " from 1 to " + std::to_string(most));
    return static_cast<double>(*count * SecondsPer(unit));
}

void ApplyRunLength(const TRunLength& length, TEngineSettings& settings)
{
    switch (length.Kind) {
    case TRunLengthKind::Iterations: settings.Iterations = IterationsOf(length.Iterations); return;
    case TRunLengthKind::Time: {
        // Parsed before either field is chosen, so an exception leaves both untouched. CPUs that
        // take turns get it as the length of one turn, the others as the length of the whole run.
        const double seconds = TimeSeconds(length.Time, length.Unit);
        (settings.OneAtATime ? settings.CycleSeconds : settings.DurationSeconds) = seconds;
        return;
    }
    case TRunLengthKind::UntilStop:
        if (settings.OneAtATime)
            throw EInvalidOperation(
                "One CPU at a time needs a length for each CPU's turn: iterations or a time per CPU");
        return;
    }
}

TRunLengthKind LengthKindOf(const TEngineSettings& settings)
{
    if (settings.Iterations)
        return TRunLengthKind::Iterations;
    return PlannedSeconds(settings) ? TRunLengthKind::Time : TRunLengthKind::UntilStop;
}

std::optional<double> PlannedSeconds(const TEngineSettings& settings)
{
    if (settings.DurationSeconds)
        return settings.DurationSeconds;
    // Turns follow one another, so their lengths add up: 90 seconds per CPU on 4 CPUs gives 360.
    if (settings.CycleSeconds)
        return *settings.CycleSeconds * static_cast<double>(settings.Cpus.size());
    return std::nullopt;
}

} // namespace vornex

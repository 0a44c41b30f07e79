#pragma once

#include <optional>
#include <string>

#include "burn/Engine.h"

namespace vornex {

// How long each CPU of the window's multi-CPU run burns; the order of the window's choices.
enum class TRunLengthKind : int { Iterations, Time, UntilStop };
enum class TTimeUnit : int { Seconds, Minutes, Hours };

struct TRunLength {
    TRunLengthKind Kind = TRunLengthKind::Iterations;
    // The texts of the window's iteration count and of its time, a whole number of Unit.
    std::string Iterations;
    std::string Time;
    TTimeUnit Unit = TTimeUnit::Minutes;
};

// Gives settings whose CPUs are chosen the limits of the length. A time is each CPU's: CPUs that
// take turns get a turn of that length each. Raises with a message for the user for a value the
// engine cannot take, and for one CPU at a time until Stop, whose first CPU would never yield.
void ApplyRunLength(const TRunLength& length, TEngineSettings& settings);

// A whole number of units from 1 to the longest the engine's clock counts, in seconds.
double TimeSeconds(const std::string& text, TTimeUnit unit);

// What ends a run of these settings: the iterations first, then the time it is planned to burn.
TRunLengthKind LengthKindOf(const TEngineSettings& settings);
std::optional<double> PlannedSeconds(const TEngineSettings& settings);

} // namespace vornex

#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "burn/Workload.h"

namespace vornex {

// The arguments one function (by its C name: "pow", "atan2l") gets in a slice before the passes
// step the first of them; Second only for the functions of two. Long double holds a double
// exactly.
struct TLibmArguments {
    std::vector<long double> First;
    std::vector<long double> Second;
};
TLibmArguments LibmArguments(std::string_view function, const TSliceInput& input);

// The ten bytes of an x87 extended value as the output holds them, the significand and then the
// sign with the exponent; never the six bytes of padding, which hold whatever memory held before.
std::array<uint64_t, 2> LongDoubleWords(long double value);

} // namespace vornex

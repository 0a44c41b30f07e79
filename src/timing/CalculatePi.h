#pragma once

#include <cstdint>
#include <string>

namespace vornex {

// Pi to n digits by the Rabinowitz-Wagon spigot: "0" then the digits from the leading 3.
// Raises ERangeError for a negative n before `result` is touched.
void CalculatePi(int32_t n, std::string& result);

} // namespace vornex

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vornex {

// The CPUs of a list such as "0-3,8,10-11" (blanks allowed around items) or "all" (every
// allowed CPU), sorted and without duplicates. Raises EConvertError naming the text for a
// malformed list, a CPU numbered configuredCount or more, or one outside `allowed`.
std::vector<int> ParseCpuList(std::string_view text, const std::vector<int>& allowed, int configuredCount);

// The compact form of a set of CPUs, runs as ranges: "0-3,8,10-11"; "" when empty.
std::string FormatCpuList(const std::vector<int>& cpus);

} // namespace vornex

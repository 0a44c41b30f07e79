#pragma once

#include <string>
#include <string_view>

namespace vornex {

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD, one replacement per
// maximal ill-formed subpart, as Unicode recommends.
std::string RepairedUtf8(std::string_view text);

} // namespace vornex

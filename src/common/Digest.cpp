/*
 * Renders a digest as zero-padded lowercase hexadecimal: 255 becomes "00000000000000ff".
 */
#include "common/Digest.h"

#include <cstdio>

namespace vornex {

std::string HexDigest(uint64_t digest)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
    return text;
}

} // namespace vornex

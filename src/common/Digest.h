#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vornex {

// FNV-1a, 64 bits: every bit of every value folded in reaches the digest.
inline constexpr uint64_t DigestBasis = 0xcbf29ce484222325ULL;

constexpr uint64_t FoldDigest(uint64_t digest, uint64_t value)
{
    return (digest ^ value) * 0x100000001b3ULL;
}

inline uint64_t DigestOf(std::span<const uint64_t> values)
{
    uint64_t digest = DigestBasis;
    for (const uint64_t value : values)
        digest = FoldDigest(digest, value);
    return digest;
}

inline uint64_t DigestOf(std::string_view text)
{
    uint64_t digest = DigestBasis;
    for (const char c : text)
        digest = FoldDigest(digest, static_cast<unsigned char>(c));
    return digest;
}

// 16 hexadecimal digits.
std::string HexDigest(uint64_t digest);

} // namespace vornex

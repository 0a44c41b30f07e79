#include "common/Utf8.h"

#include <cstdint>

namespace vornex {

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

// Length of the sequence a lead byte announces, and the range its second byte must lie in
// (which rules out overlong forms, surrogates and code points past U+10FFFF); 0 for a byte
// that cannot start a sequence.
struct TLead {
    int Length;
    uint8_t SecondLow;
    uint8_t SecondHigh;
};

TLead LeadOf(uint8_t byte)
{
    if (byte < 0x80)
        return {1, 0, 0};
    if (byte >= 0xC2 && byte <= 0xDF)
        return {2, 0x80, 0xBF};
    if (byte == 0xE0)
        return {3, 0xA0, 0xBF};
    if (byte == 0xED)
        return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF)
        return {3, 0x80, 0xBF};
    if (byte == 0xF0)
        return {4, 0x90, 0xBF};
    if (byte == 0xF4)
        return {4, 0x80, 0x8F};
    if (byte >= 0xF1 && byte <= 0xF3)
        return {4, 0x80, 0xBF};
    return {0, 0, 0};
}

// How many bytes from text[at] form a well-formed sequence (its full length), or, as a
// negative number, how many form the maximal ill-formed subpart to replace.
int SequenceAt(std::string_view text, size_t at)
{
    const TLead lead = LeadOf(static_cast<uint8_t>(text[at]));
    if (lead.Length == 0)
        return -1;
    for (int k = 1; k < lead.Length; ++k) {
        if (at + k >= text.size())
            return -k;
        const auto byte = static_cast<uint8_t>(text[at + k]);
        const uint8_t low = k == 1 ? lead.SecondLow : 0x80;
        const uint8_t high = k == 1 ? lead.SecondHigh : 0xBF;
        if (byte < low || byte > high)
            return -k;
    }
    return lead.Length;
}

} // namespace

std::string RepairedUtf8(std::string_view text)
{
    std::string repaired;
    repaired.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const int length = SequenceAt(text, at);
        if (length > 0) {
            repaired.append(text.substr(at, static_cast<size_t>(length)));
            at += static_cast<size_t>(length);
        } else {
            repaired.append(Replacement);
            at += static_cast<size_t>(-length);
        }
    }
    return repaired;
}

} // namespace vornex

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "report/LogWalker.h"

namespace vornex {

// A log's line read in place when it is one flat object: members whose values are strings
// without escapes, numbers, true, false or null, as the lines per iteration and per second are. Reading one builds no
// document, so those lines, nearly all of a log, are read at the rate of the disk; any other line (nested objects,
// escapes, bytes beyond ASCII) is not flat, and the full JSON parser reads it. A getter gives nothing for a member that
// is missing or holds what it does not take: the full parser then names what is wrong.
class TFlatLine {
public:
    // Whether the line is a flat object and valid JSON; the members point into it.
    bool Parse(std::string_view line);
    // What finding its run takes from it, as HeadOf gives it.
    TLineHead Head() const;

    std::optional<int64_t> Integer(std::string_view name, int64_t min, int64_t max) const;
    std::optional<double> Number(std::string_view name, double min) const;
    std::optional<bool> Flag(std::string_view name) const;
    std::optional<std::string_view> Text(std::string_view name) const;
    // Missing or null.
    bool Absent(std::string_view name) const;

private:
    enum class TKind : uint8_t { String, Number, True, False, Null };
    struct TMember {
        std::string_view Name;
        TKind Kind;
        // A string's text without its quotes, a number's whole text.
        std::string_view Text;
    };

    const TMember* Find(std::string_view name) const;
    bool Value(TMember& member);
    bool String(std::string_view& text);
    bool NumberText();
    bool Digits();
    bool At(char c) const { return FAt < FLine.size() && FLine[FAt] == c; }
    bool Word(std::string_view word);
    void SkipSpace();

    std::vector<TMember> FMembers;
    std::string_view FLine;
    size_t FAt = 0;
};

} // namespace vornex

/*
 * Reads one flat JSON object from left to right, keeping views into the line instead of copies.
 * FAt is the position all the parsing helpers share: each starts there and moves it past what it
 * accepts, and the first false ends the parse. The getters look members up afterwards and convert
 * a number only when asked. The parsed text must outlive their use, and after a failed Parse the
 * members are incomplete.
 */
#include "report/FlatLine.h"

#include <charconv>
#include <cmath>

namespace vornex {

namespace {

bool Digit(char c)
{
    return c >= '0' && c <= '9';
}

// Goes by the spelling, not the value: 3.0 and 1e3 are not integers here.
bool IntegerText(std::string_view text)
{
    return text.find_first_of(".eE") == std::string_view::npos;
}

std::optional<int64_t> IntegerOf(std::string_view text)
{
    int64_t value = 0;
    if (!IntegerText(text))
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end is checked too. A value
    // beyond int64_t is reported as an error and gives nothing.
    return error == std::errc() && end == text.data() + text.size() ? std::optional(value) : std::nullopt;
}

} // namespace

bool TFlatLine::Parse(std::string_view line)
{
    FLine = line;
    FAt = 0;
    // Keeps the vector's capacity, so one object can read line after line with few allocations.
    FMembers.clear();
    SkipSpace();
    if (FAt == FLine.size() || FLine[FAt++] != '{')
        return false;
    SkipSpace();
    if (FAt < FLine.size() && FLine[FAt] == '}')
        ++FAt;
    else
        for (;;) {
            // Added before it is known to be valid, so a false return leaves a half-filled member
            // behind.
            TMember& member = FMembers.emplace_back();
            SkipSpace();
            if (!String(member.Name))
                return false;
            SkipSpace();
            if (FAt == FLine.size() || FLine[FAt++] != ':' || !Value(member))
                return false;
            SkipSpace();
            if (FAt == FLine.size())
                return false;
            const char next = FLine[FAt++];
            if (next == '}')
                break;
            // After a comma the loop wants another name, so {"a":1,} is refused.
            if (next != ',')
                return false;
        }
    SkipSpace();
    // Anything but white space behind the closing brace makes the line not flat.
    return FAt == FLine.size();
}

TLineHead TFlatLine::Head() const
{
    TLineHead head{true, true};
    if (const TMember* event = Find("event"); event && event->Kind == TKind::String)
        head.Event = std::string(event->Text);
    if (const TMember* run = Find("run")) {
        // Set for a run of any kind, so an id that is not a string can be told from a missing one.
        head.RunGiven = true;
        if (run->Kind == TKind::String)
            head.Run = std::string(run->Text);
    }
    return head;
}

std::optional<int64_t> TFlatLine::Integer(std::string_view name, int64_t min, int64_t max) const
{
    const TMember* member = Find(name);
    if (!member || member->Kind != TKind::Number)
        return std::nullopt;
    const std::optional<int64_t> value = IntegerOf(member->Text);
    // Both bounds belong to the range.
    return value && *value >= min && *value <= max ? value : std::nullopt;
}

std::optional<double> TFlatLine::Number(std::string_view name, double min) const
{
    const TMember* member = Find(name);
    if (!member || member->Kind != TKind::Number)
        return std::nullopt;
    double value = 0.0;
    // NumberText has already checked the whole spelling, so only the range is left to test here.
    const auto [end, error] = std::from_chars(member->Text.data(), member->Text.data() + member->Text.size(), value);
    if (error != std::errc() || !std::isfinite(value) || value < min)
        return std::nullopt;
    return value;
}

std::optional<bool> TFlatLine::Flag(std::string_view name) const
{
    const TMember* member = Find(name);
    if (!member || (member->Kind != TKind::True && member->Kind != TKind::False))
        return std::nullopt;
    return member->Kind == TKind::True;
}

std::optional<std::string_view> TFlatLine::Text(std::string_view name) const
{
    const TMember* member = Find(name);
    return member && member->Kind == TKind::String ? std::optional(member->Text) : std::nullopt;
}

bool TFlatLine::Absent(std::string_view name) const
{
    const TMember* member = Find(name);
    return !member || member->Kind == TKind::Null;
}

// The last of a name, as the full parser keeps it.
const TFlatLine::TMember* TFlatLine::Find(std::string_view name) const
{
    // For {"n":1,"n":2} this finds 2.
    for (auto member = FMembers.rbegin(); member != FMembers.rend(); ++member)
        if (member->Name == name)
            return &*member;
    return nullptr;
}

bool TFlatLine::Value(TMember& member)
{
    SkipSpace();
    if (FAt == FLine.size())
        return false;
    const size_t start = FAt;
    switch (FLine[FAt]) {
    case '"': member.Kind = TKind::String; return String(member.Text);
    case 't': member.Kind = TKind::True; return Word("true");
    case 'f': member.Kind = TKind::False; return Word("false");
    case 'n': member.Kind = TKind::Null; return Word("null");
    // An opening brace or bracket lands here as well, and NumberText refuses it; this is how
    // nested values are turned away.
    default: member.Kind = TKind::Number; break;
    }
    if (!NumberText())
        return false;
    member.Text = FLine.substr(start, FAt - start);
    return true;
}

// Plain characters only: an escape, a control character or a byte beyond ASCII is for the full
// parser to judge.
bool TFlatLine::String(std::string_view& text)
{
    if (FAt == FLine.size() || FLine[FAt] != '"')
        return false;
    const size_t start = ++FAt;
    for (; FAt < FLine.size(); ++FAt) {
        const auto c = static_cast<unsigned char>(FLine[FAt]);
        if (c == '"') {
            // The view is taken before the closing quote is stepped over, so it holds neither
            // quote.
            text = FLine.substr(start, FAt++ - start);
            return true;
        }
        if (c == '\\' || c < 0x20 || c >= 0x80)
            return false;
    }
    return false;
}

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool TFlatLine::NumberText()
{
    const size_t start = FAt;
    FAt += At('-') ? 1 : 0;
    // A leading zero is taken alone: of 012 the 0 is read, and Parse then refuses the 1 where it
    // wants a comma or a brace.
    if (At('0'))
        ++FAt;
    else if (!Digits())
        return false;
    // Steps over the point first, then wants at least one digit: "1." is refused.
    if (At('.') && (++FAt, !Digits()))
        return false;
    // Whether a number of many digits or a large exponent fits a double the full parser judges.
    if (FAt - start > 300)
        return false;
    if (At('e') || At('E')) {
        ++FAt;
        FAt += At('+') || At('-') ? 1 : 0;
        const size_t exponent = FAt;
        // One or two digits: 1e99 is read here, 1e100 is left to the full parser.
        return Digits() && FAt - exponent < 3;
    }
    return true;
}

bool TFlatLine::Digits()
{
    const size_t first = FAt;
    while (FAt < FLine.size() && Digit(FLine[FAt]))
        ++FAt;
    return FAt > first;
}

bool TFlatLine::Word(std::string_view word)
{
    // Near the line's end substr gives a shorter text, which does not match. In "truex" the word
    // is accepted and Parse refuses the x.
    if (FLine.substr(FAt, word.size()) != word)
        return false;
    FAt += word.size();
    return true;
}

void TFlatLine::SkipSpace()
{
    while (FAt < FLine.size() && (FLine[FAt] == ' ' || FLine[FAt] == '\t' || FLine[FAt] == '\n' || FLine[FAt] == '\r'))
        ++FAt;
}

} // namespace vornex

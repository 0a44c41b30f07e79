/*
 * Finds out whether a line is JSON and which "event" and "run" it names, so that TLogWalker can
 * assign it to a run. One HeadOf does this while parsing, without building values; the other takes
 * it from JSON that ParseLine has built. The two must agree, or two passes over one log could
 * assign its lines differently.
 */
#include "report/LogWalker.h"

namespace vornex {

namespace {

// Reads a line's head without building its values, for the pass that only finds where
// each run's lines end.
class THeadReader {
public:
    explicit THeadReader(TLineHead& head) : FHead(head) {}

    bool null() { return Value(nullptr); }
    bool boolean(bool) { return Value(nullptr); }
    bool number_integer(TLogJson::number_integer_t) { return Value(nullptr); }
    bool number_unsigned(TLogJson::number_unsigned_t) { return Value(nullptr); }
    bool number_float(TLogJson::number_float_t, const std::string&) { return Value(nullptr); }
    bool string(std::string& text) { return Value(&text); }
    bool binary(TLogJson::binary_t&) { return Value(nullptr); }
    bool start_object(std::size_t)
    {
        FHead.Object = FHead.Object || FDepth == 0;
        Value(nullptr);
        ++FDepth;
        return true;
    }
    // Only depth 1 counts, so a "run" inside a nested object is not taken for the line's own.
    bool key(std::string& name)
    {
        FMember = FDepth != 1 ? nullptr : name == "event" ? &FHead.Event : name == "run" ? &FHead.Run : nullptr;
        return true;
    }
    bool end_object() { return --FDepth >= 0; }
    bool start_array(std::size_t)
    {
        Value(nullptr);
        ++FDepth;
        return true;
    }
    bool end_array() { return --FDepth >= 0; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // Clears the target after one value: for "run": ["a"], the array marks the run as given but
    // not a string, and the "a" inside is then ignored.
    bool Value(const std::string* text)
    {
        if (FMember == &FHead.Run)
            FHead.RunGiven = true;
        if (FMember)
            *FMember = text ? std::optional(*text) : std::nullopt;
        FMember = nullptr;
        return true;
    }

    TLineHead& FHead;
    std::optional<std::string>* FMember = nullptr;
    int FDepth = 0;
};

// A log written before runs started on a fresh line may have a run's start glued onto the
// line a crash cut off.
size_t GluedStart(const std::string& line)
{
    // Searches from index 1, as a start at index 0 is the whole line and has already been tried.
    return line.find(R"({"event":"start")", 1);
}

} // namespace

TLineHead HeadOf(const std::string& line)
{
    TLineHead head;
    THeadReader reader(head);
    head.Json = TLogJson::sax_parse(line, &reader);
    if (const size_t start = GluedStart(line); !head.Json && start != std::string::npos) {
        // Drops what the failed parse had gathered from the cut-off event.
        head = {};
        THeadReader glued(head);
        head.Json = TLogJson::sax_parse(line.begin() + static_cast<std::ptrdiff_t>(start), line.end(), &glued);
    }
    return head;
}

TLogJson ParseLine(const std::string& line)
{
    // With exceptions turned off, bad text gives a discarded value, which HeadOf reports as not
    // JSON.
    TLogJson json = TLogJson::parse(line, nullptr, false);
    if (const size_t start = GluedStart(line); json.is_discarded() && start != std::string::npos)
        json = TLogJson::parse(line.begin() + static_cast<std::ptrdiff_t>(start), line.end(), nullptr, false);
    return json;
}

TLineHead HeadOf(const TLogJson& json)
{
    TLineHead head;
    head.Json = !json.is_discarded();
    head.Object = json.is_object();
    if (!head.Object)
        return head;
    if (const auto event = json.find("event"); event != json.end() && event->is_string())
        head.Event = event->get<std::string>();
    // A null "run" counts as given without being a string, which the walker refuses, unlike a
    // missing one.
    if (const auto run = json.find("run"); run != json.end()) {
        head.RunGiven = true;
        if (run->is_string())
            head.Run = run->get<std::string>();
    }
    return head;
}

} // namespace vornex

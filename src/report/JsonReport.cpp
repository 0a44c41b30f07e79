/*
 * Writes one run as a pretty-printed JSON document, built from the inside out. Values are turned
 * into JSON text first, and Object joins them with their names without looking at them, so
 * whatever it is given must already be valid JSON: strings through JsonString, doubles through
 * JsonNumber.
 */
#include "report/JsonReport.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "burn/Workloads.h"
#include "common/Utf8.h"

namespace vornex {

namespace {

using TMembers = std::initializer_list<std::pair<const char*, std::string>>;

// Pretty-printed, two blanks per level.
std::string Object(TMembers members, int depth)
{
    // Members stand one level deeper than the closing brace: at depth 1 they get four blanks and
    // the brace two.
    const std::string indent(2 * static_cast<size_t>(depth) + 2, ' ');
    std::string text = "{";
    const char* separator = "\n";
    for (const auto& [name, value] : members) {
        text.append(separator).append(indent).append(JsonString(name)).append(": ").append(value);
        // The comma goes before each member but the first, so none trails after the last.
        separator = ",\n";
    }
    return text + "\n" + std::string(2 * static_cast<size_t>(depth), ' ') + "}";
}

std::string TimesArray(const std::vector<double>& times)
{
    if (times.empty())
        return "[]";
    std::string text = "[";
    // An estimate that saves reallocations; the text may still grow beyond it.
    text.reserve(times.size() * 20);
    // The indents are fixed for an array that is a member of the outermost object.
    const char* separator = "\n    ";
    for (const double time : times) {
        text += separator;
        text += JsonNumber(time);
        separator = ",\n    ";
    }
    return text + "\n  ]";
}

std::string Integer(long long value)
{
    return std::to_string(value);
}

} // namespace

std::string JsonString(std::string_view text)
{
    // JSON text has to be valid UTF-8, so this comes first; bytes beyond ASCII are then copied as
    // they are.
    const std::string utf8 = RepairedUtf8(text);
    std::string quoted = "\"";
    for (const char c : utf8) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default:
            // Without the cast, a byte beyond ASCII would count as a control character where char
            // is signed.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                quoted += escaped;
            } else {
                quoted += c;
            }
        }
    }
    return quoted + "\"";
}

std::string JsonNumber(double value)
{
    // JSON has no way to write infinity or NaN.
    if (!std::isfinite(value))
        return "null";
    char text[32];
    // to_chars gives the shortest text that reads back as the same double, at most 24 characters,
    // and no terminator, so the returned end bounds the string.
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string RunJson(const TBurnSettings& settings, const TMachineInfo& machine, const TRunRecord& run)
{
    // Members are written in the order listed. The inner objects get depth 1 by hand, because
    // Object cannot know where its text will be placed, and numbers and flags are passed without
    // quotes.
    return Object(
               {
                   {"format", JsonString("vornex-cli-run")},
                   {"version", "1"},
                   {"settings",
                    Object({{"workload", JsonString(settings.Workload->Name)},
                            {"n", Integer(settings.N)},
                            {"iterations", Integer(settings.Iterations)}},
                           1)},
                   {"machine",
                    Object({{"processor", JsonString(machine.Processor)},
                            {"logicalProcessors", Integer(machine.LogicalProcessors)},
                            {"kernel", JsonString(machine.Kernel)},
                            {"architecture", JsonString(machine.Architecture)}},
                           1)},
                   {"summary",
                    Object({{"total", JsonNumber(static_cast<double>(run.Statistics.Total))},
                            {"average", JsonNumber(run.Statistics.Average())},
                            {"max", JsonNumber(run.Statistics.Largest())},
                            {"min", JsonNumber(run.Statistics.Smallest())},
                            {"count", Integer(run.Statistics.Done)},
                            {"interrupted", run.Interrupted ? "true" : "false"}},
                           1)},
                   {"times", TimesArray(run.Times)},
               },
               0)
        + "\n";
}

} // namespace vornex

#include "burn/Fault.h"

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/Exceptions.h"

namespace vornex {

namespace {

constexpr int LastBit = 63;

// A number and nothing else.
template <class T>
bool ParseWhole(std::string_view text, T& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> Fields(std::string_view text)
{
    std::vector<std::string_view> fields;
    for (size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':')) {
        fields.push_back(text.substr(0, colon));
        text.remove_prefix(colon + 1);
    }
    fields.push_back(text);
    return fields;
}

std::optional<TInjectedFault> ParseFault(std::string_view text)
{
    const std::vector<std::string_view> fields = Fields(text);
    TInjectedFault fault{};
    if (fields.size() < 2 || fields.size() > 4 || !ParseWhole(fields[0], fault.Cpu) || fault.Cpu < 0
        || !ParseWhole(fields[1], fault.Iteration) || fault.Iteration < 0)
        return std::nullopt;
    size_t part = 0;
    if (fields.size() > 2 && !ParseWhole(fields[2], part))
        return std::nullopt;
    int bit = 0;
    if (fields.size() > 3 && (!ParseWhole(fields[3], bit) || bit < 0 || bit > LastBit))
        return std::nullopt;
    if (fields.size() > 2)
        fault.Part = part;
    if (fields.size() > 3)
        fault.Bit = bit;
    return fault;
}

} // namespace

std::optional<TInjectedFault> InjectedFaultFromEnvironment()
{
    const char* text = std::getenv("VORNEX_INJECT_FAULT");
    if (!text || !*text)
        return std::nullopt;
    const std::optional<TInjectedFault> fault = ParseFault(text);
    if (!fault)
        throw Exception("VORNEX_INJECT_FAULT='" + std::string(text)
                        + "' is not CPU:ITERATION[:PART[:BIT]] (whole numbers from 0, a bit up to 63, such as 3:7)");
    return fault;
}

} // namespace vornex

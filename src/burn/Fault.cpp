/*
 * Reads an injected fault from an environment variable and decides whether it strikes a given run.
 * The text is cut at colons into two to four fields, and the first of them at commas. A field that
 * breaks the form makes the parsers yield nothing, which the public reader turns into an
 * exception. Strikes keeps no state between calls, so the order in which CPUs ask does not change
 * an outcome.
 */
#include "burn/Fault.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "burn/CpuList.h"
#include "common/Exceptions.h"
#include "common/SeededRandom.h"

namespace vornex {

namespace {

constexpr int LastBit = 63;

// A number and nothing else.
template <class T>
bool ParseWhole(std::string_view text, T& value)
{
    // from_chars stops at the first character it cannot use, so "3x" parses as 3 and only the
    // check of `end` refuses it. A number too large for T comes back as an error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> Fields(std::string_view text, char separator)
{
    std::vector<std::string_view> fields;
    // Empty fields are kept: "3:" gives "3" and "", which ParseWhole then refuses. The result
    // always holds at least one field.
    for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator)) {
        fields.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    fields.push_back(text);
    return fields;
}

bool ParseCpus(std::string_view text, TInjectedFault& fault)
{
    const std::vector<std::string_view> cpus = Fields(text, ',');
    for (size_t i = 0; i < cpus.size(); ++i) {
        int cpu = 0;
        if (!ParseWhole(cpus[i], cpu) || cpu < 0)
            return false;
        if (i == 0)
            fault.Cpu = cpu;
        else
            fault.AlsoCpus.push_back(cpu);
    }
    return true;
}

// An iteration, or "p0.25": a probability above 0 and at most 1.
bool ParseWhen(std::string_view text, TInjectedFault& fault)
{
    if (!text.starts_with('p'))
        return ParseWhole(text, fault.Iteration) && fault.Iteration >= 0;
    text.remove_prefix(1);
    // from_chars also reads "nan", which fails both comparisons and is refused.
    return ParseWhole(text, fault.Probability) && fault.Probability > 0.0 && fault.Probability <= 1.0;
}

std::optional<TInjectedFault> ParseFault(std::string_view text)
{
    const std::vector<std::string_view> fields = Fields(text, ':');
    TInjectedFault fault{};
    if (fields.size() < 2 || fields.size() > 4 || !ParseCpus(fields[0], fault) || !ParseWhen(fields[1], fault))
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

bool TInjectedFault::Covers(int cpu) const
{
    return cpu == Cpu || std::find(AlsoCpus.begin(), AlsoCpus.end(), cpu) != AlsoCpus.end();
}

bool TInjectedFault::Strikes(int cpu, int64_t iteration, uint64_t draw) const
{
    if (!Covers(cpu))
        return false;
    // A fault with a probability leaves Iteration at 0, so this case must be ruled out before
    // Iteration is read. With Iteration 7, draw 0 of iteration 7 is struck and draw 1, a retest's
    // run, comes out right.
    if (Probability <= 0.0)
        return Iteration == 0 || (iteration == Iteration && draw == 0);
    if (iteration == 0)
        return false;
    TSeededRandom random(static_cast<uint64_t>(cpu), iteration, draw);
    return random.Uniform(0.0, 1.0) < Probability;
}

std::optional<TInjectedFault> InjectedFaultFromEnvironment()
{
    const char* text = std::getenv("VORNEX_INJECT_FAULT");
    if (!text || !*text)
        return std::nullopt;
    std::optional<TInjectedFault> fault = ParseFault(text);
    if (!fault)
        throw Exception(
            "VORNEX_INJECT_FAULT='" + std::string(text)
            + "' is not CPU[,CPU...]:ITERATION[:PART[:BIT]] (whole numbers from 0, a bit up to 63, such as 3:7)"
              " or CPU[,CPU...]:pPROBABILITY[:PART[:BIT]] (above 0 and at most 1, such as 0,1:p0.2)");
    return fault;
}

std::optional<TInjectedFault> InjectedFaultFromEnvironment(const std::vector<int>& usable)
{
    std::optional<TInjectedFault> fault = InjectedFaultFromEnvironment();
    // One usable CPU among those named is enough; an empty `usable` refuses every fault.
    if (fault && std::none_of(usable.begin(), usable.end(), [&fault](int cpu) { return fault->Covers(cpu); }))
        throw Exception("VORNEX_INJECT_FAULT='" + std::string(std::getenv("VORNEX_INJECT_FAULT"))
                        + "' names no CPU this process may use (" + FormatCpuList(usable) + "): it would never strike");
    return fault;
}

} // namespace vornex

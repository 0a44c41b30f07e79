/*
 * Turns the text of a CPU list into sorted, distinct CPU numbers, and such numbers back into
 * compact text with ranges. Parsing splits at commas, checks each item's form and its bound
 * against the configured count, and only then compares the whole list with the CPUs the process
 * may use. Every rejection raises EConvertError quoting the full text, and the formatter also
 * words the lists inside those messages.
 */
#include "burn/CpuList.h"

#include "common/Conversion.h"
#include "common/Exceptions.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <iterator>
#include <numeric>
#include <optional>

namespace vornex {
namespace {

struct TCpuRange {
    int First;
    int Last;
    // The digits as typed, since Last may be capped at INT_MAX and the error must name the number
    // given.
    std::string LastText;
};

std::vector<int> SortedUnique(std::vector<int> cpus)
{
    std::sort(cpus.begin(), cpus.end());
    cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
    return cpus;
}

std::string Quoted(std::string_view text)
{
    return std::string(1, '\'').append(text).append(1, '\'');
}

[[noreturn]] void NotACpuList(std::string_view text, const std::string& reason)
{
    throw EConvertError(Quoted(text) + " is not a valid CPU list: " + reason
                        + " (use all, or CPU numbers and ranges such as 0-3,8,10-11)");
}

std::string CpusNamed(const std::vector<int>& cpus)
{
    return (cpus.size() == 1 ? "CPU " : "CPUs ") + FormatCpuList(cpus);
}

std::vector<int> FirstCpus(int count)
{
    std::vector<int> cpus(static_cast<size_t>(std::max(count, 0)));
    std::iota(cpus.begin(), cpus.end(), 0);
    return cpus;
}

// Digits only; a number too large for an int counts as the largest, which no machine has.
std::optional<int> ParseCpuNumber(std::string_view digits)
{
    // Rejects signs and trailing characters here, because from_chars would take a leading minus
    // and stop quietly at the first non-digit.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int cpu = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), cpu);
    // On overflow from_chars leaves cpu at 0, so returning it unchecked would select CPU 0.
    return error == std::errc::result_out_of_range ? INT_MAX : cpu;
}

TCpuRange ParseItem(std::string_view text, std::string_view piece)
{
    const std::string item = Trim(piece);
    if (item.empty())
        NotACpuList(text, "an item is empty");
    const size_t dash = item.find('-');
    const std::string firstText = item.substr(0, dash);
    // Splits at the first dash only: "1-2-3" leaves "2-3" as the last part and "-3" leaves an
    // empty first part, and both fail the digit check.
    const std::string lastText = dash == std::string::npos ? firstText : item.substr(dash + 1);
    const std::optional<int> first = ParseCpuNumber(firstText);
    const std::optional<int> last = ParseCpuNumber(lastText);
    if (!first || !last)
        NotACpuList(text, Quoted(item) + " is neither a CPU number nor a range such as 0-3");
    if (*first > *last)
        NotACpuList(text, "the range " + Quoted(item) + " runs backwards");
    return {*first, *last, lastText};
}

std::vector<int> ParseItems(std::string_view text, int configuredCount)
{
    std::vector<int> cpus;
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        const TCpuRange range = ParseItem(text, text.substr(start, comma - start));
        // Checked before expanding, so a huge range is never built and ++cpu cannot pass INT_MAX.
        if (range.Last >= configuredCount)
            throw EConvertError(Quoted(text) + " names CPU " + range.LastText + ", but this machine has "
                                + std::to_string(configuredCount) + (configuredCount == 1 ? " CPU (" : " CPUs (")
                                + FormatCpuList(FirstCpus(configuredCount)) + ")");
        for (int cpu = range.First; cpu <= range.Last; ++cpu)
            cpus.push_back(cpu);
        // Tested after the item, so "0," goes round again and fails on its empty last item.
        if (comma == std::string_view::npos)
            return SortedUnique(std::move(cpus));
        start = comma + 1;
    }
}

} // namespace

std::vector<int> ParseCpuList(std::string_view text, const std::vector<int>& allowed, int configuredCount)
{
    std::vector<int> permitted = SortedUnique(allowed);
    if (Trim(text) == "all") {
        if (permitted.empty())
            throw EConvertError(Quoted(text) + " selects no CPU: this process may run on none");
        return permitted;
    }
    if (Trim(text).empty())
        NotACpuList(text, "it names no CPU");
    std::vector<int> cpus = ParseItems(text, configuredCount);
    std::vector<int> outside;
    // set_difference needs both lists sorted, which SortedUnique has seen to for each.
    std::set_difference(cpus.begin(), cpus.end(), permitted.begin(), permitted.end(), std::back_inserter(outside));
    if (!outside.empty())
        throw EConvertError(Quoted(text) + " names " + CpusNamed(outside) + ", outside those this process may run on ("
                            + FormatCpuList(permitted) + ")");
    return cpus;
}

std::string FormatCpuList(const std::vector<int>& cpus)
{
    const std::vector<int> sorted = SortedUnique(cpus);
    std::string text;
    for (size_t i = 0; i < sorted.size();) {
        size_t last = i;
        // Extends the run while the numbers are consecutive: 0, 1, 2, 3, 8, 10, 11 becomes
        // "0-3,8,10-11".
        while (last + 1 < sorted.size() && sorted[last + 1] == sorted[last] + 1)
            ++last;
        if (!text.empty())
            text += ',';
        text += std::to_string(sorted[i]);
        if (last > i)
            text += '-' + std::to_string(sorted[last]);
        i = last + 1;
    }
    return text;
}

} // namespace vornex

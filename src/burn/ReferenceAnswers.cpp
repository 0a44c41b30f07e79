#include "burn/ReferenceAnswers.h"

#include "common/Exceptions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace vornex {
namespace {

// What the recursion returns for n from 0 to 46, the last whose value fits: 1 below 3, then the
// sum of the two before. Computed by the compiler, which refuses a sum that overflows.
constexpr auto FibonacciTable = [] {
    std::array<int32_t, 47> table{};
    for (size_t n = 0; n < table.size(); ++n)
        table[n] = n < 3 ? 1 : table[n - 1] + table[n - 2];
    return table;
}();
static_assert(int64_t{FibonacciTable[45]} + FibonacciTable[46] > std::numeric_limits<int32_t>::max());

constexpr uint64_t WordBase = 1'000'000'000;
constexpr size_t WordDigits = 9;
// Words computed past the digits wanted: the series' truncation errors stay within the last
// of them, and the 18 digits after digit n + 1 show how far the spigot's series lies from a
// digit boundary.
constexpr size_t GuardWords = 3;
constexpr size_t FractionDigits = 18;

// The spigot computes modulo 2^32 and its values stay below 40 × its cells.
constexpr int64_t MaxSpigotCells = (int64_t{1} << 32) / 40;

int64_t SpigotCells(int32_t n)
{
    return int64_t{10} * n / 3;
}

// One word of a long division from the most significant end.
inline uint64_t DivideWord(uint64_t word, uint64_t divisor, uint64_t& carried)
{
    const uint64_t value = carried * WordBase + word;
    carried = value % divisor;
    return value / divisor;
}

// Adds sign × numerator × arctan(1 / x) to `sum` (word 0 the integer part, then base-10^9
// words) by Gregory's series. Two terms a sweep let their divisions overlap; the words gather
// signed quotients and are normalised once at the end.
template <uint64_t X>
void AddArctan(std::vector<int64_t>& sum, uint64_t numerator, int64_t sign)
{
    constexpr uint64_t XSquared = X * X;
    const size_t words = sum.size();
    std::vector<uint64_t> power(words); // numerator / x^(2k + 1)
    uint64_t carried = 0;
    power[0] = DivideWord(numerator, X, carried);
    for (size_t i = 1; i < words; ++i)
        power[i] = DivideWord(0, X, carried);

    size_t first = 0;
    for (uint64_t k = 0;; k += 2) {
        while (first < words && power[first] == 0)
            ++first;
        if (first == words)
            return;
        uint64_t toOdd = 0, toNext = 0, evenTerm = 0, oddTerm = 0;
        for (size_t i = first; i < words; ++i) {
            const uint64_t odd = DivideWord(power[i], XSquared, toOdd);
            const uint64_t plus = DivideWord(power[i], 2 * k + 1, evenTerm);
            const uint64_t minus = DivideWord(odd, 2 * k + 3, oddTerm);
            sum[i] += sign * (static_cast<int64_t>(plus) - static_cast<int64_t>(minus));
            power[i] = DivideWord(odd, XSquared, toNext);
        }
    }
}

void Normalise(std::vector<int64_t>& sum)
{
    const auto base = static_cast<int64_t>(WordBase);
    int64_t carry = 0;
    for (size_t i = sum.size() - 1; i > 0; --i) {
        const int64_t value = sum[i] + carry;
        carry = value / base - (value % base < 0 ? 1 : 0);
        sum[i] = value - carry * base;
    }
    sum[0] += carry;
}

// Pi's digits from the leading 3, truncated; at least `digits` of them and then the guard words.
std::string MachinPiDigits(size_t digits)
{
    std::vector<int64_t> sum(1 + (digits + WordDigits - 2) / WordDigits + GuardWords);
    AddArctan<5>(sum, 16, 1);
    AddArctan<239>(sum, 4, -1);
    Normalise(sum);
    std::string text = std::to_string(sum[0]);
    for (size_t i = 1; i < sum.size(); ++i) {
        const std::string word = std::to_string(sum[i]);
        text.append(WordDigits - word.size(), '0').append(word);
    }
    return text;
}

// Pi minus the spigot's series of L = `cells` terms, times 10^n: the terms left out are
// 2 c_k for k >= L, with c_k = 2^k k!^2 / (2k + 1)! and c_(k+1) / c_k = (k + 1) / (2k + 3).
long double SeriesShortfall(int64_t cells, int32_t n)
{
    long double ratios = 0.0L;
    for (long double k = cells, ratio = 1.0L; ratio > 1e-22L; ++k) {
        ratios += ratio;
        ratio *= (k + 1) / (2 * k + 3);
    }
    int sign;
    const long double logC
        = cells * logl(2.0L) + 2 * lgammal_r(cells + 1.0L, &sign) - lgammal_r(2.0L * cells + 2, &sign);
    return 2 * ratios * expl(logC + n * logl(10.0L));
}

// Subtracts an amount of at most 10 from a decimal number of fixed width.
void SubtractSmall(std::string& digits, int amount)
{
    for (size_t i = digits.size(); amount > 0 && i-- > 0;) {
        const int value = digits[i] - '0' - amount;
        amount = value < 0 ? 1 : 0;
        digits[i] = static_cast<char>('0' + (value + 10) % 10);
    }
}

// The spigot's string for these digits: its initial held 0 first (no carry reaches it, the
// series staying below 4), and the trailing nines it still holds unwritten.
std::string SpigotText(std::string digits)
{
    const size_t held = digits.find_last_not_of('9') + 1; // 0 when all are nines
    std::fill(digits.begin() + static_cast<std::ptrdiff_t>(held), digits.end(), '\0');
    return '0' + digits;
}

// The first n + 1 digits of the spigot's series, from Pi's digits moved down by the series'
// shortfall; refuses rather than guesses when the computation's error reaches a boundary.
std::string SeriesDigits(int32_t n)
{
    const auto count = static_cast<size_t>(n) + 1;
    std::string digits = MachinPiDigits(count + FractionDigits);
    const long double fraction = std::stoull(digits.substr(count, FractionDigits)) / 1e18L;
    digits.resize(count);
    const long double shortfall = SeriesShortfall(SpigotCells(n), n);
    const long double exact = fraction - shortfall;
    const long double whole = floorl(exact);
    const long double tolerance = 1e-17L + 1e-9L * shortfall;
    if (exact - whole < tolerance || whole + 1 - exact < tolerance)
        throw Exception("The reference digits of Pi for n = " + std::to_string(n)
                        + " lie within their error of a digit boundary");
    SubtractSmall(digits, static_cast<int>(-whole));
    return digits;
}

} // namespace

int32_t FibonacciReference(int32_t n)
{
    if (n >= static_cast<int32_t>(FibonacciTable.size()))
        throw EIntOverflow();
    return FibonacciTable[static_cast<size_t>(std::max(n, 0))];
}

bool TPiReference::Accepts(std::string_view result) const
{
    return result == Text || (!LoweredText.empty() && result == LoweredText);
}

TPiReference PiReference(int32_t n)
{
    if (n < 0 || SpigotCells(n) > MaxSpigotCells)
        throw ERangeError();
    if (n == 0)
        return {"0", {}}; // no pass: only the held 0
    std::string digits = SeriesDigits(n);
    const char next = digits.back();
    digits.pop_back();
    TPiReference reference{SpigotText(digits), {}};
    if (next == '0') {
        SubtractSmall(digits, 1);
        reference.LoweredText = SpigotText(digits);
    }
    return reference;
}

} // namespace vornex

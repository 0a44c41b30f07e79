// Built with -fno-builtin: the compiler's own folding or inlining of a math function would burn
// its code instead of the library's.
#include "burn/workloads/LibmWorkload.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <type_traits>

#include "burn/Workloads.h"
#include "burn/workloads/WordsRun.h"
#include "common/Exceptions.h"
#include "common/SeededRandom.h"

namespace vornex {

namespace {

// The x87 extended format as memory holds it.
struct TExtended {
    uint64_t Significand;
    uint16_t SignExponent;
    unsigned char Padding[6];
};
static_assert(sizeof(TExtended) == sizeof(long double) && std::numeric_limits<long double>::digits == 64,
              "long double must be the x87 extended format");

// Arguments of each function: its boundary values at seeded places, the rest drawn at random.
constexpr size_t ArgumentCount = 512;
constexpr size_t FunctionsPerPrecision = 7;

template <class T>
using TLimits = std::numeric_limits<T>;

template <class T>
struct TArgument {
    T First;
    T Second = 0;
};

template <class T>
using TArguments = std::vector<TArgument<T>>;

template <class T>
struct TMathFunction {
    const char* Name;
    T (*Unary)(T);
    T (*Binary)(T, T);
    TArguments<T> (*Arguments)(TSeededRandom& random);
};

template <class T>
constexpr bool IsDouble = std::is_same_v<T, double>;

// The exponents of T's finite values, from the smallest subnormal's to the largest's.
template <class T>
constexpr int LowestExponent = TLimits<T>::min_exponent - TLimits<T>::digits;
template <class T>
constexpr int HighestExponent = TLimits<T>::max_exponent - 1;
template <class T>
constexpr int FractionBits = TLimits<T>::digits - 1;
// exp's arguments stay below 2 to one more than this: a little past where its result overflows
// or becomes zero.
template <class T>
constexpr int ExpArgumentExponent = std::bit_width(static_cast<unsigned>(TLimits<T>::max_exponent)) - 2;

// From 1 to 2, with every fraction bit drawn.
template <class T>
T Significand(TSeededRandom& random)
{
    const auto fraction = static_cast<T>(random.Next() >> (64 - FractionBits<T>));
    return 1 + fraction / static_cast<T>(uint64_t{1} << FractionBits<T>);
}

// Log-uniform: the exponent drawn evenly from low to high.
template <class T>
T Magnitude(TSeededRandom& random, int low, int high)
{
    const uint64_t exponents = static_cast<uint64_t>(high - low) + 1;
    const T significand = Significand<T>(random);
    return std::ldexp(significand, low + static_cast<int>(random.Next() % exponents));
}

template <class T>
T Signed(TSeededRandom& random, T x)
{
    return (random.Next() & 1) != 0 ? -x : x;
}

// ln 2^power: where exp's result crosses a power of 2.
template <class T>
T Ln2Times(int power)
{
    return static_cast<T>(power * std::numbers::ln2_v<long double>);
}

// x and the values up to `steps` representable numbers either side of it.
template <class T>
void AddAround(TArguments<T>& arguments, T x, int steps, T second = 0)
{
    arguments.push_back({x, second});
    T below = x;
    T above = x;
    for (int step = 0; step < steps; ++step) {
        below = std::nextafter(below, -TLimits<T>::infinity());
        above = std::nextafter(above, TLimits<T>::infinity());
        arguments.push_back({below, second});
        arguments.push_back({above, second});
    }
}

// Zeros, subnormals, the smallest normal, the precision's epsilon and the largest value.
template <class T>
void AddBoundaries(TArguments<T>& arguments, bool negativesToo)
{
    using L = TLimits<T>;
    for (const T x : {T{0}, L::denorm_min(), std::nextafter(L::min(), T{0}), L::min(), L::epsilon(), L::max()}) {
        arguments.push_back({x});
        if (negativesToo)
            arguments.push_back({-x});
    }
}

// 1 with one fraction bit set, each bit in turn.
template <class T>
void AddSingleBits(TArguments<T>& arguments, T second = 0)
{
    for (int bit = 1; bit <= FractionBits<T>; ++bit)
        arguments.push_back({1 + std::ldexp(T{1}, -bit), second});
}

// The boundary values at seeded places among values drawn by `draw`.
template <class T>
TArguments<T> Mixed(TSeededRandom& random, TArguments<T> arguments, TArgument<T> (*draw)(TSeededRandom& random))
{
    assert(arguments.size() <= ArgumentCount);
    while (arguments.size() < ArgumentCount)
        arguments.push_back(draw(random));
    for (size_t i = arguments.size() - 1; i > 0; --i)
        std::swap(arguments[i], arguments[random.Next() % (i + 1)]);
    return arguments;
}

template <class T>
TArguments<T> ExpArguments(TSeededRandom& random)
{
    TArguments<T> fixed{{1}, {-1}};
    AddBoundaries(fixed, true);
    // Overflow, the smallest normal result, the smallest subnormal and rounding to zero.
    for (const int power :
         {TLimits<T>::max_exponent, TLimits<T>::min_exponent - 1, LowestExponent<T>, LowestExponent<T> - 1})
        AddAround(fixed, Ln2Times<T>(power), 2);
    AddSingleBits(fixed);
    return Mixed<T>(random, std::move(fixed), [](TSeededRandom& r) {
        return TArgument<T>{Signed(r, Magnitude<T>(r, -TLimits<T>::digits - 8, ExpArgumentExponent<T>))};
    });
}

template <class T>
TArguments<T> LogArguments(TSeededRandom& random)
{
    TArguments<T> fixed{{-0.0}, {-1}, {2}, {std::numbers::e_v<T>}};
    AddBoundaries(fixed, false);
    AddAround(fixed, T{1}, 4);
    AddSingleBits(fixed);
    return Mixed<T>(random, std::move(fixed), [](TSeededRandom& r) {
        // A quarter close to 1, where the result loses the most to cancellation.
        if (r.Next() % 4 == 0)
            return TArgument<T>{1 + Signed(r, Magnitude<T>(r, -TLimits<T>::digits, -2))};
        return TArgument<T>{Magnitude<T>(r, LowestExponent<T>, HighestExponent<T>)};
    });
}

// For sin, cos and tan.
template <class T>
TArguments<T> TrigArguments(TSeededRandom& random)
{
    TArguments<T> fixed{{1}, {-1}, {1e22}};
    AddBoundaries(fixed, true);
    for (const long double multiple :
         {1.0L, 2.0L, 3.0L, 4.0L, 5.0L, 6.0L, 7.0L, 8.0L, 100.0L, 1e6L, 0x1p20L, -1.0L, -3.0L})
        AddAround(fixed, static_cast<T>(multiple * std::numbers::pi_v<long double> / 2), 1);
    // The double closest to a multiple of pi/2 of all: its reduction needs the most bits of pi.
    fixed.push_back({static_cast<T>(0x1.6ac5b262ca1ffp+849L)});
    AddSingleBits(fixed);
    return Mixed<T>(random, std::move(fixed), [](TSeededRandom& r) {
        // Half of them large, through the library's full argument reduction.
        const bool large = (r.Next() & 1) != 0;
        const T x = large ? Magnitude<T>(r, 11, HighestExponent<T>) : Magnitude<T>(r, -TLimits<T>::digits, 10);
        return TArgument<T>{Signed(r, x)};
    });
}

template <class T>
TArguments<T> Atan2Arguments(TSeededRandom& random)
{
    using L = TLimits<T>;
    TArguments<T> fixed;
    for (const T y : {T{0}, -T{0}, T{1}, -T{1}, L::denorm_min(), L::min(), L::max(), -L::max()})
        for (const T x : {T{0}, -T{0}, T{1}, -T{1}, L::denorm_min(), L::max()})
            fixed.push_back({y, x});
    AddSingleBits(fixed, T{1});
    return Mixed<T>(random, std::move(fixed), [](TSeededRandom& r) {
        // Mostly a ratio whose angle is not just 0 or a multiple of pi/2.
        const T x = Signed(r, Magnitude<T>(r, LowestExponent<T> + 64, HighestExponent<T> - 64));
        if (r.Next() % 8 == 0)
            return TArgument<T>{Signed(r, Magnitude<T>(r, LowestExponent<T>, HighestExponent<T>)), x};
        return TArgument<T>{x * Signed(r, Magnitude<T>(r, -60, 60)), x};
    });
}

template <class T>
TArguments<T> PowArguments(TSeededRandom& random)
{
    using L = TLimits<T>;
    const T maxExponent = L::max_exponent;
    TArguments<T> fixed{
        {T{11} / 10, 52},
        {T{11} / 10, 53},
        {2, 10},
        {2, 0.5},
        {4, 0.5},
        {2, -1},
        {2, -1.5},
        {3, 2.5},
        {7, 100.5},
        {3, 40},
        {-3, 41},
        {10, 22},
        {10, 23},
        {-2, 3},
        {-2, 2},
        {-2, 0.5},
        {-8, T{1} / 3},
        {0, -1},
        {-0.0, -3},
        {0, 2},
        {1, L::max()},
        {-1, L::max()},
        {L::max(), 1},
        {L::max(), 0.5},
        {L::denorm_min(), 0.5},
        {L::denorm_min(), -1},
        {0.5, 1 - maxExponent},
        {2, maxExponent},
        {2, std::nextafter(maxExponent, T{0})},
        {2, maxExponent - 1},
        {2, L::min_exponent - 1},
        {2, LowestExponent<T>},
        {2, LowestExponent<T> - 1},
        {10, L::max_exponent10},
        {10, L::max_exponent10 + 1},
        {10, L::min_exponent10},
        {10, L::min_exponent10 - 1},
        {1 + L::epsilon(), std::ldexp(T{1}, FractionBits<T>)},
        {1 - L::epsilon() / 2, std::ldexp(T{1}, FractionBits<T> + 1)},
    };
    // Each close to 1 and raised to the power that makes it close to e.
    for (int bit = 1; bit <= FractionBits<T>; ++bit)
        fixed.push_back({1 + std::ldexp(T{1}, -bit), std::ldexp(T{1}, bit)});
    return Mixed<T>(random, std::move(fixed), [](TSeededRandom& r) {
        T x = Magnitude<T>(r, LowestExponent<T>, HighestExponent<T>);
        // Mostly a result within range, whatever the magnitude of x.
        const int scale = std::max(1, std::abs(std::ilogb(x)));
        T y = Signed(r, Magnitude<T>(r, -20, ExpArgumentExponent<T> + 1)) / static_cast<T>(scale);
        switch (r.Next() % 4) {
        case 0: y = std::round(y); break;
        case 1: y = std::floor(y) + T{0.5}; break;
        case 2:
            x = -x;
            y = std::round(y);
            break;
        default: break;
        }
        return TArgument<T>{x, y};
    });
}

template <class T>
constexpr std::array<TMathFunction<T>, FunctionsPerPrecision> Functions{};

template <>
constexpr std::array<TMathFunction<double>, FunctionsPerPrecision> Functions<double>{{
    {"pow", nullptr, ::pow, PowArguments<double>},
    {"exp", ::exp, nullptr, ExpArguments<double>},
    {"log", ::log, nullptr, LogArguments<double>},
    {"sin", ::sin, nullptr, TrigArguments<double>},
    {"cos", ::cos, nullptr, TrigArguments<double>},
    {"tan", ::tan, nullptr, TrigArguments<double>},
    {"atan2", nullptr, ::atan2, Atan2Arguments<double>},
}};

template <>
constexpr std::array<TMathFunction<long double>, FunctionsPerPrecision> Functions<long double>{{
    {"powl", nullptr, ::powl, PowArguments<long double>},
    {"expl", ::expl, nullptr, ExpArguments<long double>},
    {"logl", ::logl, nullptr, LogArguments<long double>},
    {"sinl", ::sinl, nullptr, TrigArguments<long double>},
    {"cosl", ::cosl, nullptr, TrigArguments<long double>},
    {"tanl", ::tanl, nullptr, TrigArguments<long double>},
    {"atan2l", nullptr, ::atan2l, Atan2Arguments<long double>},
}};

template <class T>
TArguments<T> ArgumentsOf(size_t function, const TSliceInput& input)
{
    TSeededRandom random(input.Seed, input.Slice, IsDouble<T> ? function : FunctionsPerPrecision + function);
    return Functions<T>[function].Arguments(random);
}

// The output: every double function's words, one an argument, then every long double
// function's, two an argument.
template <class T>
constexpr size_t WordsPerArgument = IsDouble<T> ? 1 : 2;
constexpr size_t DoubleWords = FunctionsPerPrecision * ArgumentCount;
constexpr size_t OutputWords = DoubleWords + FunctionsPerPrecision * ArgumentCount * WordsPerArgument<long double>;

template <class T>
std::span<uint64_t> WordsOf(std::span<uint64_t> output, size_t function)
{
    constexpr size_t length = ArgumentCount * WordsPerArgument<T>;
    return output.subspan((IsDouble<T> ? 0 : DoubleWords) + function * length, length);
}

// A few units in the last place away, in the same binade.
inline double Stepped(double x, uint64_t pass)
{
    return std::bit_cast<double>(std::bit_cast<uint64_t>(x) ^ pass);
}

inline long double Stepped(long double x, uint64_t pass)
{
    TExtended bits = std::bit_cast<TExtended>(x);
    bits.Significand ^= pass;
    return std::bit_cast<long double>(bits);
}

// Each pass rotates what the passes before it left, so that a wrong bit in any pass stays.
inline void Absorb(double result, uint64_t* words)
{
    words[0] = std::rotl(words[0], 1) ^ std::bit_cast<uint64_t>(result);
}

inline void Absorb(long double result, uint64_t* words)
{
    const std::array<uint64_t, 2> bits = LongDoubleWords(result);
    words[0] = std::rotl(words[0], 1) ^ bits[0];
    words[1] = std::rotl(words[1], 1) ^ bits[1];
}

template <class T>
void Accumulate(const TMathFunction<T>& function, const TArguments<T>& arguments, std::span<uint64_t> words,
                int32_t passes)
{
    for (int32_t pass = 0; pass < passes; ++pass) {
        uint64_t* word = words.data();
        for (const TArgument<T>& argument : arguments) {
            const T first = Stepped(argument.First, static_cast<uint64_t>(pass));
            Absorb(function.Unary ? function.Unary(first) : function.Binary(first, argument.Second), word);
            word += WordsPerArgument<T>;
        }
    }
}

std::string Text(long double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.21Lg", value);
    return text;
}

struct TKnownAnswer {
    const char* Call;
    long double Computed;
    long double Exact;
};

// The library that every CPU calls must give these exactly, by IEEE 754 and C; one that does not
// would fail every CPU alike and the reference passes would agree with it.
void CheckKnownAnswers()
{
    const TKnownAnswer answers[] = {
        {"pow(2, 10)", ::pow(2.0, 10.0), 1024},
        {"pow(-2, 3)", ::pow(-2.0, 3.0), -8},
        {"pow(7, 0)", ::pow(7.0, 0.0), 1},
        {"exp(0)", ::exp(0.0), 1},
        {"log(1)", ::log(1.0), 0},
        {"sin(0)", ::sin(0.0), 0},
        {"sin(-0)", ::sin(-0.0), -0.0L},
        {"cos(0)", ::cos(0.0), 1},
        {"tan(0)", ::tan(0.0), 0},
        {"atan2(0, 1)", ::atan2(0.0, 1.0), 0},
        {"atan2(-0, 1)", ::atan2(-0.0, 1.0), -0.0L},
        {"powl(2, 10)", ::powl(2.0L, 10.0L), 1024},
        {"powl(-2, 3)", ::powl(-2.0L, 3.0L), -8},
        {"powl(7, 0)", ::powl(7.0L, 0.0L), 1},
        {"expl(0)", ::expl(0.0L), 1},
        {"logl(1)", ::logl(1.0L), 0},
        {"sinl(0)", ::sinl(0.0L), 0},
        {"sinl(-0)", ::sinl(-0.0L), -0.0L},
        {"cosl(0)", ::cosl(0.0L), 1},
        {"tanl(0)", ::tanl(0.0L), 0},
        {"atan2l(0, 1)", ::atan2l(0.0L, 1.0L), 0},
        {"atan2l(-0, 1)", ::atan2l(-0.0L, 1.0L), -0.0L},
    };
    for (const TKnownAnswer& answer : answers)
        if (LongDoubleWords(answer.Computed) != LongDoubleWords(answer.Exact))
            throw Exception("the C math library computes " + std::string(answer.Call) + " as " + Text(answer.Computed)
                            + ", not " + Text(answer.Exact));
    const double ratio = ::pow(1.1, 53.0) / ::pow(1.1, 52.0);
    const long double ratioL = ::powl(1.1L, 53.0L) / ::powl(1.1L, 52.0L);
    if (!(std::fabs(ratio - 1.1) < 1e-14) || !(std::fabs(ratioL - 1.1L) < 1e-17L))
        throw Exception("the C math library computes pow(1.1, 53) / pow(1.1, 52) as " + Text(ratio) + " and powl's as "
                        + Text(ratioL) + ", not 1.1");
}

template <class T>
using TPrecisionArguments = std::array<TArguments<T>, FunctionsPerPrecision>;

class TLibmRun final : public TWordsRun {
public:
    explicit TLibmRun(const TRunContext&) : FOutput(OutputWords)
    {
        CheckKnownAnswers();
        Fill({});
    }

    void Prepare(int32_t) override { std::ranges::fill(FOutput, 0); }
    void Iterate(int32_t n) override
    {
        for (size_t function = 0; function < FunctionsPerPrecision; ++function) {
            Accumulate(Functions<double>[function], FDoubles[function], WordsOf<double>(FOutput, function), n);
            Accumulate(Functions<long double>[function], FLongDoubles[function],
                       WordsOf<long double>(FOutput, function), n);
        }
    }

    // A function and its argument, "pow 17", which the FAIL line gives as "pow=17"; a long double
    // result's two words as "powl.significand 17" and "powl.exponent 17" (sign and exponent).
    std::string PartName(size_t part) const override
    {
        if (part < DoubleWords)
            return std::string(Functions<double>[part / ArgumentCount].Name) + " "
                + std::to_string(part % ArgumentCount);
        const size_t word = part - DoubleWords;
        const size_t argument = word / WordsPerArgument<long double>;
        return std::string(Functions<long double>[argument / ArgumentCount].Name)
            + (word % WordsPerArgument<long double> == 0 ? ".significand " : ".exponent ")
            + std::to_string(argument % ArgumentCount);
    }

protected:
    void Fill(const TSliceInput& input) override
    {
        for (size_t function = 0; function < FunctionsPerPrecision; ++function) {
            FDoubles[function] = ArgumentsOf<double>(function, input);
            FLongDoubles[function] = ArgumentsOf<long double>(function, input);
        }
    }
    std::span<uint64_t> Output() override { return FOutput; }

private:
    TPrecisionArguments<double> FDoubles;
    TPrecisionArguments<long double> FLongDoubles;
    std::vector<uint64_t> FOutput;
};

template <class T>
TLibmArguments Widened(const TArguments<T>& arguments, bool twoArguments)
{
    TLibmArguments widened;
    for (const TArgument<T>& argument : arguments) {
        widened.First.push_back(argument.First);
        if (twoArguments)
            widened.Second.push_back(argument.Second);
    }
    return widened;
}

double Calls(int32_t n, uint64_t /*bufferBytes*/)
{
    return static_cast<double>(2 * FunctionsPerPrecision * ArgumentCount) * n;
}

constexpr const char* NChoices[] = {"8", "16", "32", "64", "128", "256"};

} // namespace

TLibmArguments LibmArguments(std::string_view function, const TSliceInput& input)
{
    for (size_t i = 0; i < FunctionsPerPrecision; ++i) {
        if (function == Functions<double>[i].Name)
            return Widened(ArgumentsOf<double>(i, input), Functions<double>[i].Binary != nullptr);
        if (function == Functions<long double>[i].Name)
            return Widened(ArgumentsOf<long double>(i, input), Functions<long double>[i].Binary != nullptr);
    }
    throw Exception("no math function '" + std::string(function) + "'");
}

std::array<uint64_t, 2> LongDoubleWords(long double value)
{
    const auto bits = std::bit_cast<TExtended>(value);
    return {bits.Significand, bits.SignExponent};
}

// The machine's own C math library as applications call it: pow, exp, log, sin, cos, tan and
// atan2 in double and in long double precision, on seeded arguments over each function's range
// with its boundary values mixed in, each pass a few units in the last place away from the last.
constinit const TWorkload LibmWorkload{
    .Name = "libm",
    .MinN = 1,
    // A pass's step stays within the lowest 31 bits of a significand.
    .MaxN = std::numeric_limits<int32_t>::max(),
    .DefaultN = 32,
    .NMeaning = "passes of 14 functions over 512 arguments each",
    .NChoices = NChoices,
    .FixedTitle = "Math library x 32 passes (in seconds) versus Iterations",
    .TitlePattern = "Math library x %3.0n passes (in seconds) versus Iterations",
    .WorkUnit = "math function calls",
    .Work = Calls,
    .Rate = {"Mcalls/s", 1e6},
    .AnswerSource = TAnswerSource::SeededReferencePasses,
    .AnswerOf = AnswerOfRun<TLibmRun>,
    .StartRun = StartRunOf<TLibmRun>,
};

const TWorkloadRegistration Registration(LibmWorkload, 50);

} // namespace vornex

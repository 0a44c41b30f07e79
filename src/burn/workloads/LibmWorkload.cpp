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
#include "burn/workloads/LibmArgumentDraws.h"
#include "burn/workloads/WordsRun.h"
#include "common/Exceptions.h"
#include "common/SeededRandom.h"

namespace vornex {

namespace {

using namespace libm;

// The x87 extended format as memory holds it.
struct TExtended {
    uint64_t Significand;
    uint16_t SignExponent;
    unsigned char Padding[6];
};
static_assert(sizeof(TExtended) == sizeof(long double) && std::numeric_limits<long double>::digits == 64,
              "long double must be the x87 extended format");

constexpr size_t FunctionsPerPrecision = 7;

template <class T>
struct TMathFunction {
    const char* Name;
    T (*Unary)(T);
    T (*Binary)(T, T);
    TArguments<T> (*Arguments)(TSeededRandom& random);
};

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

/*
 * Checks the libm workload against the math library called directly from here. The kernel's output
 * is a flat list of words: seven double functions with one word per argument, then seven long
 * double functions with two, each word gathering the results of all passes by rotation and XOR.
 * The order of the two function tables is that layout, and the expected output and the flipped-bit
 * places both rest on it. Other tests look at the arguments themselves, the form of a mismatch,
 * and whether stale memory leaks into the output. Long doubles are taken to be the x87 80-bit
 * format.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "SeededBurn.h"
#include "burn/BurnRun.h"
#include "burn/Verification.h"
#include "burn/Workloads.h"
#include "burn/workloads/LibmWorkload.h"
#include "burn/workloads/WordsRun.h"
#include "common/Digest.h"

using namespace vornex;

namespace {

// Arguments per function. The offsets in the flipped-bit test and the block size in DirtyMemory
// are computed from it.
constexpr size_t Arguments = 512;

// The libm workload set up as a burn sets it up.
struct TLibmBurn : TSeededBurn {
    TLibmBurn() : TSeededBurn(RegisteredWorkload("libm")) {}
};

// One signature for all functions; those of one argument ignore the second.
template <class T>
struct TCalled {
    // Also the key LibmArguments is asked with. A final l marks long double, which the fraction
    // bit test reads from the name.
    const char* Name;
    T (*Call)(T first, T second);
};

// Rows stand in output order: pow fills words 0 to 511, exp 512 to 1023, and so on. Moving a row
// changes what ExpectedOutput gives. For atan2 the first argument is y.
const TCalled<double> DoubleFunctions[] = {
    {"pow", [](double x, double y) { return std::pow(x, y); }},
    {"exp", [](double x, double) { return std::exp(x); }},
    {"log", [](double x, double) { return std::log(x); }},
    {"sin", [](double x, double) { return std::sin(x); }},
    {"cos", [](double x, double) { return std::cos(x); }},
    {"tan", [](double x, double) { return std::tan(x); }},
    {"atan2", [](double y, double x) { return std::atan2(y, x); }},
};

// The std overloads choose the long double function by argument type, so both parameters must stay
// long double.
const TCalled<long double> LongDoubleFunctions[] = {
    {"powl", [](long double x, long double y) { return std::pow(x, y); }},
    {"expl", [](long double x, long double) { return std::exp(x); }},
    {"logl", [](long double x, long double) { return std::log(x); }},
    {"sinl", [](long double x, long double) { return std::sin(x); }},
    {"cosl", [](long double x, long double) { return std::cos(x); }},
    {"tanl", [](long double x, long double) { return std::tan(x); }},
    {"atan2l", [](long double y, long double x) { return std::atan2(y, x); }},
};

// A pass's first argument: the slice's with the pass's number in the lowest bits of the
// significand.
double Stepped(double x, uint64_t pass)
{
    // Pass 0 leaves x as it is. Pass 1 turns 1.0 into 1 + 2^-52, the next double.
    return std::bit_cast<double>(std::bit_cast<uint64_t>(x) ^ pass);
}

long double Stepped(long double x, uint64_t pass)
{
    // A long double is wider than any standard integer to cast it to, so the pass goes in byte by
    // byte, lowest first. The first eight bytes are the significand; the sign and exponent behind
    // them stay untouched.
    auto bytes = std::bit_cast<std::array<unsigned char, sizeof(long double)>>(x);
    for (size_t i = 0; i < sizeof(uint64_t); ++i)
        bytes[i] ^= static_cast<unsigned char>(pass >> (8 * i));
    return std::bit_cast<long double>(bytes);
}

std::vector<uint64_t> ResultWords(double result)
{
    return {std::bit_cast<uint64_t>(result)};
}

std::vector<uint64_t> ResultWords(long double result)
{
    const std::array<uint64_t, 2> words = LongDoubleWords(result);
    return {words.begin(), words.end()};
}

// What the kernel must give, by calling each function directly: per argument, the words of every
// pass's result, each pass rotating what the passes before it left by one bit.
template <class T>
void AppendExpected(std::vector<uint64_t>& output, const TCalled<T>& function, const TSliceInput& input, int32_t passes)
{
    // The arguments come from the workload's own generator, so this checks the calls and their
    // accumulation, not the choice of arguments.
    const TLibmArguments arguments = LibmArguments(function.Name, input);
    const size_t first = output.size();
    for (size_t i = 0; i < arguments.First.size(); ++i) {
        // Functions of one argument have no second list, and indexing it would read out of bounds.
        const T second = arguments.Second.empty() ? T{0} : static_cast<T>(arguments.Second[i]);
        for (int32_t pass = 0; pass < passes; ++pass) {
            const T x = Stepped(static_cast<T>(arguments.First[i]), static_cast<uint64_t>(pass));
            const std::vector<uint64_t> words = ResultWords(function.Call(x, second));
            // Grows once per argument, by one word for double and two for long double. The new
            // words are zero, so pass 0 stores its result unchanged.
            if (pass == 0)
                output.resize(output.size() + words.size());
            // Taken after the resize, which may move the storage.
            uint64_t* accumulated = &output[first + i * words.size()];
            // After results a, b and c the word is rotl(rotl(a, 1) ^ b, 1) ^ c. Without the
            // rotation two equal results would cancel to zero and the order of passes would not
            // show.
            for (size_t word = 0; word < words.size(); ++word)
                accumulated[word] = std::rotl(accumulated[word], 1) ^ words[word];
        }
    }
}

std::vector<uint64_t> ExpectedOutput(const TSliceInput& input, int32_t passes)
{
    std::vector<uint64_t> output;
    for (const TCalled<double>& function : DoubleFunctions)
        AppendExpected(output, function, input, passes);
    for (const TCalled<long double>& function : LongDoubleFunctions)
        AppendExpected(output, function, input, passes);
    return output;
}

std::vector<std::string> AllFunctionNames()
{
    std::vector<std::string> names;
    for (const TCalled<double>& function : DoubleFunctions)
        names.emplace_back(function.Name);
    for (const TCalled<long double>& function : LongDoubleFunctions)
        names.emplace_back(function.Name);
    return names;
}

// The output is the library's own results, the same a program calling it gets, and every pass
// reaches it: a pass left out or an argument not stepped would change it.
TEST(LibmWorkload, GivesEachFunctionsResultsOnTheSteppedArgumentsPassAfterPass)
{
    TLibmBurn burn;
    // One pass shows the bare results; three bring in stepping and rotation. Both use the same
    // burn, so nothing of the first output may remain in the second.
    for (const int32_t passes : {1, 3}) {
        const TSliceInput input{5, 11};
        EXPECT_EQ(burn.Output(input, passes), ExpectedOutput(input, passes)) << passes << " passes";
    }
}

struct TBoundary {
    const char* Function;
    long double First;
    // Stays 0 for functions of one argument, where PlaceOf does not compare it.
    long double Second = 0;
};

std::string Text(const TBoundary& boundary)
{
    return std::string(boundary.Function) + "(" + std::to_string(boundary.First) + ", "
        + std::to_string(boundary.Second) + ")";
}

// Where the arguments hold the boundary value, or past the end.
size_t PlaceOf(const TLibmArguments& arguments, const TBoundary& boundary)
{
    // Compares words because == takes -0.0 and 0.0 as equal, and atan2 tells them apart.
    const auto same = [](long double a, long double b) { return LongDoubleWords(a) == LongDoubleWords(b); };
    for (size_t i = 0; i < arguments.First.size(); ++i)
        if (same(arguments.First[i], boundary.First)
            && (arguments.Second.empty() || same(arguments.Second[i], boundary.Second)))
            return i;
    return arguments.First.size();
}

TEST(LibmWorkload, EveryFunctionGetsItsBoundaryValuesAtSeededPlaces)
{
    using D = std::numeric_limits<double>;
    using L = std::numeric_limits<long double>;
    // Values where results overflow, vanish or lose accuracy. 2^1024 is just too large for a
    // double and 2^-1074 is its smallest subnormal; 16384 and -16445 are the same limits for long
    // double. The exp values lie at the ends of its range, near 709.78 and -745.13. The large cos
    // and tan arguments need many digits of pi to reduce. Double literals widen exactly, so 1.1
    // and 1.1L are different values, each meant for its own precision.
    const TBoundary boundaries[] = {
        {"pow", 1.1, 52},
        {"pow", 1.1, 53},
        {"pow", 2, 1024},
        {"pow", 2, -1074},
        {"pow", -2, 3},
        {"powl", 1.1L, 52},
        {"powl", 1.1L, 53},
        {"powl", 2, 16384},
        {"powl", 2, -16445},
        {"exp", 0x1.62e42fefa39efp+9},
        {"exp", -0x1.74910d52d3051p+9},
        {"exp", D::denorm_min()},
        {"exp", -D::min()},
        {"expl", 11356.5234062941439494919310779707648913L},
        {"expl", -11399.4985314888605586757994695011718386L},
        {"log", std::nextafter(1.0, 0.0)},
        {"log", std::nextafter(1.0, 2.0)},
        {"log", D::denorm_min()},
        {"log", D::max()},
        {"logl", std::nextafter(1.0L, 0.0L)},
        {"logl", L::denorm_min()},
        {"sin", std::numbers::pi / 2},
        {"sin", std::nextafter(std::numbers::pi, 0.0)},
        {"cos", 1e22},
        {"tan", std::ldexp(6381956970095103.0, 797)},
        {"sinl", std::numbers::pi_v<long double> / 2},
        {"tanl", std::nextafter(std::numbers::pi_v<long double> / 2, 2.0L)},
        {"atan2", 0, -1},
        {"atan2", -0.0, -0.0},
        {"atan2", D::denorm_min(), D::denorm_min()},
        {"atan2l", L::max(), L::denorm_min()},
    };
    for (const TBoundary& boundary : boundaries) {
        std::set<size_t> places;
        for (int64_t slice = 0; slice < 10; ++slice) {
            // A value that is absent gives the list's size, 512, and fails the next check.
            const size_t place = PlaceOf(LibmArguments(boundary.Function, {3, slice}), boundary);
            EXPECT_LT(place, Arguments) << Text(boundary) << ", slice " << slice;
            places.insert(place);
        }
        // A boundary value must not sit at one fixed index: over ten slices of one seed it has to
        // turn up in at least two places.
        EXPECT_GT(places.size(), 1u) << Text(boundary) << " always at " << *places.begin();
    }
}

// A fault in one bit of a significand's path shows on some argument of every function.
TEST(LibmWorkload, EveryFunctionGetsEachFractionBitAloneAndItsFullShareOfArguments)
{
    for (const std::string& function : AllFunctionNames()) {
        SCOPED_TRACE(function);
        const TLibmArguments arguments = LibmArguments(function, {8, 0});
        ASSERT_EQ(arguments.First.size(), Arguments);
        // The prefixes also take in powl and atan2l.
        const bool twoArguments = function.starts_with("pow") || function.starts_with("atan2");
        EXPECT_EQ(arguments.Second.size(), twoArguments ? Arguments : 0);
        // A double stores 52 fraction bits; an x87 long double has 63 below its explicit integer
        // bit.
        const int fractionBits = function.ends_with('l') ? 63 : 52;
        // Bit 1 looks for 1.5 and bit 52 for 1 + 2^-52. The sum is formed in long double, since in
        // double 2^-63 would be rounded away.
        for (int bit = 1; bit <= fractionBits; ++bit)
            EXPECT_NE(std::ranges::find(arguments.First, 1 + std::ldexp(1.0L, -bit)), arguments.First.end())
                << "1 + 2^-" << bit;
    }
}

TEST(LibmWorkload, AFlippedBitIsToldByItsFunctionArgumentSliceAndMask)
{
    struct TFlip {
        size_t Part;
        int Bit;
        const char* Where;
    };
    // Words before this one belong to the double functions. From here argument i of the k-th long
    // double function, counted from 0, has its significand at 2 * (512 * k + i) and its exponent
    // one word later.
    constexpr size_t LongDoubles = 7 * Arguments;
    TLibmBurn burn;
    const std::vector<uint64_t> sound = burn.Output({9, 17}, 2);
    // 7 * 512 single words and 7 * 512 pairs, 10752 in all.
    ASSERT_EQ(sound.size(), 7 * Arguments * 3);
    const TExpectedAnswer expected = TExpectedAnswer::OfLastIteration(burn.Burn);
    // Part 512 + 17 = 529 is exp's argument 17. sinl is long double function 3, so its argument 5
    // has its exponent at 3584 + 2 * 1541 + 1 = 6667. The last part is the exponent of atan2l's
    // argument 511.
    for (const TFlip flip : {TFlip{0, 0, "pow 0"}, TFlip{Arguments + 17, 26, "exp 17"},
                             TFlip{LongDoubles + 2 * 17, 63, "powl.significand 17"},
                             TFlip{LongDoubles + 2 * (3 * Arguments + 5) + 1, 15, "sinl.exponent 5"},
                             TFlip{sound.size() - 1, 4, "atan2l.exponent 511"}}) {
        // Computes the answer afresh, so each mismatch holds one flipped bit and not those of the
        // rounds before.
        burn.Burn.RunIteration(RegisteredWorkload("libm"), 2);
        burn.Burn.CorruptLastResult(flip.Part, flip.Bit);
        EXPECT_FALSE(expected.Matches(burn.Burn));
        const uint64_t mask = uint64_t{1} << flip.Bit;
        const TMismatch mismatch = expected.Describe(burn.Burn);
        EXPECT_EQ(mismatch.Where, flip.Where);
        EXPECT_EQ(mismatch.Slice, 17);
        EXPECT_EQ(mismatch.Xor, "0x" + HexDigest(mask));
        EXPECT_EQ(mismatch.Expected, "0x" + HexDigest(sound[flip.Part]));
        EXPECT_EQ(mismatch.Actual, "0x" + HexDigest(sound[flip.Part] ^ mask));
    }
}

// The significand with its integer bit, then the sign and the exponent.
TEST(LongDoubleWords, AreTheSignificandThenTheSignAndExponent)
{
    struct TCase {
        long double Value;
        std::array<uint64_t, 2> Words;
    };
    using L = std::numeric_limits<long double>;
    // The exponent is biased by 0x3FFF and the sign is bit 15 above it: -1.5 has significand
    // 0xC000... for binary 1.1 and 0x8000 | 0x3FFF = 0xBFFF. A subnormal has exponent 0 and no
    // integer bit.
    for (const TCase& known :
         {TCase{1.0L, {0x8000'0000'0000'0000, 0x3FFF}}, TCase{-0.0L, {0, 0x8000}}, TCase{L::denorm_min(), {1, 0}},
          TCase{-L::max(), {~uint64_t{0}, 0xFFFE}}, TCase{-1.5L, {0xC000'0000'0000'0000, 0xBFFF}}})
        EXPECT_EQ(LongDoubleWords(known.Value), known.Words) << known.Value;
}

// Fills the stack below the caller, and a block the size of a function's arguments that the next
// allocation of that size may take again: where long doubles are then stored without their padding.
[[gnu::noinline]] void DirtyMemory(unsigned char pattern)
{
    // Volatile keeps the writes to an array nobody reads. The function must not be inlined, so
    // that its frame is released on return and later calls reuse that memory.
    volatile unsigned char stack[1 << 16];
    for (size_t i = 0; i < sizeof stack; ++i)
        stack[i] = pattern;
    auto heap = std::make_unique_for_overwrite<unsigned char[]>(Arguments * 2 * sizeof(long double));
    std::memset(heap.get(), pattern, Arguments * 2 * sizeof(long double));
    // Tells the compiler the block may be read here; otherwise it could drop the memset as dead
    // before the block is freed.
    asm volatile("" : : "r"(heap.get()) : "memory");
}

TEST(LibmWorkload, TheOutputIsTheSameWhateverMemoryHeldBefore)
{
    TLibmBurn burn;
    std::vector<std::vector<uint64_t>> outputs;
    for (const unsigned char pattern : {0x00, 0xFF, 0xA5}) {
        // The input is set first, so the memory is dirtied directly before the iteration, with no
        // other work of the burn in between.
        burn.Burn.SetInput({21, 4});
        DirtyMemory(pattern);
        burn.Burn.RunIteration(RegisteredWorkload("libm"), 2);
        // On x86-64 ten of a long double's sixteen bytes carry its value. If the other six reached
        // the output, the words would follow the pattern and differ between rounds.
        outputs.push_back(RunOf<TWordsRun>(burn.Burn.LastRun()).Answer().Words);
    }
    EXPECT_EQ(outputs[1], outputs[0]) << "after 0xFF";
    EXPECT_EQ(outputs[2], outputs[0]) << "after 0xA5";
}

} // namespace

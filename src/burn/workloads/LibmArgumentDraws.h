#pragma once

// The arguments the math library kernel gives each function: its boundary values at seeded
// places, the rest drawn at random over the function's range.

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <type_traits>
#include <vector>

#include "common/SeededRandom.h"

namespace vornex::libm {

constexpr size_t ArgumentCount = 512;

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

// Exact results, results at the edges of the range and past them, and the classic hard cases.
template <class T>
TArguments<T> PowBoundaries()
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
    return fixed;
}

template <class T>
TArguments<T> PowArguments(TSeededRandom& random)
{
    return Mixed<T>(random, PowBoundaries<T>(), [](TSeededRandom& r) {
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

} // namespace vornex::libm

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Answers the workloads must give, computed without the workloads' own algorithms so that a
// processor that miscomputes both cannot agree with itself.
namespace vornex {

// What the recursive Fibonacci(n) returns (1 for every n below 3), from a table computed at
// build. Raises EIntOverflow at once for the n where the recursion raises it, every n from 47 on.
int32_t FibonacciReference(int32_t n);

// The text a correct CalculatePi(n) leaves: "0", then the first n digits of the spigot's
// truncated series, the trailing nines it still holds left as '\0'. When the digit after the
// n-th is 0, the spigot's final remainder has two representations and which one its cells hold
// decides whether the last digit comes out one lower; Pi's digits cannot tell, so then
// LoweredText holds that second correct text as well.
struct TPiReference {
    std::string Text;
    std::string LoweredText;

    bool Accepts(std::string_view result) const;
    bool operator==(const TPiReference&) const = default;
};

// By Machin's formula on fixed-point words. Raises ERangeError for a negative n and for an n
// whose spigot no longer fits its 32-bit arithmetic (beyond 32,212,254).
TPiReference PiReference(int32_t n);

} // namespace vornex

#include "timedtest/Whetstone.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <numbers>

#include "common/Digest.h"

namespace vornex {

// Every right-hand side is evaluated in 80-bit extended precision and rounded to double
// once, where it is stored into a field.
namespace {

constexpr long double T = 0.499975L;
constexpr long double T1 = 0.50025L;
constexpr long double T2 = 2.0L;

constexpr long double Ext(double value)
{
    return value;
}

// The integer modules wrap around: the arithmetic runs unsigned and converts back.
constexpr uint32_t U(int32_t value)
{
    return static_cast<uint32_t>(value);
}

constexpr int32_t Wrap(uint32_t value)
{
    return static_cast<int32_t>(value);
}

// T2 with its value hidden from the optimizer, which would turn the division by a known 2.0
// into a multiplication by 0.5: the benchmark divides.
inline long double DivisorT2()
{
    long double divisor = T2;
#if defined(__x86_64__) || defined(__i386__)
    asm("" : "+t"(divisor)); // stays on the x87 stack: no instruction added
#else
    asm("" : "+m"(divisor));
#endif
    return divisor;
}

// Apart, so that the compiler cannot fold a sine and a cosine of the same value into one
// sincos call, which does less work than the benchmark.
[[gnu::noinline]] long double Sin(long double value)
{
    return std::sin(value);
}

[[gnu::noinline]] long double Cos(long double value)
{
    return std::cos(value);
}

long double Ln(long double value)
{
    return std::log2(value) * std::numbers::ln2_v<long double>;
}

long double Exp(long double value)
{
    return std::exp2(value * std::numbers::log2e_v<long double>);
}

// Nothing that the compiler knows about the fields survives this statement: it must store
// every field assigned before it and load every field anew after it. It costs no instruction.
inline void Forget()
{
    asm volatile("" ::: "memory");
}

// Several modules repeat the same values pass after pass. Forgetting the fields before the
// first pass and after every pass keeps the compiler from working a pass out ahead, merging
// passes, or dropping the stores that the next module overwrites.
template <class TPass>
void Repeat(int32_t count, TPass pass)
{
    Forget();
    for (int32_t i = 0; i < count; ++i) {
        pass();
        Forget();
    }
}

} // namespace

void TWhetstone::DigestModule(int module, std::initializer_list<double> reals, std::initializer_list<int32_t> integers)
{
    uint64_t digest = DigestBasis;
    for (const double value : reals)
        digest = FoldDigest(digest, std::bit_cast<uint64_t>(value));
    for (const int32_t value : integers)
        digest = FoldDigest(digest, static_cast<uint32_t>(value));
    ModuleDigests[static_cast<size_t>(module)] = digest;
}

uint64_t TWhetstone::ResultDigest() const
{
    uint64_t digest = DigestBasis;
    for (const uint64_t module : ModuleDigests)
        digest = FoldDigest(digest, module);
    return digest;
}

void TWhetstone::Construct()
{
    TTest::Construct();
    Name = "Whetstone";
    Description = "This is a port of Pardalo's Whetstone test.";
    Version = "1.0";
    TestType = ttFPU;
    Authors = "Orrick, Pardalo";
    ReferenceTime = 5.845;
}

void TWhetstone::Reset()
{
    TTest::Reset();
    Runs = 50000;
}

void TWhetstone::BeforeRun()
{
    TTest::BeforeRun();
    const auto times = [this](uint32_t factor) { return Wrap(factor * U(Runs)); };
    N1 = 0;
    N2 = times(12);
    N3 = times(14);
    N4 = times(345);
    N5 = 0;
    N6 = times(210);
    N7 = times(32);
    N8 = times(899);
    N9 = times(616);
    N10 = 0;
    N11 = times(93);
}

// NOLINTBEGIN(bugprone-narrowing-conversions): every store rounds a long double result to double
[[gnu::noinline]] void TWhetstone::PA(std::array<double, 5>& E)
{
    for (int round = 0; round < 6; ++round) {
        E[1] = (Ext(E[1]) + E[2] + E[3] - E[4]) * T;
        E[2] = (Ext(E[1]) + E[2] - E[3] + E[4]) * T;
        E[3] = (Ext(E[1]) - E[2] + E[3] + E[4]) * T;
        E[4] = (-Ext(E[1]) + E[2] + E[3] + E[4]) / DivisorT2();
    }
}

[[gnu::noinline]] void TWhetstone::P0()
{
    E1[J] = E1[K];
    E1[K] = E1[L];
    E1[L] = E1[J];
}

[[gnu::noinline]] void TWhetstone::P3(double x, double y, double& z)
{
    x = (Ext(x) + y) * T;
    y = (Ext(x) + y) * T;
    z = (Ext(x) + y) / DivisorT2();
}

void TWhetstone::Module1()
{
    X1 = 1.0;
    X2 = -1.0;
    X3 = -1.0;
    X4 = -1.0;
    Repeat(N1, [this] {
        X1 = (Ext(X1) + X2 + X3 - X4) * T;
        X2 = (Ext(X1) + X2 - X3 + X4) * T;
        X3 = (Ext(X1) - X2 + X3 + X4) * T;
        X4 = (-Ext(X1) + X2 + X3 + X4) * T;
    });
}

void TWhetstone::Module2()
{
    E1[1] = 1.0;
    E1[2] = -1.0;
    E1[3] = -1.0;
    E1[4] = -1.0;
    Repeat(N2, [this] {
        E1[1] = (Ext(E1[1]) + E1[2] + E1[3] - E1[4]) * T;
        E1[2] = (Ext(E1[1]) + E1[2] - E1[3] + E1[4]) * T;
        E1[3] = (Ext(E1[1]) - E1[2] + E1[3] + E1[4]) * T;
        E1[4] = (-Ext(E1[1]) + E1[2] + E1[3] + E1[4]) * T;
    });
}

void TWhetstone::Module4()
{
    J = 1;
    // Each statement stores J and the next loads it; the three would otherwise fold into one.
    Repeat(N4, [this] {
        if (J == 1)
            J = 2;
        else
            J = 3;
        Forget();
        if (J > 2)
            J = 0;
        else
            J = 1;
        Forget();
        if (J < 1)
            J = 1;
        else
            J = 0;
    });
}

void TWhetstone::Module6()
{
    J = 1;
    K = 2;
    L = 3;
    Repeat(N6, [this] {
        J = Wrap(U(J) * (U(K) - U(J)) * (U(L) - U(K)));
        K = Wrap(U(L) * U(K) - (U(L) - U(J)) * U(K));
        L = Wrap((U(L) - U(K)) * (U(K) + U(J)));
        // From the starting values L and K stay 3 and 2 in every pass.
        assert(L >= 2 && L <= 5 && K >= 2 && K <= 5);
        E1[L - 1] = Wrap(U(J) + U(K) + U(L));
        E1[K - 1] = Wrap(U(J) * U(K) * U(L));
    });
}

void TWhetstone::Module7()
{
    X = 0.5;
    Y = 0.5;
    Repeat(N7, [this] {
        double D = Cos(Ext(X) + Y) + Cos(Ext(X) - Y) - 1.0L;
        X = std::atan(Sin(X) * 2.0L * Cos(X) / D) * T;
        D = Cos(Ext(X) + Y) + Cos(Ext(X) - Y) - 1.0L;
        Y = std::atan(Sin(Y) * 2.0L * Cos(Y) / D) * T;
    });
}

void TWhetstone::Module8()
{
    X = 1.0;
    Y = 1.0;
    Z = 1.0;
    Repeat(N8, [this] { P3(X, Y, Z); });
}

void TWhetstone::Module10()
{
    J = 2;
    K = 3;
    // The four statements amount to swapping J and K, which the compiler would do instead.
    Repeat(N10, [this] {
        J = Wrap(U(J) + U(K));
        Forget();
        K = Wrap(U(J) + U(K));
        Forget();
        J = Wrap(U(K) - U(J));
        Forget();
        K = Wrap(U(K) - U(J) - U(J));
    });
}

void TWhetstone::Module11()
{
    X = 0.75;
    Repeat(N11, [this] { X = std::sqrt(Exp(Ln(X) / T1)); });
}
// NOLINTEND(bugprone-narrowing-conversions)

void TWhetstone::Execute()
{
    Module1();
    DigestModule(1, {X1, X2, X3, X4}, {});
    Module2();
    DigestModule(2, {E1[1], E1[2], E1[3], E1[4]}, {});
    Repeat(N3, [this] { PA(E1); });
    DigestModule(3, {E1[1], E1[2], E1[3], E1[4]}, {});
    Module4();
    DigestModule(4, {}, {J});
    Module6();
    DigestModule(6, {E1[1], E1[2], E1[3], E1[4]}, {J, K, L});
    Module7();
    DigestModule(7, {X, Y}, {});
    Module8();
    DigestModule(8, {X, Y, Z}, {});
    J = 1;
    K = 2;
    L = 3;
    E1[1] = 1.0;
    E1[2] = 2.0;
    E1[3] = 3.0;
    Repeat(N9, [this] { P0(); });
    DigestModule(9, {E1[1], E1[2], E1[3], E1[4]}, {J, K, L});
    Module10();
    DigestModule(10, {}, {J, K});
    Module11();
    DigestModule(11, {X}, {});
}

} // namespace vornex

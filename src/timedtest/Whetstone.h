#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "timedtest/uTALMO_TTest.h"

namespace vornex {

// The Whetstone floating-point benchmark: one Execute runs every module with the published
// loop counts times Runs. Its product is the time it takes, so every pass does all its work.
class TWhetstone : public TTest {
public:
    using TTest::TTest;

    void Reset() override;
    void BeforeRun() override;
    void Execute() override;

    // Slot 0 is unused, so that the indexes read 1 to 4 as in the benchmark.
    std::array<double, 5> E1{};
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;
    double X1 = 0.0;
    double X2 = 0.0;
    double X3 = 0.0;
    double X4 = 0.0;
    int32_t J = 0;
    int32_t K = 0;
    int32_t L = 0;
    int32_t N1 = 0;
    int32_t N2 = 0;
    int32_t N3 = 0;
    int32_t N4 = 0;
    int32_t N5 = 0;
    int32_t N6 = 0;
    int32_t N7 = 0;
    int32_t N8 = 0;
    int32_t N9 = 0;
    int32_t N10 = 0;
    int32_t N11 = 0;
    int32_t Runs = 0;

    // What each module left in its variables at its end in the last Execute, folded into 64
    // bits, indexed by module number (1 to 11; 3 is the PA loop, 9 the P0 loop, 0 and 5 stay
    // 0). Later modules overwrite what earlier ones computed, so a miscomputed sine would
    // never show in the end state alone.
    std::array<uint64_t, 12> ModuleDigests{};
    // All module digests folded into one.
    uint64_t ResultDigest() const;

protected:
    void Construct() override;

private:
    void Module1();
    void Module2();
    void Module4();
    void Module6();
    void Module7();
    void Module8();
    void Module10();
    void Module11();

    void DigestModule(int module, std::initializer_list<double> reals, std::initializer_list<int32_t> integers);
    static void PA(std::array<double, 5>& E);
    void P0();
    static void P3(double x, double y, double& z);
};

} // namespace vornex

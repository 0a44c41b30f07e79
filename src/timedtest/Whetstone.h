#pragma once

#include <array>
#include <cstdint>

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

    static void PA(std::array<double, 5>& E);
    void P0();
    static void P3(double x, double y, double& z);
};

} // namespace vornex

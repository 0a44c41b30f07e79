/*
 * Runs a timed test and keeps its statistics. Run opens a status window, times one Execute on the
 * caller's stopwatch, folds the elapsed seconds into the run count, total, largest and smallest,
 * and then closes the window, on failure too. Score compares the reference time with the smallest
 * time, so it reflects the best run since the last Reset. The window comes from the installed
 * factory or, without one, prints its lines to standard output.
 */
#include "timedtest/uTALMO_TTest.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "common/NumberFormat.h"
#include "platform/FpuState.h"
#include "platform/Process.h"

namespace vornex {

namespace {

// Indexed by the numeric value of TTestType, so the order here must follow the enumerators.
const char* const TestTypeTexts[]
    = {"CPU", "FPU", "3d-Graphics", "2d-Graphics", "Disk", "Memory", "System", "SSE", "SSE2", "3dNow!", "Threads"};

class TConsoleStatus final : public TStatusWindow {
public:
    void Show() override {}
    void ClearLines() override {}
    void AddLine(const std::string& S) override
    {
        std::fwrite(S.data(), 1, S.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
};

TStatusWindowFactory StatusWindowFactory = nullptr;

std::unique_ptr<TStatusWindow> CreateStatusWindow()
{
    if (StatusWindowFactory)
        return StatusWindowFactory();
    return std::make_unique<TConsoleStatus>();
}

// The counter only grows; past the signed 32-bit range it wraps instead of being undefined.
int32_t NextRunNumber(int32_t runCount)
{
    return static_cast<int32_t>(static_cast<uint32_t>(runCount) + 1u);
}

// Ties to even in the default rounding mode, which ResetFPU sets; anything that does not
// fit becomes the most negative value, as the processor's own conversion gives.
int64_t RoundToInt64(long double value)
{
    const long double rounded = std::nearbyint(value);
    // The negated test also catches NaN, for which both comparisons are false. The upper bound is
    // exclusive because 2^63 itself does not fit.
    if (!(rounded >= -0x1p63L && rounded < 0x1p63L))
        return INT64_MIN;
    return static_cast<int64_t>(rounded);
}

} // namespace

const char* TestTypeText(TTestType testType)
{
    if (testType < std::size(TestTypeTexts))
        return TestTypeTexts[testType];
    return "Unknown";
}

void SetStatusWindowFactory(TStatusWindowFactory factory)
{
    StatusWindowFactory = factory;
}

void TTest::Construct()
{
    Reset();
    ShowStatus = true;
    StatusPause = 3;
    ResetFPU();
}

void TTest::ResetFPU()
{
    SetDefaultFpuState();
}

std::string TTest::GetName()
{
    return Name;
}

std::string TTest::GetDescription()
{
    return Description;
}

double TTest::GetResult()
{
    return ResultValue;
}

void TTest::Run()
{
    // Checked before BeforeRun, so a refused run opens no window and changes no statistics.
    if (!StopWatch)
        throw Exception(Name + ": You need to give me a StopWatch before I can run!");
    try {
        BeforeRun();
        StopWatch->Start();
        Execute();
        StopWatch->Stop();
        // Reached only when Execute and Stop return normally, so a failed run leaves the count and
        // times as they were.
        RecordTime(StopWatch->ElapsedSeconds());
    } catch (...) {
        AfterRun();
        throw;
    }
    AfterRun();
}

void TTest::RecordTime(long double elapsed)
{
    RunCount = NextRunNumber(RunCount);
    LastTime = static_cast<double>(elapsed);
    TotalTime = static_cast<double>(static_cast<long double>(TotalTime) + LastTime);
    if (LastTime > MaxTime)
        MaxTime = LastTime;
    if (LastTime < MinTime)
        MinTime = LastTime;
}

void TTest::Reset()
{
    TotalTime = 0.0;
    MaxTime = 0.0;
    // Far above a real time, so the first recorded run becomes the minimum. RunCount is not
    // cleared, and run numbers continue across a Reset.
    MinTime = 1e100;
    LastTime = 0.0;
    ResultValue = 0.0;
}

void TTest::BeforeRun()
{
    if (ShowStatus)
        OpenStatusWindow(StatusPause);
}

void TTest::Execute() {}

void TTest::AfterRun()
{
    // Taken out of the field first, so the window is freed even if writing to it fails.
    const std::unique_ptr<TStatusWindow> window = std::move(StatusWindow);
    if (ShowStatus && window) {
        window->AddLine("TEST COMPLETE");
        window->AddLine(FormatN("Score: %6.0n", Score()));
        Sleep(StatusPause);
    }
}

int32_t TTest::Score() const
{
    const long double quotient = static_cast<long double>(ReferenceTime) / MinTime * 1000.0L;
    // With a reference of 2 s and a best time of 0.5 s the score is 2 / 0.5 * 1000 = 4000. The
    // unsigned cast keeps the low 32 bits; INT64_MIN, which stands for infinity or NaN, therefore
    // becomes 0.
    return static_cast<int32_t>(static_cast<uint32_t>(RoundToInt64(quotient)));
}

void TTest::OpenStatusWindow(int32_t pause)
{
    StatusWindow = CreateStatusWindow();
    StatusWindow->Show();
    StatusWindow->ClearLines();
    StatusWindow->AddLine("Test name: " + Name);
    StatusWindow->AddLine("Test description: " + GetDescription());
    StatusWindow->AddLine("Test version: " + Version);
    StatusWindow->AddLine("Test authors: " + Authors);
    StatusWindow->AddLine(std::string("Test type: ") + TestTypeText(TestType));
    // RecordTime raises RunCount only after the run, so the number about to be used is worked out
    // here.
    StatusWindow->AddLine("Run #: " + std::to_string(NextRunNumber(RunCount)));
    Sleep(pause);
}

} // namespace vornex

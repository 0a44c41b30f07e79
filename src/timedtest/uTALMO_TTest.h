#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "timing/TALMO_Common.h"

namespace vornex {

enum TTestType : uint8_t {
    ttCPU = 0,
    ttFPU = 1,
    tt3dGraphics = 2,
    tt2dGraphics = 3,
    ttDisk = 4,
    ttMemory = 5,
    ttSystem = 6,
    ttSSE = 7,
    ttSSE2 = 8,
    tt3dNow = 9,
    ttThreads = 10,
};

// "Unknown" for every value past the named kinds.
const char* TestTypeText(TTestType testType);

// Where a running test reports. The core knows no widgets: the window module installs a
// factory for its on-screen window, and without one the lines go to standard output.
class TStatusWindow {
public:
    virtual ~TStatusWindow() = default;
    virtual void Show() = 0;
    virtual void AddLine(const std::string& S) = 0;
    virtual void ClearLines() = 0;
};

using TStatusWindowFactory = std::unique_ptr<TStatusWindow> (*)();

// nullptr goes back to standard output.
void SetStatusWindowFactory(TStatusWindowFactory factory);

// A timed test: Run times one Execute on the caller's stopwatch and keeps statistics over
// all runs. Build one with TTest::Create<T>(): construction calls Reset through the
// virtual slot, which a C++ constructor cannot do for a descendant.
class TTest {
protected:
    // Only Create can make one, so no test exists without its construction steps.
    class TCreateKey {
        friend class TTest;
        TCreateKey() {}
    };

public:
    template <class T>
    static std::unique_ptr<T> Create()
    {
        static_assert(std::is_base_of_v<TTest, T>);
        std::unique_ptr<T> test(new T(TCreateKey()));
        static_cast<TTest&>(*test).Construct();
        return test;
    }

    explicit TTest(TCreateKey) {}
    TTest(const TTest&) = delete;
    TTest& operator=(const TTest&) = delete;

    virtual std::string GetName();
    virtual std::string GetDescription();
    virtual double GetResult();
    virtual void Run();
    virtual void Reset();
    virtual void BeforeRun();
    virtual void Execute();
    virtual void AfterRun();

    virtual ~TTest() = default;

    int32_t Score() const;
    void OpenStatusWindow(int32_t pause);

    int32_t RunCount = 0;
    double TotalTime = 0.0;
    double MaxTime = 0.0;
    double MinTime = 0.0;
    double LastTime = 0.0;
    double ReferenceTime = 0.0;
    TStopWatch* StopWatch = nullptr;
    std::string Name;
    std::string Description;
    std::string Version;
    TTestType TestType = ttCPU;
    std::string Authors;
    std::unique_ptr<TStatusWindow> StatusWindow;
    bool ShowStatus = false;
    int32_t StatusPause = 0;
    double ResultValue = 0.0;

protected:
    // The construction proper, run by Create on the complete object. A descendant extends
    // it with its descriptive values, calling the inherited one first.
    virtual void Construct();

    static void ResetFPU();

private:
    void RecordTime(long double elapsed);
};

} // namespace vornex

#pragma once

#include <cstdint>
#include <deque>
#include <stdexcept>

#include "platform/Clocks.h"

namespace vornex {

// Clocks whose readings a test scripts. A reading with nothing scripted is a test error.
class TFakeClocks : public TPlatformClocks {
public:
    bool HasCounter = true;
    int64_t Frequency = 1000;
    std::deque<int64_t> Counter;
    std::deque<uint32_t> Ticks;
    std::deque<int64_t> Tsc;
    std::deque<int64_t> Wall;
    int Raised = 0;
    int Restored = 0;

    bool QueryPerformanceFrequency(int64_t& frequency) override
    {
        frequency = HasCounter ? Frequency : 0;
        return HasCounter;
    }
    int64_t QueryPerformanceCounter() override { return Next(Counter); }
    uint32_t GetTickCount() override { return Next(Ticks); }
    int64_t ReadTimeStampCounter() override { return Next(Tsc); }
    int64_t NowMilliseconds() override { return Next(Wall); }
    void RaisePriority() override { ++Raised; }
    void RestorePriority() override { ++Restored; }

private:
    template <class T> static T Next(std::deque<T>& readings)
    {
        if (readings.empty())
            throw std::logic_error("unscripted clock reading");
        T value = readings.front();
        readings.pop_front();
        return value;
    }
};

} // namespace vornex

/*
 * Replaces the platform's clocks with queues that a test fills before the code under test reads
 * them. Each reading takes the front of its own queue, while the names of calls to all clocks go
 * into one list, so a test can check their order across clocks as well as their values.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Clocks.h"

namespace vornex {

// Clocks whose readings a test scripts, recording every call in order. A reading with
// nothing scripted is a test error.
class TFakeClocks : public TPlatformClocks {
public:
    bool HasCounter = true;
    // Ticks per second: at 1000, a counter difference of 5845 is 5.845 s.
    int64_t Frequency = 1000;
    std::deque<int64_t> Counter;
    std::deque<uint32_t> Ticks;
    std::deque<int64_t> Tsc;
    std::deque<int64_t> Wall;
    std::deque<int64_t> Monotonic;
    std::vector<std::string> Calls;

    bool QueryPerformanceFrequency(int64_t& frequency) override
    {
        Calls.push_back("frequency");
        // Without a counter, the frequency is set to 0 as well as false being returned.
        frequency = HasCounter ? Frequency : 0;
        return HasCounter;
    }
    int64_t QueryPerformanceCounter() override { return Next(Counter, "counter"); }
    uint32_t GetTickCount() override { return Next(Ticks, "ticks"); }
    int64_t ReadTimeStampCounter() override { return Next(Tsc, "tsc"); }
    int64_t NowMilliseconds() override { return Next(Wall, "wall"); }
    int64_t MonotonicNanoseconds() override { return Next(Monotonic, "monotonic"); }
    void RaisePriority() override { Calls.push_back("raise"); }
    void RestorePriority() override { Calls.push_back("restore"); }

    size_t Count(const std::string& call) const { return std::count(Calls.begin(), Calls.end(), call); }

private:
    template <class T>
    T Next(std::deque<T>& readings, const char* call)
    {
        // Recorded before the check, so a call that throws is listed too.
        Calls.push_back(call);
        if (readings.empty())
            throw std::logic_error(std::string("unscripted clock reading: ") + call);
        // Copied first, since pop_front destroys the element.
        T value = readings.front();
        readings.pop_front();
        return value;
    }
};

} // namespace vornex

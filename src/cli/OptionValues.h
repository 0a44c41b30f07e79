#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "burn/Workload.h"

namespace vornex {

// The values of the options, each read from its text or refused with EUsage in the words the
// user is shown.

// An integer as the window reads one, from the trimmed text.
int32_t IntegerOf(const std::string& text);
int32_t IterationsOf(const std::string& text);
const TWorkload* WorkloadOf(const std::string& text);
std::string ChartFileOf(const std::string& text);
// A CPU list such as 0-3,8 or 'all', of the CPUs this process may use.
std::vector<int> CpusOf(const std::string& text);
int OneCpuOf(const std::string& text);
// A duration from 0.001s: 90s, 30m, 12h, 2d, or bare seconds.
double SecondsOf(const std::string& text);
std::string PromFileOf(const std::string& text);
double PercentOf(const std::string& text);
double SlowPctOf(const std::string& text);
double RateOf(const std::string& text);
uint64_t SeedOf(const std::string& text);
int64_t SliceOf(const std::string& text);
int RetestsOf(const std::string& text);
// --retest's count as the number of runs 'replay' makes.
int ReplayRunsOf(int retests);

} // namespace vornex

#include "cli/OptionValues.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "burn/CpuList.h"
#include "burn/Engine.h"
#include "burn/Retest.h"
#include "burn/SensorSampler.h"
#include "burn/Workloads.h"
#include "cli/ChartOutput.h"
#include "cli/CliOptions.h"
#include "common/Conversion.h"
#include "common/Duration.h"
#include "platform/Cpus.h"
#include "report/ImageFormat.h"

namespace vornex {

namespace {

// The number the whole trimmed text is; none for any other text.
template <class T>
std::optional<T> NumberOf(const std::string& text)
{
    const std::string trimmed = Trim(text);
    T value{};
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size())
        return std::nullopt;
    return value;
}

// Anything shorter is a slip of the unit: turns that short would hand the CPUs over faster than the
// scheduler switches threads.
constexpr double ShortestTime = 0.001;

} // namespace

// The window converts the trimmed text and shows that text in its message; a number too large
// for it is called so.
int32_t IntegerOf(const std::string& text)
{
    const std::string trimmed = Trim(text);
    try {
        return StrToInt(trimmed);
    } catch (const EConvertError& error) {
        if (IsIntegerText(trimmed))
            throw EUsage("'" + trimmed + "' is too " + (trimmed.starts_with('-') ? "small" : "large")
                         + " a number (whole numbers go from -2147483648 to 2147483647)");
        throw EUsage(error.Message());
    }
}

// The window's gauge refuses a negative count as its maximum.
int32_t IterationsOf(const std::string& text)
{
    const int32_t count = IntegerOf(text);
    if (count < 0)
        throw EUsage("Value must be between 1 and 2147483647");
    return count;
}

const TWorkload* WorkloadOf(const std::string& text)
{
    if (const TWorkload* workload = WorkloadNamed(text))
        return workload;
    throw EUsage("unknown workload '" + text + "' (choose " + WorkloadNameList() + ")");
}

std::string ChartFileOf(const std::string& text)
{
    if (!ChartsSupported())
        throw EUsage("this vornex-cli was built without chart support");
    if (!ChartImageFormat(text))
        throw EUsage("chart file '" + text + "' must end in .bmp or .png");
    return text;
}

std::vector<int> CpusOf(const std::string& text)
{
    try {
        return ParseCpuList(text, AllowedCpus(), ConfiguredCpuCount());
    } catch (const EConvertError& error) {
        throw EUsage(error.Message());
    }
}

int OneCpuOf(const std::string& text)
{
    const std::vector<int> cpus = CpusOf(text);
    if (cpus.size() != 1)
        throw EUsage("--cpu takes one CPU, not '" + Trim(text) + "'");
    return cpus.front();
}

double SecondsOf(const std::string& text)
{
    double seconds = 0.0;
    try {
        seconds = ParseDuration(text);
    } catch (const EConvertError& error) {
        throw EUsage(error.Message());
    }
    if (seconds < ShortestTime)
        throw EUsage("'" + Trim(text) + "' is too short a duration (the shortest is 0.001s)");
    return seconds;
}

// The textfile collector reads only files named so; any other name would never be scraped.
std::string PromFileOf(const std::string& text)
{
    if (!text.ends_with(".prom"))
        throw EUsage("metrics file '" + text + "' must end in .prom, the only files the node exporter reads");
    return text;
}

double PercentOf(const std::string& text)
{
    const std::optional<double> value = NumberOf<double>(text);
    if (!value || !(*value >= 0.0) || *value > 100.0)
        throw EUsage("'" + text + "' is not a percentage from 0 to 100");
    return *value;
}

// How far a CPU may lag its peers: any amount above none, also several times their time.
double SlowPctOf(const std::string& text)
{
    const std::optional<double> value = NumberOf<double>(text);
    if (!value || !(*value > 0.0) || !std::isfinite(*value))
        throw EUsage("'" + text + "' is not a percentage above 0");
    return *value;
}

// Faster, and reading the sensors would keep the sampler's thread busy beside the workers; slower,
// and an iteration waits minutes for its sensors.
double RateOf(const std::string& text)
{
    const std::optional<double> value = NumberOf<double>(text);
    if (!value || !(*value >= MinSampleRate) || *value > MaxSampleRate)
        throw EUsage("'" + text + "' is not a sample rate from 0.01 to 100 a second");
    return *value;
}

uint64_t SeedOf(const std::string& text)
{
    const std::optional<uint64_t> seed = NumberOf<uint64_t>(text);
    if (!seed || *seed > MaxSeed)
        throw EUsage("'" + text + "' is not a seed from 0 to " + std::to_string(MaxSeed));
    return *seed;
}

int64_t SliceOf(const std::string& text)
{
    const std::optional<int64_t> slice = NumberOf<int64_t>(text);
    if (!slice || *slice < 0)
        throw EUsage("'" + text + "' is not a slice (a whole number from 0)");
    return *slice;
}

int RetestsOf(const std::string& text)
{
    const int32_t count = IntegerOf(text);
    if (count < 0 || count > MaxRetests)
        throw EUsage("--retest " + Trim(text) + " is out of range: 0 (no retest) to " + std::to_string(MaxRetests));
    return count;
}

// A replay that made no run would say nothing.
int ReplayRunsOf(int retests)
{
    if (retests == 0)
        throw EUsage("--retest 0 makes no run: 'replay' makes 1 to " + std::to_string(MaxRetests));
    return retests;
}

} // namespace vornex

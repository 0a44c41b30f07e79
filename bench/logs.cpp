#include <benchmark/benchmark.h>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "burn/Workloads.h"
#include "cli/CliMain.h"
#include "platform/Cpus.h"
#include "platform/Files.h"
#include "report/EventLog.h"
#include "report/EventLogReader.h"
#include "report/LogLines.h"

using namespace vornex;

// 'report''s reading rate against a bare read of the same file's lines, on a log of the lines per
// second and on one of the lines per iteration that logs held before; and how many bytes a real
// run's log takes per CPU and second.
namespace {

namespace fs = std::filesystem;

constexpr int64_t HourSeconds = 3600;
constexpr int64_t IterationsPerSecond = 2000;
constexpr int64_t IterationLines = 400'000;

fs::path BenchDir()
{
    static const fs::path dir = [] {
        fs::path path = fs::temp_directory_path() / ("vornex-bench-logs-" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return dir;
}

TEngineResult TwoCpuRun()
{
    TEngineResult result;
    result.Settings.Workload = WorkloadNamed("fibonacci");
    result.Settings.N = 25;
    result.Settings.DurationSeconds = static_cast<double>(HourSeconds);
    result.Settings.Cpus = {0, 1};
    result.Cpus = {{0, 0, 0}, {1, 1, 0}};
    return result;
}

// Times around 300 us, a few percent apart, and now and then one preempted: some hundred
// buckets a second, as a busy machine gives.
double NextTime(std::mt19937_64& random)
{
    std::lognormal_distribution<double> spread(std::log(300e-6), 0.03);
    const double time = spread(random);
    return random() % 1000 == 0 ? time * 20.0 : time;
}

std::string WriteLog(const std::string& name, bool perIteration)
{
    const std::string file = (BenchDir() / name).string();
    fs::remove(file);
    std::mt19937_64 random(42);
    const TEngineResult run = TwoCpuRun();
    TEventLog log(file);
    log.Start(run, CurrentMachine());
    const TIterationSensors sensors{3600.0, 61.0, 48.5, false};
    if (perIteration)
        for (int64_t k = 0; k < IterationLines; ++k) {
            const double time = NextTime(random);
            log.Iteration(static_cast<int>(k % 2), k / 2, TIterationRecord(k * 300'000, time, time, false), sensors);
        }
    else
        for (int64_t second = 0; second < HourSeconds; ++second)
            for (const int cpu : {0, 1}) {
                TTimeSummary times;
                for (int64_t k = 0; k < IterationsPerSecond; ++k) {
                    const double time = NextTime(random);
                    times.Add(time, time);
                }
                log.Second(cpu, {second, second * IterationsPerSecond + 1, times, 0, sensors});
            }
    log.End(run, Summarise(run));
    return file;
}

const std::string& LogOf(bool perIteration)
{
    static const std::string seconds = WriteLog("hour-of-seconds.log", false);
    static const std::string iterations = WriteLog("iterations.log", true);
    return perIteration ? iterations : seconds;
}

void SetRate(benchmark::State& state, const std::string& file)
{
    const auto bytes = static_cast<double>(fs::file_size(file));
    state.counters["MB_per_s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB"] = bytes / 1e6;
}

// Argument: the log of lines per iteration (1) or per second (0).
void BM_BareLines(benchmark::State& state)
{
    const std::string& file = LogOf(state.range(0) != 0);
    for (auto _ : state) {
        TReadFile read(file);
        TLineSource lines(read, file, UINT64_MAX);
        size_t count = 0;
        for (std::string line; lines.Next(line);)
            count += line.size();
        benchmark::DoNotOptimize(count);
    }
    SetRate(state, file);
}
BENCHMARK(BM_BareLines)->Arg(0)->Arg(1)->ArgName("per_iteration")->Unit(benchmark::kMillisecond);

void BM_Report(benchmark::State& state)
{
    const std::string& file = LogOf(state.range(0) != 0);
    for (auto _ : state) {
        const TEventLogContents log = ReadEventLog(file);
        benchmark::DoNotOptimize(Summarise(log.Last).Verdict);
    }
    SetRate(state, file);
}
BENCHMARK(BM_Report)->Arg(0)->Arg(1)->ArgName("per_iteration")->Unit(benchmark::kMillisecond);

// The lines per second of a real run of every CPU, two seconds of iterations of about a
// microsecond, in bytes per CPU and second; the whole log beside them, its start and end lines
// included.
void BM_LogBytesPerCpuSecond(benchmark::State& state)
{
    const std::string file = (BenchDir() / "real.log").string();
    std::FILE* out = std::fopen("/dev/null", "w");
    const auto cpuSeconds = 2.0 * static_cast<double>(AllowedCpus().size());
    for (auto _ : state) {
        fs::remove(file);
        const std::vector<std::string> args{"--cpus",     "all", "--workload", "fibonacci", "--n",          "12",
                                            "--duration", "2s",  "--log",      file,        "--sysfs-root", "/sys"};
        if (RunCli(args, out, out, {}) > 4)
            state.SkipWithError("the tool failed");
    }
    TReadFile read(file);
    TLineSource lines(read, file, UINT64_MAX);
    size_t secondBytes = 0;
    for (std::string line; lines.Next(line);)
        secondBytes += line.starts_with(R"({"event":"second")") ? line.size() + 1 : 0;
    state.counters["bytes_per_cpu_second"] = static_cast<double>(secondBytes) / cpuSeconds;
    state.counters["log_bytes_per_cpu_second"] = static_cast<double>(fs::file_size(file)) / cpuSeconds;
    std::fclose(out);
}
BENCHMARK(BM_LogBytesPerCpuSecond)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(BenchDir());
}

// One sensor sample of a 256-CPU machine ten times a second, reading every sensor each time and
// as the sampler's schedule reads them (the clocks each time, the slow sensors once a second),
// against opening, reading and closing the same files one by one, and against the floor of one
// pread a file kept open. pct_of_one_cpu is the CPU time of one sample as a share of the 100 ms
// between two samples; files is the files one sample reads on average.
#include "platform/Sensors.h"
#include "burn/SensorSampler.h"
#include "platform/Cpus.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace vornex;

namespace {

namespace fs = std::filesystem;

constexpr int Packages = 2;
constexpr int CoresPerPackage = 64;
constexpr int Cpus = Packages * CoresPerPackage * 2;
constexpr int64_t SampleIntervalNs = 100'000'000;

// Two packages of 64 cores with two threads each, numbered as Linux numbers them, with
// intel_pstate, coretemp, thermal_throttle and RAPL, in a directory removed afterwards.
class TBigMachine {
public:
    TBigMachine() : FRoot(fs::temp_directory_path() / ("vornex-bench-sensors-" + std::to_string(::getpid())))
    {
        for (int cpu = 0; cpu < Cpus; ++cpu)
            AddCpu(cpu);
        for (int package = 0; package < Packages; ++package) {
            AddCoretemp(package);
            const fs::path zone = FRoot / ("class/powercap/intel-rapl:" + std::to_string(package));
            Write(zone / "name", "package-" + std::to_string(package));
            Write(zone / "max_energy_range_uj", "262143328850");
            Sampled(zone / "energy_uj", "48213456789");
        }
    }
    ~TBigMachine() { fs::remove_all(FRoot); }
    TBigMachine(const TBigMachine&) = delete;
    TBigMachine& operator=(const TBigMachine&) = delete;

    std::string Root() const { return FRoot.string(); }
    // Every file one sample reads: the throttle counters once per core and per package.
    const std::vector<std::string>& SampledFiles() const { return FSampled; }

private:
    static void Write(const fs::path& file, const std::string& text)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text << '\n';
    }

    void Sampled(const fs::path& file, const std::string& text)
    {
        Write(file, text);
        FSampled.push_back(file.string());
    }

    void AddCpu(int cpu)
    {
        const int package = cpu / CoresPerPackage % Packages;
        const int core = cpu % CoresPerPackage;
        const bool firstThread = cpu < Packages * CoresPerPackage;
        const fs::path dir = FRoot / ("devices/system/cpu/cpu" + std::to_string(cpu));
        Write(dir / "topology/core_id", std::to_string(core));
        Write(dir / "topology/physical_package_id", std::to_string(package));
        Sampled(dir / "cpufreq/scaling_cur_freq", std::to_string(3000000 + cpu * 1000));
        const fs::path throttle = dir / "thermal_throttle";
        if (firstThread)
            Sampled(throttle / "core_throttle_count", "0");
        else
            Write(throttle / "core_throttle_count", "0");
        if (core == 0 && firstThread)
            Sampled(throttle / "package_throttle_count", "0");
        else
            Write(throttle / "package_throttle_count", "0");
    }

    void AddCoretemp(int package)
    {
        const fs::path dir = FRoot / ("class/hwmon/hwmon" + std::to_string(package));
        Write(dir / "name", "coretemp");
        Write(dir / "temp1_label", "Package id " + std::to_string(package));
        Sampled(dir / "temp1_input", "64000");
        for (int core = 0; core < CoresPerPackage; ++core) {
            const std::string input = "temp" + std::to_string(core + 2);
            Write(dir / (input + "_label"), "Core " + std::to_string(core));
            Sampled(dir / (input + "_input"), std::to_string(50000 + core * 250));
        }
    }

    fs::path FRoot;
    std::vector<std::string> FSampled;
};

// Over the whole loop: the benchmark's own CPU time is not visible from inside it.
class TCpuShare {
public:
    explicit TCpuShare(benchmark::State& state) : FState(state), FStart(ThreadCpuSeconds()) {}
    ~TCpuShare()
    {
        const double perSample = (ThreadCpuSeconds() - FStart) / static_cast<double>(FState.iterations());
        FState.counters["pct_of_one_cpu"] = 100.0 * perSample / (static_cast<double>(SampleIntervalNs) * 1e-9);
    }

private:
    benchmark::State& FState;
    double FStart;
};

void BM_OpenReadClose(benchmark::State& state)
{
    const TBigMachine machine;
    char text[32];
    const TCpuShare share(state);
    for (auto _ : state)
        for (const std::string& file : machine.SampledFiles()) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            benchmark::DoNotOptimize(::read(fd, text, sizeof text));
            ::close(fd);
        }
    state.counters["files"] = static_cast<double>(machine.SampledFiles().size());
}
BENCHMARK(BM_OpenReadClose)->Unit(benchmark::kMicrosecond);

// The floor: one system call a file.
void BM_PreadKeptOpen(benchmark::State& state)
{
    const TBigMachine machine;
    std::vector<int> fds;
    for (const std::string& file : machine.SampledFiles())
        fds.push_back(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    char text[32];
    {
        const TCpuShare share(state);
        for (auto _ : state)
            for (const int fd : fds)
                benchmark::DoNotOptimize(::pread(fd, text, sizeof text, 0));
    }
    for (const int fd : fds)
        ::close(fd);
    state.counters["files"] = static_cast<double>(fds.size());
}
BENCHMARK(BM_PreadKeptOpen)->Unit(benchmark::kMicrosecond);

size_t FilesOf(const TSensorMap& map, TSensorSet set)
{
    const size_t slow = map.TemperatureSensors().size() + map.ThrottleCounterCount() + map.EnergyZones().size();
    return map.ClockCount() + (set == TSensorSet::All ? slow : 0);
}

void SampleTheMachine(benchmark::State& state, const TSensorSchedule& schedule)
{
    const TBigMachine machine;
    const TSensorMap map = TSensorMap::Discover(machine.Root());
    if (map.Cpus().size() != Cpus || FilesOf(map, TSensorSet::All) != machine.SampledFiles().size()) {
        state.SkipWithError("the sensor map does not match the machine");
        return;
    }
    TSensorSamples samples(map, int64_t{1} << 20);
    TSensorSnapshot snapshot = map.NewSnapshot();
    int64_t sample = 0;
    size_t files = 0;
    {
        const TCpuShare share(state);
        for (auto _ : state) {
            const TSensorSet set = schedule.SetOf(sample++);
            map.Read(snapshot, set);
            if (!samples.Append(sample * SampleIntervalNs, snapshot))
                state.SkipWithError("the sample store is full");
            files += FilesOf(map, set);
        }
    }
    state.counters["files"] = static_cast<double>(files) / static_cast<double>(std::max<int64_t>(sample, 1));
}

constexpr double SamplesPerSecond = 1e9 / static_cast<double>(SampleIntervalNs);

void BM_SensorSample(benchmark::State& state)
{
    SampleTheMachine(state, TSensorSchedule(SamplesPerSecond, 0.0));
}
BENCHMARK(BM_SensorSample)->Unit(benchmark::kMicrosecond);

void BM_SensorSampleScheduled(benchmark::State& state)
{
    SampleTheMachine(state, TSensorSchedule(SamplesPerSecond, DefaultSlowSensorSeconds));
}
BENCHMARK(BM_SensorSampleScheduled)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

/*
 * Checks that a sensor map finds the right sensors under a sysfs tree, reads them correctly and
 * words their availability. Data takes one path: Discover builds a TSensorMap from a root
 * directory, NewSnapshot gives a snapshot that fits it, Read fills the snapshot from the files,
 * and Availability with SensorAvailabilityText turns the two into a summary line. A snapshot holds
 * bare readings addressed by indexes kept in the map, so it has a meaning only beside the map it
 * came from. Tests that change files work on a copy of a fixture in a temporary directory, and
 * tests that change user or limits do so in a child process.
 */
#include "platform/Sensors.h"
#include "platform/Cpus.h"
#include "report/SensorTexts.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vornex;

namespace {

namespace fs = std::filesystem;

// Adjacent literals are joined by the compiler, so VORNEX_TEST_DATA has to be a string literal
// itself. The closing slash lets a test append a machine's name directly.
const std::string Fixtures = VORNEX_TEST_DATA "/sysfs/";

// A failed reading becomes an empty optional, so a comparison tells it apart from a sensor that
// really reads 0.
std::optional<int64_t> ValueOf(const TReading& reading)
{
    return reading.Ok() ? std::optional<int64_t>(reading.Value) : std::nullopt;
}

// `counter` is an index into ThrottleCounts, negative when the CPU has no such counter. The sign
// is tested before the cast, since -1 as size_t would index far past the end. A missing counter
// and a failed one both come out empty.
std::optional<int64_t> CounterOf(const TSensorSnapshot& snapshot, int counter)
{
    return counter >= 0 ? ValueOf(snapshot.ThrottleCounts[static_cast<size_t>(counter)]) : std::nullopt;
}

// Follows the same convention as CounterOf for the index in cpu.Clock. CPUs on one frequency
// policy hold the same index and so get the same reading.
std::optional<int64_t> ClockOf(const TSensorSnapshot& snapshot, const TCpuSensors& cpu)
{
    return cpu.Clock >= 0 ? ValueOf(snapshot.Frequencies[static_cast<size_t>(cpu.Clock)]) : std::nullopt;
}

// The summary needs both arguments: the map tells which sensors exist, the snapshot which of them
// gave a value.
std::string SummaryOf(const TSensorMap& map, const TSensorSnapshot& snapshot)
{
    return SensorAvailabilityText(map.Availability(snapshot));
}

// The snapshot has to come from this same map, because Read fills it by the map's own indexes.
TSensorSnapshot ReadOnce(const TSensorMap& map)
{
    TSensorSnapshot snapshot = map.NewSnapshot();
    map.Read(snapshot);
    return snapshot;
}

// Names and readings are parallel: sensor i of the map has its value at Temperatures[i]. A failed
// reading shows as -1, which no expected list holds, so it makes the comparison fail instead of
// dropping out of the list unseen.
std::vector<std::pair<std::string, int64_t>> Temperatures(const TSensorMap& map, const TSensorSnapshot& snapshot)
{
    std::vector<std::pair<std::string, int64_t>> found;
    for (size_t i = 0; i < map.TemperatureSensors().size(); ++i)
        found.emplace_back(map.TemperatureSensors()[i].Name, ValueOf(snapshot.Temperatures[i]).value_or(-1));
    return found;
}

// Resolves a CPU's sensor indexes to names, so that expectations don't depend on where a sensor
// stands in the map. The indexes are used unchecked and must come from the same map.
std::vector<std::string> SensorNames(const TSensorMap& map, const std::vector<int>& indexes)
{
    std::vector<std::string> names;
    for (const int index : indexes)
        names.push_back(map.TemperatureSensors()[static_cast<size_t>(index)].Name);
    return names;
}

// What one CPU of a fixture must show. An empty optional means that no value is expected, which is
// different from an expected 0. Temperatures is compared as a vector, so the order of its names
// counts too.
struct TCpuCase {
    int Cpu;
    std::optional<int64_t> KHz;
    std::vector<std::string> Temperatures;
    std::optional<int64_t> CoreThrottles;
    std::optional<int64_t> PackageThrottles;
};

// Each fixture is checked as a whole through its summary and then in detail for a few CPUs. On the
// desktop, CPUs 0 and 3 report different core counts, 0 and 12, but the same package count, 3,
// because they sit on different cores of one package.
TEST(SensorMap, ReadsEachMachineRight)
{
    const std::vector<std::string> k10temp{"k10temp Tctl", "k10temp Tccd1", "k10temp Tccd2"};
    const std::vector<std::string> cpuZones{"cpu-thermal thermal_zone0", "cpu-thermal thermal_zone1"};
    const struct {
        std::string Machine;
        std::string Summary;
        size_t Cpus;
        std::vector<std::pair<std::string, int64_t>> Temperatures; // millidegrees
        size_t ThrottleCounters;
        std::vector<TCpuCase> CpuCases;
        std::vector<std::pair<std::string, int64_t>> Energies; // microjoules
    } cases[] = {
        {"desktop",
         "sensors: clock on 4 of 4 CPUs, temperature from 5 sensors (acpitz, nvme, coretemp), throttle counters on 4 "
         "of 4 CPUs, package power from 1 zone",
         4,
         {{"acpitz temp1", 27800},
          {"nvme Composite", 38850},
          {"coretemp Package id 0", 64000},
          {"coretemp Core 0", 61000},
          {"coretemp Core 1", 66000}},
         3, // two cores and their package, each read once
         {{0, 4200000, {"coretemp Package id 0", "coretemp Core 0"}, 0, 3},
          {3, 800000, {"coretemp Package id 0", "coretemp Core 1"}, 12, 3}},
         {{"package-0", 48213456789}}},
        {"server",
         "sensors: clock on 63 of 64 CPUs, temperature from 3 sensors (k10temp), throttle counters absent, package "
         "power absent",
         64,
         {{"k10temp Tctl", 71250}, {"k10temp Tccd1", 68500}, {"k10temp Tccd2", 69875}},
         0,
         {{0, 3400000, k10temp, {}, {}}, {39, 2200000, k10temp, {}, {}}, {63, {}, k10temp, {}, {}}}, // 63 is offline
         {}},
        {"sbc",
         "sensors: clock on 4 of 4 CPUs, temperature from 3 sensors (cpu-thermal, gpu-thermal), throttle counters "
         "absent, package power absent",
         4,
         {{"cpu-thermal thermal_zone0", 47236},
          {"cpu-thermal thermal_zone1", 49100},
          {"gpu-thermal thermal_zone2", 45000}},
         0,
         {{1, 1416000, cpuZones, {}, {}}, {2, 1800000, cpuZones, {}, {}}},
         {}},
        {"vm", "no sensors readable on this machine", 2, {}, 0, {{1, {}, {}, {}, {}}}, {}},
    };
    // The fixtures are only read here, so they are used in place without a copy.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Machine);
        const TSensorMap map = TSensorMap::Discover(Fixtures + c.Machine);
        const TSensorSnapshot snapshot = ReadOnce(map);
        EXPECT_EQ(SummaryOf(map, snapshot), c.Summary);
        // A machine with at least one readable sensor has a summary that starts with "sensors: ".
        // The vm's line starts with "no sensors readable", so there WorthSampling must be false.
        EXPECT_EQ(map.Availability(snapshot).WorthSampling(), c.Summary.starts_with("sensors: "));
        EXPECT_EQ(map.Cpus().size(), c.Cpus);
        EXPECT_EQ(Temperatures(map, snapshot), c.Temperatures);
        EXPECT_EQ(map.ThrottleCounterCount(), c.ThrottleCounters);
        for (const TCpuCase& expected : c.CpuCases) {
            SCOPED_TRACE("cpu" + std::to_string(expected.Cpu));
            // SlotOf turns a CPU number into a position in Cpus(). The assertion stops the test
            // before an empty slot is dereferenced.
            const std::optional<size_t> slot = map.SlotOf(expected.Cpu);
            ASSERT_TRUE(slot);
            const TCpuSensors& cpu = map.Cpus()[*slot];
            EXPECT_EQ(ClockOf(snapshot, cpu), expected.KHz);
            // ClockOf is empty both for a CPU without a clock and for a clock that failed to read.
            // The index -1 proves that it is the first case, as with the server's CPU 63.
            if (!expected.KHz) {
                EXPECT_EQ(cpu.Clock, -1) << "absent";
            }
            EXPECT_EQ(SensorNames(map, cpu.Temperatures), expected.Temperatures);
            EXPECT_EQ(CounterOf(snapshot, cpu.CoreThrottle), expected.CoreThrottles);
            EXPECT_EQ(CounterOf(snapshot, cpu.PackageThrottle), expected.PackageThrottles);
        }
        // As in Temperatures, zone i has its reading at Energies[i], and -1 marks a failed one.
        std::vector<std::pair<std::string, int64_t>> energies;
        for (size_t i = 0; i < map.EnergyZones().size(); ++i)
            energies.emplace_back(map.EnergyZones()[i].Name, ValueOf(snapshot.Energies[i]).value_or(-1));
        EXPECT_EQ(energies, c.Energies);
    }
}

// One map and one snapshot serve all cases, so a value kept from discovery or from an earlier Read
// would show up. The unreadable texts follow good ones: after -12500 the empty file must clear the
// reading, not leave -12500 standing. The last case shows that a number needs no newline at its
// end.
TEST(SensorMap, ReadsTheFilesAgainAtEverySample)
{
    TTempDir dir("vornex-sensors-reread");
    fs::copy(Fixtures + "sbc", dir.Path(), fs::copy_options::recursive);
    const TSensorMap map = TSensorMap::Discover(dir.Path().string());
    TSensorSnapshot snapshot = map.NewSnapshot();
    const struct {
        std::string Text;
        std::optional<int64_t> Value;
    } cases[] = {{"51000\n", 51000}, {"-12500\n", -12500}, {"", {}}, {"hot\n", {}}, {"48000", 48000}};
    for (const auto& c : cases) {
        // The stream is a temporary, so the text is flushed and the file closed before Read runs.
        // Opening it truncates the existing file instead of replacing it, so a descriptor already
        // open on that file sees the new text as well.
        std::ofstream(dir.Path() / "class/thermal/thermal_zone1/temp") << c.Text;
        map.Read(snapshot);
        // Index 1 is thermal_zone1, the file written above: the sbc's sensors are listed in zone
        // order.
        EXPECT_EQ(ValueOf(snapshot.Temperatures[1]), c.Value) << '"' << c.Text << '"';
        if (!c.Value) {
            EXPECT_STREQ(SensorStatusText(snapshot.Temperatures[1].Status), "unavailable: read error");
        }
    }
}

// A value no sensor can tell (a clock of -2.4 GHz or 0, -300 °C, a count below 0) comes from a
// broken sensor or driver: it is unreadable, never a figure, while the bounds themselves read.
TEST(SensorMap, RefusesWhatNoSensorCanTell)
{
    // Each case overwrites one file of the copy and reads again, so the map must go on working
    // after a refused value.
    TTempDir dir("vornex-sensors-physical");
    fs::copy(Fixtures + "desktop", dir.Path(), fs::copy_options::recursive);
    const TSensorMap map = TSensorMap::Discover(dir.Path().string());
    TSensorSnapshot snapshot = map.NewSnapshot();
    const TCpuSensors& cpu = map.Cpus().front();
    const fs::path cpuDir = dir.Path() / "devices/system/cpu" / ("cpu" + std::to_string(cpu.Cpu));
    // The lambdas below cast these indexes to size_t, so both must be known to be non-negative
    // first.
    ASSERT_GE(cpu.Clock, 0);
    ASSERT_GE(cpu.CoreThrottle, 0);
    // The temperature cases write hwmon0/temp1_input and look at Temperatures[0]. This makes sure
    // that the two are the same sensor.
    ASSERT_EQ(map.TemperatureSensors().front().Name, "acpitz temp1");
    // Reading is a function, not a stored value, because it has to look into the snapshot after
    // Read has refilled it. Clocks are in kHz and temperatures in millidegrees: 99000000 is 99 GHz
    // and refused, while 1000, or 1 MHz, is read; -300000 is -300 °C, below absolute zero, while
    // -55000 and 200000 are read.
    const struct {
        fs::path File;
        std::string Text;
        std::function<const TReading&()> Reading;
        std::optional<int64_t> Value;
    } cases[] = {
        {cpuDir / "cpufreq/scaling_cur_freq",
         "-2400000",
         [&]() -> const TReading& { return snapshot.Frequencies[static_cast<size_t>(cpu.Clock)]; },
         {}},
        {cpuDir / "cpufreq/scaling_cur_freq",
         "0",
         [&]() -> const TReading& { return snapshot.Frequencies[static_cast<size_t>(cpu.Clock)]; },
         {}},
        {cpuDir / "cpufreq/scaling_cur_freq",
         "99000000",
         [&]() -> const TReading& { return snapshot.Frequencies[static_cast<size_t>(cpu.Clock)]; },
         {}},
        {cpuDir / "cpufreq/scaling_cur_freq", "1000",
         [&]() -> const TReading& { return snapshot.Frequencies[static_cast<size_t>(cpu.Clock)]; }, 1000},
        {dir.Path() / "class/hwmon/hwmon0/temp1_input",
         "-300000",
         [&]() -> const TReading& { return snapshot.Temperatures[0]; },
         {}},
        {dir.Path() / "class/hwmon/hwmon0/temp1_input",
         "1000000000",
         [&]() -> const TReading& { return snapshot.Temperatures[0]; },
         {}},
        {dir.Path() / "class/hwmon/hwmon0/temp1_input", "-55000",
         [&]() -> const TReading& { return snapshot.Temperatures[0]; }, -55000},
        {dir.Path() / "class/hwmon/hwmon0/temp1_input", "200000",
         [&]() -> const TReading& { return snapshot.Temperatures[0]; }, 200000},
        {cpuDir / "thermal_throttle/core_throttle_count",
         "-1",
         [&]() -> const TReading& { return snapshot.ThrottleCounts[static_cast<size_t>(cpu.CoreThrottle)]; },
         {}},
        {dir.Path() / "class/powercap/intel-rapl:0/energy_uj",
         "-5",
         [&]() -> const TReading& { return snapshot.Energies[0]; },
         {}},
    };
    for (const auto& c : cases) {
        // The file has to be closed before Read, which the end of this statement does by
        // destroying the temporary stream.
        std::ofstream(c.File) << c.Text << "\n";
        map.Read(snapshot);
        EXPECT_EQ(ValueOf(c.Reading()), c.Value) << c.File << ": " << c.Text;
        // An empty value alone could also mean an absent sensor. The status must say that the file
        // was there and its content was refused.
        if (!c.Value) {
            EXPECT_EQ(c.Reading().Status, TSensorStatus::Unreadable) << c.File << ": " << c.Text;
        }
    }
}

// A TSensorCount sorts sensors by outcome: the first figure counts those that were read, the
// second those absent, the last those whose content was no value. Clocks and throttle counters are
// counted per CPU, temperatures per sensor. The server therefore has clocks {63, 1, 0, 0} for its
// 64 CPUs, but temperatures {3, 0, 0, 0}.
TEST(SensorMap, CountsEachKindOfSensorByWhyItGaveNoValue)
{
    TTempDir dir("vornex-sensors-counts");
    fs::copy(Fixtures + "desktop", dir.Path(), fs::copy_options::recursive);
    // This is the nvme sensor. Of the desktop's five temperatures four are left as read and one as
    // failed, and nvme drops out of the chips, which name only those with a value.
    std::ofstream(dir.Path() / "class/hwmon/hwmon1/temp1_input") << "hot\n";
    // A blank line holds no number, so this counter fails like the text above.
    std::ofstream(dir.Path() / "devices/system/cpu/cpu1/thermal_throttle/core_throttle_count") << "\n";
    const struct {
        std::string Machine;
        size_t Cpus;
        TSensorCount Clocks;
        TSensorCount Temperatures;
        std::vector<std::string> Chips;
        TSensorCount ThrottleCounters;
        TSensorCount PackageEnergy;
    } cases[] = {
        {Fixtures + "server", 64, {63, 1, 0, 0}, {3, 0, 0, 0}, {"k10temp"}, {0, 64, 0, 0}, {}},
        // Core 1's counter gives no value; the package's still speaks for its CPUs.
        {dir.Path().string(), 4, {4, 0, 0, 0}, {4, 0, 0, 1}, {"acpitz", "coretemp"}, {4, 0, 0, 0}, {1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Machine);
        const TSensorMap map = TSensorMap::Discover(c.Machine);
        // The snapshot is a temporary that lives until the end of this statement, so whatever is
        // checked below must be held in `found` itself.
        const TSensorAvailability found = map.Availability(ReadOnce(map));
        EXPECT_EQ(found.Cpus, c.Cpus);
        EXPECT_EQ(found.Clocks, c.Clocks);
        EXPECT_EQ(found.Temperatures, c.Temperatures);
        EXPECT_EQ(found.TemperatureChips, c.Chips);
        EXPECT_EQ(found.ThrottleCounters, c.ThrottleCounters);
        EXPECT_EQ(found.PackageEnergy, c.PackageEnergy);
    }
}

// The kernel links each CPU's cpufreq directory to its policy's: CPUs that share a policy share
// one clock, read once for all of them.
TEST(SensorMap, ReadsTheClockOfASharedPolicyOnce)
{
    // The sbc fixture has a cpufreq directory of its own for each CPU. The test rebuilds that copy
    // into two policies, with CPUs 0 and 1 on policy0 and CPUs 2 and 3 on policy2.
    TTempDir dir("vornex-sensors-policy");
    fs::copy(Fixtures + "sbc", dir.Path(), fs::copy_options::recursive);
    const fs::path cpus = dir.Path() / "devices/system/cpu";
    fs::create_directory(cpus / "cpufreq");
    for (const auto& [cpu, policy] : {std::pair(0, 0), std::pair(1, 0), std::pair(2, 2), std::pair(3, 2)}) {
        const fs::path own = cpus / ("cpu" + std::to_string(cpu)) / "cpufreq";
        const fs::path shared = cpus / ("cpufreq/policy" + std::to_string(policy));
        // The first CPU of a policy donates its files. The second finds the directory in place and
        // just loses its own copy.
        if (!fs::exists(shared))
            fs::copy(own, shared, fs::copy_options::recursive);
        // The directory must go before the link is made, since a link can't be created over an
        // existing path.
        fs::remove_all(own);
        // A relative link is resolved from the directory that holds it, here cpuN, so
        // "../cpufreq/policy2" leads to cpus/cpufreq/policy2.
        fs::create_directory_symlink("../cpufreq/policy" + std::to_string(policy), own);
    }
    // The fixture gives CPU 2 a clock of 1800000. With a new figure in the policy's file, 2016000
    // on both CPUs 2 and 3 proves that the value came through the links.
    std::ofstream(cpus / "cpufreq/policy2/scaling_cur_freq") << "2016000\n";
    const TSensorMap map = TSensorMap::Discover(dir.Path().string());
    const TSensorSnapshot snapshot = ReadOnce(map);
    // Four CPUs, two clocks: links to the same policy are recognised as one file. The summary
    // below still counts CPUs, 4 of 4.
    EXPECT_EQ(map.ClockCount(), 2u);
    std::vector<std::optional<int64_t>> clocks;
    for (const TCpuSensors& cpu : map.Cpus())
        clocks.push_back(ClockOf(snapshot, cpu));
    EXPECT_EQ(clocks, (std::vector<std::optional<int64_t>>{1416000, 1416000, 2016000, 2016000}));
    EXPECT_TRUE(SummaryOf(map, snapshot).starts_with("sensors: clock on 4 of 4 CPUs")) << SummaryOf(map, snapshot);
}

// Runs `body` in a child process that first passes `setup`; returns what body said.
std::string InChild(const std::function<bool()>& setup, const std::function<std::string()>& body)
{
    // pipe[0] is the end to read from and pipe[1] the end to write to. The child sends its text
    // through it because the two processes share no memory after the fork.
    int pipe[2];
    if (::pipe(pipe) != 0)
        return "no pipe";
    // Giving up root can't be undone, and a lowered limit would stay for the tests that follow. In
    // a child both end with the process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        // A failed setup is reported as text, so it reaches the caller's comparison and is shown
        // in the test's failure message.
        const std::string said = setup() ? body() : "the child's setup failed";
        // _exit ends the child at once. Returning would run the rest of the test suite a second
        // time, and exit would run the handlers and flush the buffers inherited from the parent.
        const ssize_t written = ::write(pipe[1], said.data(), said.size());
        ::_exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
    }
    ::close(pipe[1]);
    // The parent has closed its own write end by now. Otherwise the read loop would never see the
    // end of the data, even after the child is gone. The loop comes before waitpid because a child
    // blocked on a full pipe would never exit.
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<size_t>(got));
    ::close(pipe[0]);
    ::waitpid(pid, nullptr, 0);
    return said;
}

// Discovers and reads in the process that calls it. When called inside InChild, both opening and
// reading the files therefore happen with the child's rights and limits.
std::string SummaryOf(const std::string& root)
{
    const TSensorMap map = TSensorMap::Discover(root);
    return SummaryOf(map, ReadOnce(map));
}

// The order matters: once setuid has given up root, the process may no longer change its groups. A
// step that fails stops the chain, and InChild reports that the setup failed.
bool BecomeNobody()
{
    return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// The parent directories are created first, because an ofstream can't open a file in a missing
// directory and would drop the text silently.
void WriteFile(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << '\n';
}

// Git keeps no unreadable mode and root reads every file: the files are made root's own and
// 0400 here, and read by a child that has given up root.
TEST(SensorMap, ReportsAFileOnlyRootMayReadAsUnavailable)
{
    // Only root can make files that are root's own and then change to another user, so under any
    // other user there is nothing to test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "reading as another user needs root";
    TTempDir dir("vornex-sensors-permission");
    // The child must be able to enter the directory whatever mode it was created with. Otherwise
    // it would find no sensors at all, and the result would say nothing about the one file under
    // test.
    fs::permissions(dir.Path(), fs::perms(0755));
    for (const char* machine : {"desktop", "vm"})
        fs::copy(Fixtures + machine, dir.Path() / machine, fs::copy_options::recursive);
    // The vm has no readable sensor of its own. With this zone added, its single sensor is one
    // that needs root, which is the case where the whole summary turns on the permission.
    const fs::path vmZone = dir.Path() / "vm/class/powercap/intel-rapl:0";
    WriteFile(vmZone / "name", "package-0");
    WriteFile(vmZone / "energy_uj", "73412009");
    WriteFile(vmZone / "max_energy_range_uj", "262143328850");
    // Just energy_uj is closed. The zone's name stays readable, so the zone is still found and
    // reported as denied, not as absent.
    for (const char* zone : {"desktop/class/powercap/intel-rapl:0", "vm/class/powercap/intel-rapl:0"})
        fs::permissions(dir.Path() / zone / "energy_uj", fs::perms::owner_read);
    const struct {
        std::string Machine;
        std::string AsNobody;
        std::string AsRoot;
    } cases[] = {
        {"desktop",
         "sensors: clock on 4 of 4 CPUs, temperature from 5 sensors (acpitz, nvme, coretemp), throttle counters on 4 "
         "of 4 CPUs, package power unavailable: permission (run as root)",
         "sensors: clock on 4 of 4 CPUs, temperature from 5 sensors (acpitz, nvme, coretemp), throttle counters on 4 "
         "of 4 CPUs, package power from 1 zone"},
        {"vm", "no sensors readable on this machine: package power unavailable: permission (run as root)",
         "sensors: clock absent, temperature absent, throttle counters absent, package power from 1 zone"},
    };
    for (const auto& c : cases) {
        const std::string root = (dir.Path() / c.Machine).string();
        // The same tree is read twice, once by the child and once as root. The files don't change
        // in between, so any difference in the text comes from the user's rights.
        EXPECT_EQ(InChild(BecomeNobody, [&root] { return SummaryOf(root); }), c.AsNobody);
        EXPECT_EQ(SummaryOf(root), c.AsRoot);
    }
}

TEST(SensorMap, KeepsMoreFilesOpenThanTheSoftLimitAllows)
{
    // Lowers the soft limit alone and leaves the hard one, so that the process may raise the soft
    // limit again. The hard limit must exceed 96 to leave room for that.
    const auto lowLimit = [] {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // The server fixture has 63 clocks and 3 temperatures to read, 66 files, about twice what
        // 32 descriptors allow.
        limit.rlim_cur = 32;
        return limit.rlim_max > 96 && ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    };
    // Nothing may be missing from the summary: a file that couldn't be opened would lower the 63
    // clocks or the 3 sensors.
    EXPECT_EQ(InChild(lowLimit, [] { return SummaryOf(Fixtures + "server"); }),
              "sensors: clock on 63 of 64 CPUs, temperature from 3 sensors (k10temp), throttle counters absent, "
              "package power absent");
}

// Nothing is known about the machine that runs the tests, so this one checks relations and
// plausible ranges instead of fixed figures. It must hold on a machine without any sensors too.
TEST(SensorMap, OfThisMachineReadsNothingAsZero)
{
    const TSensorMap map = TSensorMap::Discover();
    const TSensorSnapshot snapshot = ReadOnce(map);
    // A CPU needs a slot even when it has no sensors, since a caller looks it up by its number.
    for (const int cpu : AllowedCpus())
        EXPECT_TRUE(map.SlotOf(cpu)) << "cpu" << cpu;
    // Collects from the readings themselves whether anything was read, over all four kinds, as an
    // independent answer to compare with WorthSampling and the summary.
    bool anyRead = false;
    for (const TReading& reading : snapshot.Frequencies) {
        anyRead = anyRead || reading.Ok();
        if (reading.Ok()) {
            EXPECT_GT(reading.Value, 0);
        }
    }
    for (const TReading& reading : snapshot.Temperatures) {
        anyRead = anyRead || reading.Ok();
        // The bounds are -60 °C and 150 °C in millidegrees. A failed reading is skipped, as its
        // value means nothing.
        if (reading.Ok()) {
            EXPECT_TRUE(reading.Value > -60000 && reading.Value < 150000) << reading.Value;
        }
    }
    // Values aren't checked here, because 0 is a normal throttle count. The loop goes over
    // pointers, so the vectors aren't copied.
    for (const auto* readings : {&snapshot.ThrottleCounts, &snapshot.Energies})
        anyRead = anyRead || std::any_of(readings->begin(), readings->end(), [](const TReading& r) { return r.Ok(); });
    const std::string summary = SummaryOf(map, snapshot);
    EXPECT_EQ(map.Availability(snapshot).WorthSampling(), anyRead);
    EXPECT_TRUE(summary.starts_with(anyRead ? "sensors: " : "no sensors readable on this machine")) << summary;
}

} // namespace

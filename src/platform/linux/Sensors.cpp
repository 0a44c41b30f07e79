/*
 * Finds the clock, temperature, throttle and energy files of a machine in sysfs once, keeps them
 * open, and then samples them repeatedly through their descriptors. TSensorDiscovery walks the
 * tree and builds a TSensorMap, in which each CPU refers to its sensors by index into the map's
 * file lists. A snapshot from NewSnapshot has one reading for each file at the same index, and
 * Read fills it in place. Files that are missing are left out, while those that exist but cannot
 * be opened stay listed with the reason, so that Availability can report it.
 */
#include "platform/Sensors.h"

#include "common/Conversion.h"
#include "platform/Cpus.h"
#include "platform/Files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <map>
#include <string_view>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace vornex {

namespace fs = std::filesystem;

namespace {

struct TNumbered {
    int Number;
    fs::path Path;
};

// The number of "<prefix><digits><suffix>".
std::optional<int> NumberIn(std::string_view name, std::string_view prefix, std::string_view suffix = {})
{
    // Requires at least one character between prefix and suffix, which also makes digits.front()
    // below valid.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars would accept a minus sign, so the first character is checked for a digit; and the
    // number has to fill the whole gap, which keeps "cpufreq" and "cpuidle" out of the list of
    // CPUs.
    if (!std::isdigit(static_cast<unsigned char>(digits.front())) || error != std::errc()
        || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// The entries "<prefix><digits><suffix>" of a directory, by number (hwmon10 after hwmon9).
std::vector<TNumbered> Numbered(const fs::path& dir, std::string_view prefix, std::string_view suffix = {})
{
    std::vector<TNumbered> found;
    // A directory that cannot be opened gives an empty list instead of an exception, so a machine
    // without it simply has no such sensors.
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error))
        if (const std::optional<int> number = NumberIn(entry.path().filename().string(), prefix, suffix))
            found.push_back({*number, entry.path()});
    std::sort(found.begin(), found.end(), [](const TNumbered& a, const TNumbered& b) { return a.Number < b.Number; });
    return found;
}

// A file that can be read but is empty gives an empty string; nullopt is kept for one that could
// not be read.
std::optional<std::string> ReadText(const fs::path& file)
{
    const TKernelText read = ReadKernelFile(file.string());
    if (!read.Read())
        return std::nullopt;
    return Trim(read.Text);
}

std::optional<int64_t> ParseInteger(const char* begin, const char* end)
{
    // Takes off the newline that sysfs puts after a value, so that only the number reaches
    // WholeNumber.
    while (end > begin && std::isspace(static_cast<unsigned char>(end[-1])))
        --end;
    return WholeNumber<int64_t>(std::string_view(begin, static_cast<size_t>(end - begin)));
}

TReading ReadInteger(int fd)
{
    char text[32];
    ssize_t size;
    // Reading at offset 0 leaves the descriptor's position alone, so the same open file can be
    // sampled again and again. A signal that interrupts the call is no failure, and the read is
    // repeated.
    do
        size = ::pread(fd, text, sizeof text, 0);
    while (size < 0 && errno == EINTR);
    // A completely filled buffer may hold only the start of a longer text, and a number cut short
    // would look valid.
    if (size <= 0 || size == sizeof text)
        return {0, TSensorStatus::Unreadable};
    const std::optional<int64_t> value = ParseInteger(text, text + size);
    return value ? TReading{*value, TSensorStatus::Ok} : TReading{0, TSensorStatus::Unreadable};
}

// Absent has a special part: discovery drops such files, while those with the other two statuses
// stay in the map.
TSensorStatus StatusOfError(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR: return TSensorStatus::Absent;
    case EACCES:
    case EPERM: return TSensorStatus::PermissionDenied;
    default: return TSensorStatus::Unreadable;
    }
}

void RaiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    // A process may raise its soft limit up to the hard one without privileges. If the call fails,
    // the old limit stays and discovery goes on.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Looks for the words anywhere in the name: "coretemp" matches through "core", and "x86_pkg_temp"
// through "pkg".
bool NamesTheProcessor(std::string_view chip)
{
    const std::string_view words[] = {"cpu", "core", "pkg", "soc", "k10temp", "zenpower"};
    return std::any_of(std::begin(words), std::end(words),
                       [chip](std::string_view word) { return chip.find(word) != std::string_view::npos; });
}

// Decides from the chip's name and label which CPUs a sensor speaks for. On coretemp, "Package id
// 1" becomes package 1, and "Core 4" becomes core 4 of chipPackage, which is -1 if the chip names
// no package. Another coretemp label falls through to the general rule, where "core" in the chip's
// name makes it a Processor sensor.
TTemperatureSensor HwmonSensor(const std::string& chip, const std::string& label, int chipPackage)
{
    TTemperatureSensor sensor{chip, chip + " " + label};
    if (chip == "coretemp") {
        if (const std::optional<int> package = NumberIn(label, "Package id ")) {
            sensor.Scope = TTemperatureScope::Package;
            sensor.Package = *package;
            return sensor;
        }
        if (const std::optional<int> core = NumberIn(label, "Core ")) {
            sensor.Scope = TTemperatureScope::Core;
            sensor.Core = *core;
            sensor.Package = chipPackage;
            return sensor;
        }
    }
    sensor.Scope = NamesTheProcessor(chip) ? TTemperatureScope::Processor : TTemperatureScope::Other;
    return sensor;
}

bool Covers(const TTemperatureSensor& sensor, const TCpuSensors& cpu)
{
    switch (sensor.Scope) {
    case TTemperatureScope::Core:
        // Core numbers repeat from one package to the next, so the package has to match as well; a
        // sensor whose package is unknown goes by the core number alone.
        return cpu.Core >= 0 && sensor.Core == cpu.Core && (sensor.Package < 0 || sensor.Package == cpu.Package);
    case TTemperatureScope::Package: return cpu.Package >= 0 && sensor.Package == cpu.Package;
    case TTemperatureScope::Processor: return true;
    default: return false;
    }
}

std::optional<int> ZonePackage(const std::string& name)
{
    // Machines with several dies per package name their zones "package-0-die-1".
    const std::string_view prefix = "package-";
    if (!name.starts_with(prefix))
        return std::nullopt;
    int package = 0;
    const char* begin = name.data() + prefix.size();
    const auto [end, error] = std::from_chars(begin, name.data() + name.size(), package);
    // Text after the number is allowed, so "package-0-die-1" gives 0 and the zones of several dies
    // share one package.
    return error == std::errc() && end != begin ? std::optional<int>(package) : std::nullopt;
}

// Of two reasons, the one that tells the user more: a value, then permission, then read errors.
TSensorStatus MoreTelling(TSensorStatus a, TSensorStatus b)
{
    // The lower rank wins, and on a tie a is returned, which is then equal to b.
    const auto rank = [](TSensorStatus status) {
        switch (status) {
        case TSensorStatus::Ok: return 0;
        case TSensorStatus::PermissionDenied: return 1;
        case TSensorStatus::Unreadable: return 2;
        default: return 3;
        }
    };
    return rank(a) <= rank(b) ? a : b;
}

TSensorStatus StatusAt(const std::vector<TReading>& readings, int index)
{
    // An index of -1 is how discovery marks a file that does not exist.
    return index >= 0 ? readings[static_cast<size_t>(index)].Status : TSensorStatus::Absent;
}

void Count(TSensorCount& count, TSensorStatus status)
{
    switch (status) {
    case TSensorStatus::Ok: ++count.Readable; break;
    case TSensorStatus::Absent: ++count.Absent; break;
    case TSensorStatus::PermissionDenied: ++count.PermissionDenied; break;
    default: ++count.ReadError; break;
    }
}

// Names each chip once, in the order of its first good reading. Both lists have to run in
// parallel, with readings[i] belonging to sensors[i].
std::vector<std::string> ChipsRead(const std::vector<TTemperatureSensor>& sensors,
                                   const std::vector<TReading>& readings)
{
    std::vector<std::string> chips;
    for (size_t i = 0; i < sensors.size(); ++i)
        if (readings[i].Ok() && std::find(chips.begin(), chips.end(), sensors[i].Chip) == chips.end())
            chips.push_back(sensors[i].Chip);
    return chips;
}

} // namespace

// Builds a map from one walk over the sysfs tree.
class TSensorDiscovery {
public:
    explicit TSensorDiscovery(const std::string& sysfsRoot) : FRoot(sysfsRoot) {}

    // The order matters: thermal zones are searched only if hwmon gave no temperature, and the
    // assignments at the end need the finished lists of sensors and zones. The map is moved out,
    // so an object serves for one run.
    TSensorMap Run()
    {
        FindCpus();
        FindHwmonTemperatures();
        if (FMap.FTemperatures.empty())
            FindThermalZones();
        FindEnergyZones();
        for (TCpuSensors& cpu : FMap.FCpus) {
            AssignTemperatures(cpu);
            AssignEnergyZones(cpu);
        }
        return std::move(FMap);
    }

private:
    using TFile = TSensorMap::TFile;

    // A sensor that is no regular file would make every sample wait for it: it is unreadable.
    static TFile Open(const fs::path& file)
    {
        const TKernelFile opened = OpenKernelFile(file.string());
        if (opened.Kind)
            return {-1, TSensorStatus::Unreadable};
        return opened.Fd >= 0 ? TFile{opened.Fd, TSensorStatus::Ok} : TFile{-1, StatusOfError(opened.Error)};
    }

    void FindCpus()
    {
        // Numbered sorts by CPU number, and SlotOf's binary search relies on that order in FCpus.
        for (const TNumbered& cpu : Numbered(FRoot / "devices/system/cpu", "cpu")) {
            const TCpuTopology topology = ReadCpuTopology(cpu.Number, FRoot.string());
            TCpuSensors sensors;
            sensors.Cpu = cpu.Number;
            sensors.Core = topology.Core;
            sensors.Package = topology.Package;
            const fs::path throttle = cpu.Path / "thermal_throttle";
            // Without both numbers the CPU cannot be matched to its siblings, so it gets a counter
            // file of its own instead of a shared one.
            const bool placed = topology.Core >= 0 && topology.Package >= 0;
            sensors.CoreThrottle
                = Counter(throttle / "core_throttle_count",
                          placed ? std::optional(std::pair(topology.Package, topology.Core)) : std::nullopt);
            // The -1 in place of a core marks the package's counter; it cannot collide with a
            // core's key, whose number is at least 0.
            sensors.PackageThrottle
                = Counter(throttle / "package_throttle_count",
                          topology.Package >= 0 ? std::optional(std::pair(topology.Package, -1)) : std::nullopt);
            sensors.Clock = Clock(cpu.Path / "cpufreq");
            FMap.FCpus.push_back(std::move(sensors));
        }
    }

    // The index of a file kept open, -1 when there is no such file.
    static int Keep(std::vector<TFile>& files, const fs::path& file)
    {
        const TFile opened = Open(file);
        if (opened.Status == TSensorStatus::Absent)
            return -1;
        // A file that exists but could not be opened gets an index too, so its status shows up in
        // each reading instead of passing for absent.
        files.push_back(opened);
        return static_cast<int>(files.size()) - 1;
    }

    // A CPU's cpufreq directory is its policy's, so the CPUs of one policy find the same one
    // behind theirs, and its scaling_cur_freq is the very same number for each of them.
    int Clock(const fs::path& cpufreq)
    {
        std::error_code error;
        // Resolves symbolic links, so that CPUs of one policy arrive at the same key and the file
        // is opened and read once for all of them. If that fails, the CPU's own path serves as the
        // key.
        fs::path policy = fs::canonical(cpufreq, error);
        if (error)
            policy = cpufreq;
        if (const auto known = FClocks.find(policy); known != FClocks.end())
            return known->second;
        const int index = Keep(FMap.FFrequencyFiles, policy / "scaling_cur_freq");
        if (index >= 0)
            FClocks[policy] = index;
        return index;
    }

    // The counter's index, -1 when there is none; CPUs of one core or package share theirs.
    int Counter(const fs::path& file, std::optional<std::pair<int, int>> sharedBy)
    {
        // The first CPU of a core or package opens the file, and its siblings get the same index.
        // A missing file is not remembered, so a sibling tries its own path.
        if (sharedBy)
            if (const auto known = FCounters.find(*sharedBy); known != FCounters.end())
                return known->second;
        const int index = Keep(FMap.FThrottleFiles, file);
        if (sharedBy && index >= 0)
            FCounters[*sharedBy] = index;
        return index;
    }

    void FindHwmonTemperatures()
    {
        for (const TNumbered& device : Numbered(FRoot / "class/hwmon", "hwmon")) {
            const std::string chip = ReadText(device.Path / "name").value_or(device.Path.filename().string());
            // Collected first and added afterwards: a core's sensor needs the package number, and
            // the label that tells it may come after the cores' labels.
            std::vector<std::pair<TNumbered, std::string>> inputs;
            int chipPackage = -1;
            for (TNumbered& input : Numbered(device.Path, "temp", "_input")) {
                const std::string number = std::to_string(input.Number);
                std::string label = ReadText(device.Path / ("temp" + number + "_label")).value_or("temp" + number);
                // Keeps the number found so far when this label names no package.
                chipPackage = NumberIn(label, "Package id ").value_or(chipPackage);
                inputs.emplace_back(std::move(input), std::move(label));
            }
            for (const auto& [input, label] : inputs)
                AddTemperature(HwmonSensor(chip, label, chipPackage), input.Path);
        }
    }

    void FindThermalZones()
    {
        for (const TNumbered& zone : Numbered(FRoot / "class/thermal", "thermal_zone")) {
            const std::string zoneName = zone.Path.filename().string();
            const std::string type = ReadText(zone.Path / "type").value_or(zoneName);
            const TTemperatureScope scope
                = NamesTheProcessor(type) ? TTemperatureScope::Processor : TTemperatureScope::Other;
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): the chain appends in place, once per zone
            AddTemperature({type, type + " " + zoneName, scope}, zone.Path / "temp");
        }
    }

    // Pushes to both lists or to neither, because a sensor and its file are matched by index
    // alone.
    void AddTemperature(TTemperatureSensor sensor, const fs::path& file)
    {
        const TFile opened = Open(file);
        if (opened.Status == TSensorStatus::Absent)
            return;
        FMap.FTemperatures.push_back(std::move(sensor));
        FMap.FTemperatureFiles.push_back(opened);
    }

    void FindEnergyZones()
    {
        // Picks top-level zones only: "intel-rapl:0" fits, while for its subzone "intel-rapl:0:0"
        // the rest is "0:0", which is no number.
        for (const TNumbered& zone : Numbered(FRoot / "class/powercap", "intel-rapl:")) {
            const std::string name = ReadText(zone.Path / "name").value_or("");
            const std::optional<int> package = ZonePackage(name);
            // Zones that are not named after a package are left out.
            if (!package)
                continue;
            const TFile opened = Open(zone.Path / "energy_uj");
            if (opened.Status == TSensorStatus::Absent)
                continue;
            // The energy counter starts again from zero after this value. A zone without a
            // readable range is still listed, with no range.
            const std::optional<std::string> range = ReadText(zone.Path / "max_energy_range_uj");
            // FZones and FEnergyFiles grow together, so index i means the same zone in both.
            FMap.FZones.push_back(
                {name, *package, range ? ParseInteger(range->data(), range->data() + range->size()) : std::nullopt});
            FMap.FEnergyFiles.push_back(opened);
        }
    }

    // The CPU's own core and package sensors; without any, every sensor of the processor,
    // and on a machine that has none, every sensor it has.
    void AssignTemperatures(TCpuSensors& cpu) const
    {
        const std::vector<TTemperatureSensor>& sensors = FMap.FTemperatures;
        for (int i = 0; i < static_cast<int>(sensors.size()); ++i)
            if (Covers(sensors[i], cpu))
                cpu.Temperatures.push_back(i);
        for (int i = 0; cpu.Temperatures.empty() && i < static_cast<int>(sensors.size()); ++i)
            if (sensors[i].Scope != TTemperatureScope::Other)
                cpu.Temperatures.push_back(i);
        for (int i = 0; cpu.Temperatures.empty() && i < static_cast<int>(sensors.size()); ++i)
            cpu.Temperatures.push_back(i);
    }

    void AssignEnergyZones(TCpuSensors& cpu) const
    {
        const std::vector<TEnergyZone>& zones = FMap.FZones;
        // A CPU may get several zones, one for each die of its package. If its package is unknown,
        // a single zone must be its own, but among several there is no telling, and it gets none.
        for (int i = 0; i < static_cast<int>(zones.size()); ++i)
            if (zones[i].Package == cpu.Package || (cpu.Package < 0 && zones.size() == 1))
                cpu.EnergyZones.push_back(i);
    }

    fs::path FRoot;
    TSensorMap FMap;
    // Index into FThrottleFiles by package and core, with core -1 for the counter of the whole
    // package.
    std::map<std::pair<int, int>, int> FCounters;
    // Index into FFrequencyFiles by the resolved path of the cpufreq policy.
    std::map<fs::path, int> FClocks;
};

// A machine with hundreds of CPUs keeps more files open than the usual soft limit allows,
// and running out in the middle would also fail the reads of names and topology on the way.
TSensorMap TSensorMap::Discover(const std::string& sysfsRoot)
{
    RaiseOpenFileLimit();
    return TSensorDiscovery(sysfsRoot).Run();
}

TSensorMap::~TSensorMap()
{
    for (const std::vector<TFile>* files : {&FFrequencyFiles, &FTemperatureFiles, &FThrottleFiles, &FEnergyFiles})
        for (const TFile& file : *files)
            if (file.Fd >= 0)
                ::close(file.Fd);
}

// A CPU's position in FCpus, which differs from its number where numbers are skipped: with CPUs 0
// and 2, CPU 2 is at slot 1 and CPU 1 gives nullopt.
std::optional<size_t> TSensorMap::SlotOf(int cpu) const
{
    const auto found = std::lower_bound(FCpus.begin(), FCpus.end(), cpu,
                                        [](const TCpuSensors& sensors, int wanted) { return sensors.Cpu < wanted; });
    if (found == FCpus.end() || found->Cpu != cpu)
        return std::nullopt;
    return static_cast<size_t>(found - FCpus.begin());
}

// Sizes each list to match its files once, so that Read can write by index and sampling need not
// grow a vector. A snapshot fits only the map that made it.
TSensorSnapshot TSensorMap::NewSnapshot() const
{
    return {TSensorSet::All, std::vector<TReading>(FFrequencyFiles.size()),
            std::vector<TReading>(FTemperatureFiles.size()), std::vector<TReading>(FThrottleFiles.size()),
            std::vector<TReading>(FEnergyFiles.size())};
}

// Fills readings[i] from files[i]; readings has to be at least as long as files. A file that never
// opened passes on the status from its opening without another attempt.
void TSensorMap::ReadAll(const std::vector<TFile>& files, std::vector<TReading>& readings, TPhysicalRange range)
{
    for (size_t i = 0; i < files.size(); ++i) {
        readings[i] = files[i].Fd >= 0 ? ReadInteger(files[i].Fd) : TReading{0, files[i].Status};
        // A number that parses but lies outside the possible range is treated as a failed read,
        // and its value is replaced by 0 so that it cannot slip into a calculation.
        if (readings[i].Ok() && (readings[i].Value < range.Lowest || readings[i].Value > range.Highest))
            readings[i] = {0, TSensorStatus::Unreadable};
    }
}

void TSensorMap::Read(TSensorSnapshot& snapshot, TSensorSet set) const
{
    // Records how much of the snapshot is fresh. After a read of Clocks alone, the other three
    // lists still hold what an earlier read left there.
    snapshot.Set = set;
    ReadAll(FFrequencyFiles, snapshot.Frequencies, ClockRange);
    if (set == TSensorSet::Clocks)
        return;
    ReadAll(FTemperatureFiles, snapshot.Temperatures, TemperatureRange);
    ReadAll(FThrottleFiles, snapshot.ThrottleCounts, CountRange);
    ReadAll(FEnergyFiles, snapshot.Energies, CountRange);
}

// Sums up a snapshot by status, so it says only as much as the last Read filled in. Clocks and
// throttle counters are counted per CPU, temperatures and energies per file: four CPUs that share
// one readable clock file count as four readable clocks.
TSensorAvailability TSensorMap::Availability(const TSensorSnapshot& snapshot) const
{
    TSensorAvailability found;
    found.Cpus = FCpus.size();
    for (const TCpuSensors& cpu : FCpus) {
        Count(found.Clocks, StatusAt(snapshot.Frequencies, cpu.Clock));
        // Each CPU counts once here, by the better of its two counters: with the core's denied and
        // the package's readable, it counts as readable.
        Count(found.ThrottleCounters,
              MoreTelling(StatusAt(snapshot.ThrottleCounts, cpu.CoreThrottle),
                          StatusAt(snapshot.ThrottleCounts, cpu.PackageThrottle)));
    }
    for (const TReading& reading : snapshot.Temperatures)
        Count(found.Temperatures, reading.Status);
    for (const TReading& reading : snapshot.Energies)
        Count(found.PackageEnergy, reading.Status);
    found.TemperatureChips = ChipsRead(FTemperatures, snapshot.Temperatures);
    return found;
}

} // namespace vornex

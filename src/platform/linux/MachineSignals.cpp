/*
 * Collects the kernel's counts of hardware events from two places: the per-CPU rows of the
 * interrupts file under procRoot, and the per-controller error files under sysfsRoot. Both readers
 * fill the same TMachineCounters, adding to Counts and setting the status of a signal's entry in
 * Sources. That vector is indexed by the signal's enum value, so ReadMachineCounters fills it
 * before calling either reader. Trouble with a file ends up as a status with a reason, and a
 * signal that neither reader touches stays Absent.
 */
#include "platform/MachineSignals.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <utility>

#include "common/Conversion.h"
#include "platform/Files.h"

namespace vornex {

namespace {

// The signals that share one fate when the interrupts file as a whole cannot be used:
// ReadInterrupts then gives them all the same status and reason.
constexpr TMachineSignal InterruptSignals[]
    = {TMachineSignal::MachineCheck, TMachineSignal::MachineCheckPoll, TMachineSignal::ThermalEvent,
       TMachineSignal::Threshold, TMachineSignal::Deferred};

bool IsAbsence(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

void SetStatus(TSignalSource& source, TSourceStatus status, std::string reason = {})
{
    source.Status = status;
    source.Reason = std::move(reason);
}

// Cuts the next word off the front of text and returns it, empty once no word is left. With " 12
// 34" start is 1 and end is 3: it returns "12" and leaves " 34". The two min calls turn npos into
// the text's length, so substr and remove_prefix stay in range.
std::string_view NextWord(std::string_view& text)
{
    const size_t start = std::min(text.find_first_not_of(" \t\n"), text.size());
    const size_t end = std::min(text.find_first_of(" \t\n", start), text.size());
    const std::string_view word = text.substr(start, end - start);
    text.remove_prefix(end);
    return word;
}

// "           CPU0       CPU2" -> {0, 2}: only online CPUs have a column.
std::vector<int> HeaderCpus(std::string_view header)
{
    std::vector<int> cpus;
    for (std::string_view word = NextWord(header); !word.empty(); word = NextWord(header)) {
        const std::optional<int64_t> cpu
            = word.starts_with("CPU") ? WholeNumber<int64_t>(word.substr(3)) : std::nullopt;
        // One odd word discards the whole header: with a column missing from the list, later
        // counts would go to the wrong CPU.
        if (!cpu || *cpu < 0)
            return {};
        cpus.push_back(static_cast<int>(*cpu));
    }
    return cpus;
}

// A row's counts, one per column; its description follows them.
bool ReadRow(std::string_view row, const std::vector<int>& cpus, TMachineSignal signal,
             std::vector<TSignalCount>& counts)
{
    // Gathered apart from counts, so that a row that ends too early adds nothing instead of the
    // counts of its first few CPUs.
    std::vector<TSignalCount> read;
    for (const int cpu : cpus) {
        const std::optional<int64_t> value = WholeNumber<int64_t>(NextWord(row));
        if (!value)
            return false;
        read.push_back({signal, cpu, *value});
    }
    counts.insert(counts.end(), read.begin(), read.end());
    return true;
}

// The kernel writes each row once: a second one (a file written by hand) makes the counter
// ambiguous, and counts taken from either would rise and fall between readings of a file that
// never changed.
void RefuseRepeatedRow(const std::string& path, TMachineSignal signal, TMachineCounters& counters)
{
    // Takes back what the first row added; a third row comes here again and finds nothing left to
    // remove.
    std::erase_if(counters.Counts, [signal](const TSignalCount& count) { return count.Signal == signal; });
    SetStatus(counters.Sources[static_cast<size_t>(signal)], TSourceStatus::Unreadable,
              path + ": its " + SignalName(signal) + " row appears more than once");
}

void ReadInterrupts(const std::string& procRoot, TMachineCounters& counters)
{
    const std::string path = procRoot + "/interrupts";
    const TKernelText file = ReadKernelFile(path);
    const auto setAll = [&](TSourceStatus status, const std::string& reason) {
        for (const TMachineSignal signal : InterruptSignals)
            SetStatus(counters.Sources[static_cast<size_t>(signal)], status, reason);
    };
    if (!file.Read()) {
        setAll(IsAbsence(file.File.Error) ? TSourceStatus::Absent : TSourceStatus::Unreadable,
               path + ": " + file.File.Reason());
        return;
    }
    // A view into file.Text, as are the lines and labels cut from it, so file has to outlive the
    // loop below.
    std::string_view text = file.Text;
    const size_t headerEnd = std::min(text.find('\n'), text.size());
    const std::vector<int> cpus = HeaderCpus(text.substr(0, headerEnd));
    if (cpus.empty()) {
        setAll(TSourceStatus::Unreadable, path + ": no line of CPU columns at its start");
        return;
    }
    // Leaves the newline in front. At the top of each round text starts with a newline, which the
    // round drops first, so an empty line still moves the loop forward.
    text.remove_prefix(headerEnd);
    std::array<bool, MachineSignalCount> seen{};
    while (!text.empty()) {
        text.remove_prefix(1);
        const size_t lineEnd = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, lineEnd);
        text.remove_prefix(lineEnd);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view label = line.substr(0, colon);
        const std::optional<TMachineSignal> signal = SignalNamed(NextWord(label));
        // Signals counted per controller belong to ReadMemoryControllers, so a row here with such
        // a name is passed over.
        if (!signal || CountsPerController(*signal))
            continue;
        TSignalSource& source = counters.Sources[static_cast<size_t>(*signal)];
        // The row is marked as seen before it is read, so a second row is refused even when the
        // first one had too few counts.
        if (std::exchange(seen[static_cast<size_t>(*signal)], true)) {
            RefuseRepeatedRow(path, *signal, counters);
            continue;
        }
        if (ReadRow(line.substr(colon + 1), cpus, *signal, counters.Counts))
            SetStatus(source, TSourceStatus::Read);
        else
            SetStatus(source, TSourceStatus::Unreadable,
                      path + ": its " + SignalName(*signal) + " row has fewer counts than CPU columns");
    }
}

// mc0, mc1, ...: each memory controller's number.
std::vector<int> MemoryControllers(const std::filesystem::path& folder, std::error_code& error)
{
    std::vector<int> controllers;
    // The error_code overloads report a missing or unreadable folder through error instead of
    // throwing, and an error part way ends the loop.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (const std::optional<int64_t> number
            = name.starts_with("mc") ? WholeNumber<int64_t>(std::string_view(name).substr(2)) : std::nullopt)
            controllers.push_back(static_cast<int>(*number));
    }
    // A directory lists its entries in no set order; sorting keeps the order of the counts the
    // same from one reading to the next.
    std::sort(controllers.begin(), controllers.end());
    return controllers;
}

// A controller whose file cannot be read makes the signal unreadable: what the others read stays.
void ReadControllerCount(const std::string& path, int controller, TSignalSource& source,
                         std::vector<TSignalCount>& counts)
{
    const TKernelText file = ReadKernelFile(path);
    std::string_view text = file.Text;
    const std::optional<int64_t> value = file.Read() ? WholeNumber<int64_t>(NextWord(text)) : std::nullopt;
    if (value) {
        counts.push_back({source.Signal, controller, *value});
        // Only Absent moves up to Read. If mc0 was unreadable and mc1 holds 5, the 5 is kept but
        // the status stays Unreadable, so the total is not taken for complete.
        if (source.Status == TSourceStatus::Absent)
            SetStatus(source, TSourceStatus::Read);
    } else if (!IsAbsence(file.File.Error)) {
        SetStatus(source, TSourceStatus::Unreadable, path + ": " + (file.Read() ? "not a count" : file.File.Reason()));
    }
}

void ReadMemoryControllers(const std::string& sysfsRoot, TMachineCounters& counters)
{
    const std::string folder = sysfsRoot + "/devices/system/edac/mc";
    TSignalSource& corrected = counters.Sources[static_cast<size_t>(TMachineSignal::MemoryCorrected)];
    TSignalSource& uncorrected = counters.Sources[static_cast<size_t>(TMachineSignal::MemoryUncorrected)];
    std::error_code error;
    const std::vector<int> controllers = MemoryControllers(folder, error);
    // A missing folder is no failure: the list is then empty and both sources keep the Absent they
    // started with.
    if (error && !IsAbsence(error.value())) {
        for (TSignalSource* source : {&corrected, &uncorrected})
            SetStatus(*source, TSourceStatus::Unreadable, folder + ": " + error.message());
        return;
    }
    for (const int controller : controllers) {
        const std::string prefix = folder + "/mc" + std::to_string(controller) + "/";
        ReadControllerCount(prefix + "ce_count", controller, corrected, counters.Counts);
        ReadControllerCount(prefix + "ue_count", controller, uncorrected, counters.Counts);
    }
}

} // namespace

TMachineCounters ReadMachineCounters(const std::string& procRoot, const std::string& sysfsRoot)
{
    TMachineCounters counters;
    // Pushed in enum order, so that the entry at index i is that of signal i, as the readers'
    // casts expect.
    for (size_t i = 0; i < MachineSignalCount; ++i)
        counters.Sources.push_back({static_cast<TMachineSignal>(i), TSourceStatus::Absent, {}});
    ReadInterrupts(procRoot, counters);
    ReadMemoryControllers(sysfsRoot, counters);
    return counters;
}

} // namespace vornex

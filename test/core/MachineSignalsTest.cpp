/*
 * Checks how hardware error counters are read from a proc and a sysfs root, how their rises are
 * found over time and how much weight a rise gets. The reading tests point ReadMachineCounters at
 * stored trees or temporary copies, then turn its Sources and Counts into maps for comparison. Two
 * tests also run a TMachineWatch on a temporary interrupts file, one left alone and one replaced
 * while the watch runs. The last two work on values built in memory and touch no files.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <thread>

#include "TestFiles.h"
#include "burn/MachineWatch.h"
#include "platform/MachineSignals.h"

using namespace vornex;

namespace {

const std::string Data = VORNEX_TEST_DATA "/machine-signals";
const std::string Edac = Data + "/edac";
// Cases with this root expect both EDAC sources to be absent, so tests of the interrupts file get
// no memory counts mixed in.
const std::string NoEdac = VORNEX_TEST_DATA "/sysfs/vm";

using TStatuses = std::map<std::string, TSourceStatus>;
using TExpectedCounts = std::map<std::pair<std::string, int>, int64_t>;

// Keyed by name, so comparing the whole map checks that no source is missing or extra, whatever
// their order.
TStatuses StatusesOf(const TMachineCounters& counters)
{
    TStatuses statuses;
    for (const TSignalSource& source : counters.Sources)
        statuses[SignalName(source.Signal)] = source.Status;
    return statuses;
}

// A counter that was not read has no key here, which keeps it apart from a counter that was read
// as 0.
TExpectedCounts CountsOf(const TMachineCounters& counters)
{
    TExpectedCounts counts;
    for (const TSignalCount& count : counters.Counts)
        counts[{SignalName(count.Signal), count.Unit}] = count.Value;
    return counts;
}

constexpr TSourceStatus Read = TSourceStatus::Read;
constexpr TSourceStatus Absent = TSourceStatus::Absent;
constexpr TSourceStatus Unreadable = TSourceStatus::Unreadable;

// One machine to read. Statuses must match as a whole, while Counts is only a sample of the counts
// expected.
struct TMachineCase {
    const char* Name;
    std::string ProcRoot;
    std::string SysfsRoot;
    TStatuses Statuses;
    // A few counts that locate each row's columns; a CPU without a column has no count at all.
    TExpectedCounts Counts;
    // Keys that must have no count; a count of 0 for one of them fails the test.
    std::vector<std::pair<std::string, int>> Missing;
};

TEST(MachineSignals, ReadsEachMachinesRowsByItsCpuColumnsAndEachMemoryController)
{
    // The unit in a key is a CPU number for the interrupt rows and a controller number for EDAC.
    // On the intel machine CPU 2 is offline, so TRM has 5 under CPU 3 and nothing under 2: a
    // column belongs to the CPU it is labelled with, not to its position.
    const TMachineCase cases[] = {
        {"intel, CPU 2 offline",
         Data + "/intel",
         NoEdac,
         {{"MCE", Read},
          {"MCP", Read},
          {"TRM", Read},
          {"THR", Read},
          {"DFR", Read},
          {"EDAC CE", Absent},
          {"EDAC UE", Absent}},
         {{{"THR", 1}, 2}, {{"TRM", 3}, 5}, {{"MCP", 0}, 412}, {{"MCE", 3}, 0}},
         {{"THR", 2}, {"TRM", 2}}},
        {"amd, wide labels",
         Data + "/amd",
         Edac,
         {{"MCE", Read},
          {"MCP", Read},
          {"TRM", Read},
          {"THR", Read},
          {"DFR", Read},
          {"EDAC CE", Read},
          {"EDAC UE", Read}},
         {{{"DFR", 3}, 2},
          {{"THR", 2}, 1},
          {{"MCP", 1}, 96},
          {{"EDAC CE", 0}, 7},
          {{"EDAC CE", 1}, 0},
          {{"EDAC UE", 1}, 0}},
         {{"DFR", 4}, {"EDAC CE", 2}}},
        {"virtual machine",
         Data + "/vm",
         NoEdac,
         {{"MCE", Absent},
          {"MCP", Absent},
          {"TRM", Read},
          {"THR", Absent},
          {"DFR", Absent},
          {"EDAC CE", Absent},
          {"EDAC UE", Absent}},
         {{{"TRM", 0}, 0}},
         {{"MCE", 0}}},
        {"no proc at all",
         Data + "/nowhere",
         Data + "/nowhere",
         {{"MCE", Absent},
          {"MCP", Absent},
          {"TRM", Absent},
          {"THR", Absent},
          {"DFR", Absent},
          {"EDAC CE", Absent},
          {"EDAC UE", Absent}},
         {},
         {{"TRM", 0}}},
    };
    for (const TMachineCase& machine : cases) {
        SCOPED_TRACE(machine.Name);
        const TMachineCounters counters = ReadMachineCounters(machine.ProcRoot, machine.SysfsRoot);
        EXPECT_EQ(StatusesOf(counters), machine.Statuses);
        const TExpectedCounts counts = CountsOf(counters);
        for (const auto& [key, value] : machine.Counts) {
            // The key is asserted first because at() would throw on a missing one. A failure here
            // ends the whole test, so the machines after it are not checked.
            ASSERT_TRUE(counts.contains(key)) << key.first << " of " << key.second;
            EXPECT_EQ(counts.at(key), value) << key.first << " of " << key.second;
        }
        for (const auto& key : machine.Missing)
            EXPECT_FALSE(counts.contains(key)) << key.first << " of " << key.second;
    }
}

// What cannot be read says why and gives no count, while what could be read stays.
TEST(MachineSignals, AnUnreadableSourceSaysWhyAndIsNeverZero)
{
    TTempDir proc("machine-signals-proc");
    // A directory in place of the file exists but cannot be read as one, so the status must be
    // Unreadable and not Absent.
    std::filesystem::create_directory(proc.Path() / "interrupts");
    const TMachineCounters folder = ReadMachineCounters(proc.Path().string(), NoEdac);
    EXPECT_EQ(folder.Sources[0].Status, Unreadable);
    EXPECT_EQ(folder.Sources[0].Reason, proc.File("interrupts") + ": it is a directory, not a regular file");
    EXPECT_TRUE(folder.Counts.empty());

    // The directory has to go before a file of the same name can be written.
    std::filesystem::remove(proc.Path() / "interrupts");
    std::string shortRow = ReadFile(Data + "/intel/interrupts");
    // The text searched for is 26 characters long, 4 for the label and 11 for each of two columns.
    // Putting one column in its place leaves the row a number short. If the stored file no longer
    // held this text, find would give npos and replace would throw.
    shortRow.replace(shortRow.find("MCE:          0          0"), 26, "MCE:          0");
    std::ofstream(proc.File("interrupts")) << shortRow;
    // The tree is copied because the steps below alter it, and the stored data serves other tests.
    std::filesystem::copy(Edac, proc.Path() / "sys", std::filesystem::copy_options::recursive);
    const std::filesystem::path ceCount = proc.Path() / "sys/devices/system/edac/mc/mc1/ce_count";
    std::filesystem::remove(ceCount);
    // A directory makes the read fail for every user, root included, which removing the read
    // permission would not.
    std::filesystem::create_directory(ceCount);
    const TMachineCounters broken = ReadMachineCounters(proc.Path().string(), (proc.Path() / "sys").string());
    const TStatuses statuses = StatusesOf(broken);
    EXPECT_EQ(statuses.at("MCE"), Unreadable);
    EXPECT_EQ(statuses.at("MCP"), Read);
    EXPECT_EQ(statuses.at("EDAC CE"), Unreadable);
    // Sources is indexed by the signal's enum value, which is also why index 0 stands for the
    // machine check elsewhere in these tests.
    EXPECT_NE(broken.Sources[static_cast<size_t>(TMachineSignal::MemoryCorrected)].Reason.find("mc1/ce_count"),
              std::string::npos);
    EXPECT_EQ(statuses.at("EDAC UE"), Read);
    const TExpectedCounts counts = CountsOf(broken);
    // The short row loses all its counts, even that of CPU 0, whose number is still there. EDAC
    // loses only the broken controller: controller 0 keeps its 7 although the source as a whole is
    // Unreadable.
    EXPECT_FALSE(counts.contains({"MCE", 0}));
    EXPECT_FALSE(counts.contains({"EDAC CE", 1}));
    EXPECT_EQ(counts.at({"EDAC CE", 0}), 7);
}

// A file written by hand with an MCE row twice: the counter is ambiguous, so it is unreadable and
// counts nothing, and a watch of the unchanging file sees no rise.
TEST(MachineSignals, ARowWrittenTwiceIsUnreadableAndNeverRises)
{
    TTempDir proc("machine-signals-twice");
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read.
    std::ofstream(proc.File("interrupts"))
        << ReadFile(Data + "/intel/interrupts") << "MCE:          7          7          7   Machine check exceptions\n";
    const TMachineCounters counters = ReadMachineCounters(proc.Path().string(), NoEdac);
    const TStatuses statuses = StatusesOf(counters);
    EXPECT_EQ(statuses.at("MCE"), Unreadable);
    EXPECT_EQ(counters.Sources[0].Reason, proc.File("interrupts") + ": its MCE row appears more than once");
    EXPECT_EQ(statuses.at("MCP"), Read);
    const TExpectedCounts counts = CountsOf(counters);
    EXPECT_FALSE(counts.contains({"MCE", 0}));
    EXPECT_EQ(counts.at({"MCP", 0}), 412);

    TMachineWatch watch(proc.Path().string(), NoEdac, std::chrono::milliseconds(5));
    watch.Start();
    // Ten times the 5 ms given to the watch, to leave room for repeated readings. A slow machine
    // can only make them fewer, which cannot make a test that expects no events fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    watch.Stop();
    EXPECT_TRUE(watch.Signals().Events.empty());
    EXPECT_EQ(watch.Signals().Sources[0].Status, Unreadable);
}

// A row missing from the first reading and read since is read from then on, never absent beside
// its rises.
TEST(MachineSignals, ARowThatAppearsIsReadFromThenOn)
{
    TTempDir proc("machine-signals-appears");
    std::string interrupts = ReadFile(Data + "/intel/interrupts");
    const size_t mce = interrupts.find("MCE:");
    // The row is taken with its newline, so erasing it leaves no blank line behind.
    const std::string row = interrupts.substr(mce, interrupts.find('\n', mce) + 1 - mce);
    // The row is erased from a copy, since the full text is written later.
    std::ofstream(proc.File("interrupts")) << std::string(interrupts).erase(mce, row.size());
    TMachineWatch watch(proc.Path().string(), NoEdac, std::chrono::milliseconds(5));
    // The status is there before Start, so the first reading does not depend on the watch running.
    EXPECT_EQ(watch.Signals().Sources[0].Status, Absent);
    watch.Start();
    std::ofstream(proc.File("interrupts.new")) << interrupts;
    // Renaming replaces the file in one step, so the watch sees either the old text or the new one
    // and never a half-written file.
    std::filesystem::rename(proc.File("interrupts.new"), proc.File("interrupts"));
    // Waits for at least a second in all before giving up, and stops as soon as the status
    // changes. Signals is called here while the watch is still running.
    for (int wait = 0; wait < 1000 && watch.Signals().Sources[0].Status == Absent; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    watch.Stop();
    EXPECT_EQ(watch.Signals().Sources[0].Status, Read);

    std::vector<TSignalSource> logged = watch.Signals().Sources;
    // NoteRead is tried without a watch: the source is set back to Absent in a copy, and noting
    // one read must turn it to Read.
    logged[0] = {TMachineSignal::MachineCheck, Absent, {}};
    NoteRead(logged, TMachineSignal::MachineCheck);
    EXPECT_EQ(logged[0].Status, Read) << "a rise in a log tells the same";
}

// Leaves Sources empty, as these tests give TakeRises nothing but counts.
TMachineCounters Reading(std::vector<TSignalCount> counts)
{
    return {{}, std::move(counts)};
}

// A counter's first reading is its baseline; one that a reading missed keeps its value, so the
// rise across the gap counts; a reset is no rise.
TEST(MachineSignals, RisesCountFromTheLastValueKnown)
{
    constexpr TMachineSignal Mce = TMachineSignal::MachineCheck;
    constexpr TMachineSignal Ce = TMachineSignal::MemoryCorrected;
    TKnownCounts known;
    EXPECT_TRUE(TakeRises(known, Reading({{Mce, 0, 5}, {Ce, 1, 9}}), 1).empty());
    // MCE on CPU 0 goes from 5 to 7, a rise of 2. The CE count stays at 9, and MCE on CPU 3 is
    // seen for the first time, so its 4 is a baseline and no event.
    const std::vector<TSignalEvent> rises = TakeRises(known, Reading({{Mce, 0, 7}, {Ce, 1, 9}, {Mce, 3, 4}}), 2);
    ASSERT_EQ(rises.size(), 1u);
    EXPECT_EQ(rises[0].TimeNs, 2);
    EXPECT_EQ(rises[0].Signal, Mce);
    EXPECT_EQ(rises[0].Unit, 0);
    EXPECT_EQ(rises[0].Rise, 2);
    EXPECT_TRUE(TakeRises(known, Reading({{Mce, 0, 7}}), 3).empty());
    // MCE on CPU 0 falls from 7 to 0, which is a reset. CE was missing from the reading before, so
    // its 12 is compared with the 9 known from earlier and gives 3.
    const std::vector<TSignalEvent> afterGap = TakeRises(known, Reading({{Mce, 0, 0}, {Ce, 1, 12}, {Mce, 3, 4}}), 4);
    ASSERT_EQ(afterGap.size(), 1u);
    EXPECT_EQ(afterGap[0].Signal, Ce);
    EXPECT_EQ(afterGap[0].Rise, 3);
    EXPECT_EQ(TakeRises(known, Reading({{Mce, 0, 1}}), 5).size(), 1u) << "counting goes on from the reset";
}

TEST(MachineSignals, OnlyUncorrectedSignalsCountOnCpusTheRunDidNotTest)
{
    const std::vector<int> tested{1, 2};
    // Builds an event at time 0 with a rise of 1, so only the signal and the unit differ between
    // the checks.
    const auto weight = [&](TMachineSignal signal, int unit) { return WeightOf({0, signal, unit, 1}, tested); };
    EXPECT_EQ(weight(TMachineSignal::MachineCheck, 7), TSignalWeight::Uncorrected);
    EXPECT_EQ(weight(TMachineSignal::MemoryUncorrected, 0), TSignalWeight::Uncorrected);
    // The unit of a memory signal is a controller, so 3 not being among the tested CPUs does not
    // lower its weight. For Threshold the unit is a CPU: 2 was tested and counts as Corrected, 3
    // was not and is merely Reported.
    EXPECT_EQ(weight(TMachineSignal::MemoryCorrected, 3), TSignalWeight::Corrected);
    EXPECT_EQ(weight(TMachineSignal::Threshold, 2), TSignalWeight::Corrected);
    EXPECT_EQ(weight(TMachineSignal::Threshold, 3), TSignalWeight::Reported);
    EXPECT_EQ(weight(TMachineSignal::Deferred, 1), TSignalWeight::Corrected);
    // These two are Reported even on a CPU that was tested.
    EXPECT_EQ(weight(TMachineSignal::ThermalEvent, 1), TSignalWeight::Reported);
    EXPECT_EQ(weight(TMachineSignal::MachineCheckPoll, 1), TSignalWeight::Reported);
}

} // namespace

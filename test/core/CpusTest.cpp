/*
 * Tests pinning threads to CPUs, reading the affinity mask, measuring a thread's own CPU time and
 * reading the CPU topology. Most of it runs on the real machine, so the expected values come from
 * its allowed CPUs rather than from constants. Tests that change affinity do so on other threads
 * and often check afterwards that the calling thread kept its mask. Topology is also read from a
 * fixture tree, where missing and damaged files can be staged.
 */
#include "platform/Cpus.h"
#include "common/Exceptions.h"
#include "platform/PinnedThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

using namespace vornex;

namespace {

using namespace std::chrono_literals;

// Affinity belongs to a thread: what a body does to it there ends with that thread.
template <class TBody>
void OnThreadOfItsOwn(TBody body)
{
    // Joining at once keeps the caller's variables alive for as long as a body uses them by
    // reference.
    std::thread(body).join();
}

TEST(AllowedCpus, AreSortedCpusOfThisMachine)
{
    const std::vector<int> cpus = AllowedCpus();
    // The test must stop here on an empty list, since front and back below need an element.
    ASSERT_FALSE(cpus.empty());
    EXPECT_TRUE(std::is_sorted(cpus.begin(), cpus.end()));
    EXPECT_GE(cpus.front(), 0);
    EXPECT_LT(cpus.back(), ConfiguredCpuCount());
}

TEST(AllowedCpus, FollowANarrowedMask)
{
    const std::vector<int> all = AllowedCpus();
    for (int cpu : all)
        OnThreadOfItsOwn([cpu] {
            cpu_set_t only;
            CPU_ZERO(&only);
            CPU_SET(cpu, &only);
            // A pid of 0 means the calling thread, so the mask of the test's main thread is
            // untouched.
            ASSERT_EQ(sched_setaffinity(0, sizeof only, &only), 0);
            EXPECT_EQ(AllowedCpus(), std::vector<int>{cpu});
        });
    EXPECT_EQ(AllowedCpus(), all);
}

TEST(PinCurrentThread, MovesTheThreadFromCpuToCpu)
{
    std::vector<int> cpus = AllowedCpus();
    cpus.insert(cpus.end(), cpus.rbegin(), cpus.rend());
    OnThreadOfItsOwn([&cpus] {
        for (int cpu : cpus) {
            // Each call must replace the mask left by the previous one. The thread must also be on
            // the new CPU by the time the call returns, as the next line reads its position at
            // once.
            PinCurrentThread(cpu);
            EXPECT_EQ(sched_getcpu(), cpu);
            EXPECT_EQ(AllowedCpus(), std::vector<int>{cpu});
        }
    });
}

TEST(PinCurrentThread, RefusesACpuThatDoesNotExistWithTheReason)
{
    // Lies beyond the configured CPUs, so the kernel rejects it and the message ends in the
    // system's error text. A negative number gets a wording of its own.
    const int missing = ConfiguredCpuCount() + 7;
    const struct {
        int Cpu;
        std::string Message;
    } cases[] = {
        {-1, "Cannot pin a thread to CPU -1: there is no such CPU"},
        {missing, "Cannot pin a thread to CPU " + std::to_string(missing) + ": Invalid argument"},
    };
    for (const auto& c : cases)
        OnThreadOfItsOwn([&c] {
            // The exception has to be caught inside the thread, because one that leaves a
            // std::thread's body ends the program.
            try {
                PinCurrentThread(c.Cpu);
                ADD_FAILURE() << "pinned to CPU " << c.Cpu;
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), c.Message);
            }
        });
}

// Each CPU's work runs there, all at once, while the asking thread stays where it was.
TEST(PinnedThread, RunsTheWorkOnItsCpuAndLeavesTheCallerWhereItWas)
{
    const std::vector<int> all = AllowedCpus();
    // Both vectors get their full size before any thread starts, and each thread writes only its
    // own element, so no lock is needed.
    std::vector<std::vector<int>> allowed(all.size());
    std::vector<int> ranOn(all.size(), -1);
    std::vector<TPinnedThread> threads;
    // With the space reserved, adding a thread never moves the ones already running.
    threads.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i)
        threads.emplace_back(all[i], [&allowed, &ranOn, i] {
            allowed[i] = AllowedCpus();
            ranOn[i] = sched_getcpu();
        });
    // The results may be read only after every Join, which makes the threads' writes visible here.
    for (TPinnedThread& thread : threads)
        thread.Join();
    EXPECT_EQ(ranOn, all);
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(allowed[i], std::vector<int>{all[i]});
    EXPECT_EQ(AllowedCpus(), all);
}

// What the work raises comes back as it was raised; a CPU that cannot be pinned raises the pinning's
// reason and its work never runs; a thread let go without Join is still waited for.
TEST(PinnedThread, RaisesWhatThePinningOrTheWorkRaised)
{
    const int cpu = AllowedCpus().front();
    EXPECT_THROW(RunPinned(cpu, [] { throw ERangeError(); }), ERangeError);
    bool ran = false;
    try {
        RunPinned(-1, [&ran] { ran = true; });
        ADD_FAILURE() << "ran on CPU -1";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot pin a thread to CPU -1: there is no such CPU");
    }
    EXPECT_FALSE(ran);
    // Declared outside the inner block, so that it outlives the thread that writes to it.
    std::atomic<bool> ended{false};
    {
        // The sleep lets the block close while the work is still running, so the flag is set in
        // time only if the destructor waits. The error raised afterwards has nobody to receive it
        // and must not escape from the destructor.
        const TPinnedThread unheard(cpu, [&ended] {
            std::this_thread::sleep_for(20ms);
            ended = true;
            throw ERangeError();
        });
    }
    EXPECT_TRUE(ended);
}

TEST(ThreadCpuSeconds, StandStillWhileTheThreadSleepsAndOthersWork)
{
    // The burner uses CPU time in the same process while this thread sleeps. A clock of the whole
    // process would advance by up to about 0.2 s, ten times the limit checked below.
    std::atomic<bool> stop{false};
    std::thread burner([&stop] {
        while (!stop)
            ;
    });
    const double before = ThreadCpuSeconds();
    std::this_thread::sleep_for(200ms);
    const double during = ThreadCpuSeconds() - before;
    stop = true;
    burner.join();
    EXPECT_GE(during, 0.0);
    EXPECT_LT(during, 0.02);
}

TEST(ThreadCpuSeconds, AdvanceWithTheThreadsWork)
{
    const double start = ThreadCpuSeconds();
    // Ends the busy loop after 10 s if the thread's clock does not advance, so the test fails
    // instead of hanging.
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (ThreadCpuSeconds() - start < 0.05 && std::chrono::steady_clock::now() < giveUp)
        ;
    EXPECT_GE(ThreadCpuSeconds() - start, 0.05);
}

TEST(ReadCpuTopology, FromASysfsTree)
{
    const std::string root = VORNEX_TEST_DATA "/sysfs-topology";
    // An unknown value is -1, and each field stands alone: CPU 4 keeps its core 7 without a
    // package. Text such as "12abc" is refused whole, not read as 12.
    const struct {
        int Cpu;
        int Core;
        int Package;
    } cases[] = {
        {0, 0, 0},   {3, 5, 1}, {4, 7, -1}, // no package file
        {5, -1, -1}, // "12abc" and an empty file
        {9, -1, -1}, // no such CPU
    };
    for (const auto& c : cases) {
        const vornex::TCpuTopology topology = ReadCpuTopology(c.Cpu, root);
        EXPECT_EQ(topology.Cpu, c.Cpu);
        EXPECT_EQ(topology.Core, c.Core) << "cpu" << c.Cpu;
        EXPECT_EQ(topology.Package, c.Package) << "cpu" << c.Cpu;
    }
}

TEST(ReadCpuTopology, OfThisMachine)
{
    if (!std::filesystem::exists("/sys/devices/system/cpu/cpu0/topology/core_id"))
        GTEST_SKIP() << "this kernel shows no CPU topology";
    for (int cpu : AllowedCpus()) {
        const vornex::TCpuTopology topology = ReadCpuTopology(cpu);
        EXPECT_GE(topology.Core, 0) << "cpu" << cpu;
        EXPECT_GE(topology.Package, 0) << "cpu" << cpu;
    }
    // A CPU that does not exist yields unknown fields, not an exception.
    const vornex::TCpuTopology missing = ReadCpuTopology(ConfiguredCpuCount() + 7);
    EXPECT_EQ(missing.Core, -1);
    EXPECT_EQ(missing.Package, -1);
}

} // namespace

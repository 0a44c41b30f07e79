#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "SeededBurn.h"
#include "burn/BufferSize.h"
#include "burn/BurnRun.h"
#include "burn/Verification.h"
#include "burn/Workloads.h"
#include "burn/workloads/WordsRun.h"
#include "common/Digest.h"
#include "common/Exceptions.h"
#include "platform/Memory.h"

using namespace vornex;

namespace {

constexpr uint64_t Kibibyte = 1024;

struct TBufferBurn : TSeededBurn {
    TBufferBurn(const TWorkload& workload, uint64_t bytes) : TSeededBurn(workload, {}, ~uint64_t{0}, bytes) {}
};

// A sum for every 4 KiB of the copy; the cache and memory kernels compute the same on a buffer of
// one size, and every pass reaches the sums.
TEST(BufferWorkload, SumEvery4KiBOfTheCopyInEveryPass)
{
    TBufferBurn burn(RegisteredWorkload("cache"), 64 * Kibibyte);
    EXPECT_EQ(burn.Output({3, 0}, 1).size(), 8u);
    TBufferBurn another(RegisteredWorkload("memory"), 64 * Kibibyte);
    EXPECT_EQ(another.Output({3, 500}, 2), burn.Output({3, 500}, 2));
    EXPECT_NE(another.Output({4, 500}, 2), burn.Output({3, 500}, 2));
    EXPECT_NE(burn.Output({3, 500}, 3), burn.Output({3, 500}, 2)) << "every pass reaches the sums";
}

// A weak cell of the copy is named by its byte offset in the buffer, with both words and the bit.
TEST(BufferWorkload, AFlippedBitIsToldByItsOffsetSliceAndMask)
{
    TBufferBurn burn(RegisteredWorkload("cache"), 32 * Kibibyte);
    burn.Output({9, 17}, 2);
    const TExpectedAnswer expected = TExpectedAnswer::OfLastIteration(burn.Burn);
    burn.Burn.RunIteration(RegisteredWorkload("cache"), 2);
    burn.Burn.CorruptLastResult(1, 40);
    ASSERT_FALSE(expected.Matches(burn.Burn));
    const TMismatch mismatch = expected.Describe(burn.Burn);
    // The copy is the second half, 16 KiB on; block 1 of it starts 4 KiB further.
    EXPECT_EQ(mismatch.Where, "offset 0x5000");
    EXPECT_EQ(mismatch.Slice, 17);
    EXPECT_EQ(mismatch.Xor, "0x" + HexDigest(uint64_t{1} << 40));
}

struct TSizeCase {
    const char* Size;
    uint64_t Bytes;
};

class BufferSizes : public ::testing::TestWithParam<TSizeCase> {};

TEST_P(BufferSizes, AreReadInBytesOrBinaryUnits)
{
    EXPECT_EQ(BufferBytesFor(RegisteredWorkload("cache"), GetParam().Size, {0}), GetParam().Bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, BufferSizes,
                         ::testing::Values(TSizeCase{"8192", 8192}, TSizeCase{"64K", 64 * Kibibyte},
                                           TSizeCase{"64k", 64 * Kibibyte}, TSizeCase{"2M", 2048 * Kibibyte}));

TEST(BufferSize, TheCacheLevelsAreTheSharesTheSystemTells)
{
    const std::filesystem::path root = std::filesystem::path(testing::TempDir()) / "vornex-caches";
    const auto cache = [&](int index, const char* level, const char* type, const char* size, const char* sharers) {
        const std::filesystem::path dir = root / "devices/system/cpu/cpu2/cache" / ("index" + std::to_string(index));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "level") << level << "\n";
        std::ofstream(dir / "type") << type << "\n";
        std::ofstream(dir / "size") << size << "\n";
        std::ofstream(dir / "shared_cpu_list") << sharers << "\n";
    };
    cache(0, "1", "Instruction", "64K", "2");
    cache(1, "1", "Data", "48K", "2");
    cache(2, "2", "Unified", "2048K", "2-3");
    cache(3, "3", "Unified", "32M", "0-7,16-23");
    EXPECT_EQ(BufferBytesFor(RegisteredWorkload("cache"), "l1", {2}, root.string()), 48 * Kibibyte);
    EXPECT_EQ(BufferBytesFor(RegisteredWorkload("cache"), "L2", {2}, root.string()), 1024 * Kibibyte);
    EXPECT_EQ(BufferBytesFor(RegisteredWorkload("memory"), "l3", {2}, root.string()), 2048 * Kibibyte);
    EXPECT_THROW(BufferBytesFor(RegisteredWorkload("cache"), "l2", {5}, root.string()), Exception)
        << "a CPU the system says nothing of";
    std::filesystem::remove_all(root);
}

// The memory kernel's own choice lies beyond the caches yet within the free memory.
TEST(BufferSize, MemoryTakesAShareOfTheFreeMemory)
{
    const uint64_t bytes = BufferBytesFor(RegisteredWorkload("memory"), {}, {0, 1});
    EXPECT_GE(bytes, SmallestBufferBytes);
    EXPECT_LE(bytes, 256 * 1024 * Kibibyte);
    ASSERT_TRUE(AvailableMemoryBytes().has_value());
    EXPECT_LE(bytes * 5, *AvailableMemoryBytes());
    EXPECT_THROW(BufferBytesFor(RegisteredWorkload("memory"), std::to_string(*AvailableMemoryBytes()), {0}), Exception);
}

} // namespace

namespace {

constexpr uint64_t Mebibyte = 1024 * Kibibyte;

struct TRoomCase {
    const char* Name;
    TMemoryRoom Room;
    uint64_t Bytes;
    const char* Limit;
};

class BufferRoom : public ::testing::TestWithParam<TRoomCase> {};

// Each limit makes the memory kernel's own choice smaller, two CPUs' buffers and the four other
// runs' within it, and refuses a --size beyond it as memory the run cannot have, naming the limit.
TEST_P(BufferRoom, BoundsTheDefaultAndRefusesALargerSize)
{
    const TRoomCase& room = GetParam();
    const uint64_t bytes = BufferBytesFor(RegisteredWorkload("memory"), {}, {0, 1}, "/sys", room.Room);
    EXPECT_GE(bytes, Mebibyte);
    EXPECT_LE(bytes * 6, room.Bytes);
    EXPECT_EQ(BufferBytesFor(RegisteredWorkload("memory"), std::to_string(bytes), {0, 1}, "/sys", room.Room), bytes);
    try {
        BufferBytesFor(RegisteredWorkload("memory"), "1G", {0, 1}, "/sys", room.Room);
        FAIL() << "a gigabyte a CPU was taken";
    } catch (const EMemoryShort& error) {
        EXPECT_NE(error.Message().find(room.Limit), std::string::npos) << error.Message();
        EXPECT_NE(error.Message().find("the most that fits is --size "), std::string::npos) << error.Message();
    }
}

const uint64_t Stacks = 10 * ThreadStackBytes();

INSTANTIATE_TEST_SUITE_P(
    Limits, BufferRoom,
    ::testing::Values(TRoomCase{"Free", {300 * Mebibyte, {}, {}}, 300 * Mebibyte, "300 MiB of free memory"},
                      TRoomCase{"Cgroup",
                                {{}, 300 * Mebibyte, {}},
                                300 * Mebibyte,
                                "300 MiB that the memory limit of this process's cgroup leaves"},
                      TRoomCase{"AddressSpace",
                                {{}, {}, 600 * Mebibyte},
                                600 * Mebibyte - Stacks,
                                "that the address-space limit (ulimit -v) leaves"}),
    [](const auto& info) { return std::string(info.param.Name); });

// An address space that cannot hold a run's threads refuses every workload before it starts.
TEST(BufferRoom, AnAddressSpaceTooSmallForTheThreadsRefusesAnyWorkload)
{
    const TMemoryRoom room{{}, {}, 50 * Mebibyte};
    try {
        BufferBytesFor(RegisteredWorkload("fibonacci"), {}, {0}, "/sys", room);
        FAIL() << "a run without buffers was let start";
    } catch (const EMemoryShort& error) {
        EXPECT_NE(error.Message().find("leaves this process 50 MiB, and a run on 1 CPU takes at least"),
                  std::string::npos)
            << error.Message();
    }
    EXPECT_THROW(BufferBytesFor(RegisteredWorkload("memory"), "64K", {0}, "/sys", room), EMemoryShort);
    EXPECT_EQ(BufferBytesFor(RegisteredWorkload("fibonacci"), {}, {0}, "/sys", {{}, {}, 500 * Mebibyte}), 0u);
}

// A tree of files under a temporary root, written as the kernel would show them.
class TFakeRoot {
public:
    explicit TFakeRoot(const std::string& name) : FRoot(std::filesystem::path(testing::TempDir()) / name)
    {
        std::filesystem::remove_all(FRoot);
    }
    ~TFakeRoot() { std::filesystem::remove_all(FRoot); }

    void Write(const std::string& file, const std::string& text) const
    {
        std::filesystem::create_directories((FRoot / file).parent_path());
        std::ofstream(FRoot / file) << text;
    }
    std::string Path() const { return FRoot.string(); }

private:
    std::filesystem::path FRoot;
};

// The cgroup is the memory controller's of /proc/self/cgroup (v1) or the unified one (v2); its
// limit and those above it bound the room, less what each holds beyond its droppable file cache.
TEST(MemoryRoom, TheTightestCgroupLimitOnTheWayUpCounts)
{
    TFakeRoot v2("vornex-cgroup-v2");
    v2.Write("proc/meminfo", "MemTotal:       8000000 kB\nMemAvailable:    2048000 kB\n");
    v2.Write("proc/self/cgroup", "0::/jobs/burn\n");
    v2.Write("sys/fs/cgroup/jobs/burn/memory.max", "max\n");
    v2.Write("sys/fs/cgroup/jobs/burn/memory.current", "104857600\n");
    v2.Write("sys/fs/cgroup/jobs/memory.max", "1073741824\n");
    v2.Write("sys/fs/cgroup/jobs/memory.current", "419430400\n");
    v2.Write("sys/fs/cgroup/jobs/memory.stat", "active_file 5\ninactive_file 104857600\n");
    const TMemoryRoom room = MemoryRoom(v2.Path() + "/proc", v2.Path() + "/sys");
    EXPECT_EQ(room.Free, 2048000 * Kibibyte);
    EXPECT_EQ(room.Cgroup, 1024 * Mebibyte - 300 * Mebibyte);

    TFakeRoot v1("vornex-cgroup-v1");
    v1.Write("proc/self/cgroup", "5:cpu,cpuacct:/elsewhere\n4:memory:/jobs\n0::/\n");
    v1.Write("sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", "536870912\n");
    v1.Write("sys/fs/cgroup/memory/jobs/memory.usage_in_bytes", "209715200\n");
    v1.Write("sys/fs/cgroup/memory/jobs/memory.stat", "inactive_file 7\ntotal_inactive_file 104857600\n");
    v1.Write("sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
    EXPECT_EQ(MemoryRoom(v1.Path() + "/proc", v1.Path() + "/sys").Cgroup, 412 * Mebibyte);

    TFakeRoot unlimited("vornex-cgroup-none");
    unlimited.Write("proc/self/cgroup", "0::/\n");
    unlimited.Write("sys/fs/cgroup/memory.max", "max\n");
    EXPECT_EQ(MemoryRoom(unlimited.Path() + "/proc", unlimited.Path() + "/sys").Cgroup, std::nullopt);
}

} // namespace

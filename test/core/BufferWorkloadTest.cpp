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
#include "burn/workloads/BufferWorkload.h"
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

// A sum for every 4 KiB of the copy; every slice its own pattern, every run the same.
TEST(BufferWorkload, EachSliceHasItsOwnPatternAndEveryRunTheSame)
{
    TBufferBurn burn(CacheWorkload, 64 * Kibibyte);
    EXPECT_EQ(burn.Output({3, 0}, 1).size(), 8u);
    std::set<uint64_t> digests;
    for (int64_t slice = 0; slice < 1000; ++slice)
        digests.insert(DigestOf(burn.Output({3, slice}, 2)));
    EXPECT_EQ(digests.size(), 1000u);
    TBufferBurn another(MemoryWorkload, 64 * Kibibyte);
    EXPECT_EQ(another.Output({3, 500}, 2), burn.Output({3, 500}, 2));
    EXPECT_NE(another.Output({4, 500}, 2), burn.Output({3, 500}, 2));
    EXPECT_NE(burn.Output({3, 500}, 3), burn.Output({3, 500}, 2)) << "every pass reaches the sums";
}

// A weak cell of the copy is named by its byte offset in the buffer, with both words and the bit.
TEST(BufferWorkload, AFlippedBitIsToldByItsOffsetSliceAndMask)
{
    TBufferBurn burn(CacheWorkload, 32 * Kibibyte);
    burn.Output({9, 17}, 2);
    const TExpectedAnswer expected = TExpectedAnswer::OfLastIteration(burn.Burn);
    burn.Burn.RunIteration(CacheWorkload, 2);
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
    EXPECT_EQ(BufferBytesFor(CacheWorkload, GetParam().Size, {0}), GetParam().Bytes);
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
    EXPECT_EQ(BufferBytesFor(CacheWorkload, "l1", {2}, root.string()), 48 * Kibibyte);
    EXPECT_EQ(BufferBytesFor(CacheWorkload, "L2", {2}, root.string()), 1024 * Kibibyte);
    EXPECT_EQ(BufferBytesFor(MemoryWorkload, "l3", {2}, root.string()), 2048 * Kibibyte);
    EXPECT_THROW(BufferBytesFor(CacheWorkload, "l2", {5}, root.string()), Exception)
        << "a CPU the system says nothing of";
    std::filesystem::remove_all(root);
}

// The memory kernel's own choice lies beyond the caches yet within the free memory.
TEST(BufferSize, MemoryTakesAShareOfTheFreeMemory)
{
    const uint64_t bytes = BufferBytesFor(MemoryWorkload, {}, {0, 1});
    EXPECT_GE(bytes, SmallestBufferBytes);
    EXPECT_LE(bytes, 256 * 1024 * Kibibyte);
    ASSERT_TRUE(AvailableMemoryBytes().has_value());
    EXPECT_LE(bytes * 5, *AvailableMemoryBytes());
    EXPECT_THROW(BufferBytesFor(MemoryWorkload, std::to_string(*AvailableMemoryBytes()), {0}), Exception);
}

} // namespace

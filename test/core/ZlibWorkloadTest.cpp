#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "SeededBurn.h"
#include "burn/BurnRun.h"
#include "burn/Verification.h"
#include "burn/Workloads.h"
#include "burn/workloads/WordsRun.h"
#include "burn/workloads/ZlibWorkload.h"
#include "common/Digest.h"

using namespace vornex;

namespace {

using TBytes = std::vector<unsigned char>;

constexpr size_t HeaderWords = 3;
constexpr size_t InputWords = ZlibInputBytes / sizeof(uint64_t);

// The zlib workload set up as a burn sets it up.
struct TZlibBurn : TSeededBurn {
    TZlibBurn() : TSeededBurn(RegisteredWorkload("zlib")) {}
};

TBytes Compressed(const TBytes& input)
{
    uLongf size = compressBound(input.size());
    TBytes stream(size);
    EXPECT_EQ(compress2(stream.data(), &size, input.data(), input.size(), ZlibLevel), Z_OK);
    stream.resize(size);
    return stream;
}

std::vector<uint64_t> Words(const TBytes& bytes)
{
    std::vector<uint64_t> words((bytes.size() + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

uint64_t DigestOfBytes(const TBytes& bytes)
{
    return DigestOf(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// What the kernel must compute, through zlib's one-shot compress2 instead of its streams: every
// pass compresses the input to the same stream and decompresses it back to the input, and every
// iteration starts afresh from the slice's input.
TEST(ZlibWorkload, CompressesToZlibsOwnStreamAndDecompressesBackToTheInput)
{
    TZlibBurn burn;
    for (const int32_t passes : {1, 3})
        for (const TSliceInput input :
             {TSliceInput{7, 0}, TSliceInput{7, 123'456'789}, TSliceInput{~uint64_t{0}, -1}}) {
            SCOPED_TRACE(std::to_string(passes) + " passes, slice " + std::to_string(input.Slice));
            const TBytes data = ZlibInput(input);
            const TBytes stream = Compressed(data);
            uLong checksum = crc32(0, nullptr, 0);
            for (int32_t pass = 0; pass < passes; ++pass)
                checksum = crc32(checksum, stream.data(), static_cast<uInt>(stream.size()));

            const std::vector<uint64_t> output = burn.Output(input, passes);
            EXPECT_EQ(burn.Again(passes), output) << "an iteration depends on the one before";
            ASSERT_GT(output.size(), HeaderWords + InputWords);
            const size_t streamWords = output.size() - HeaderWords - InputWords;
            EXPECT_EQ(output[0], stream.size());
            EXPECT_EQ(output[1], checksum);
            EXPECT_EQ(output[2], 0u) << "passes whose stream did not end";
            std::vector<uint64_t> padded = Words(stream);
            ASSERT_LE(padded.size(), streamWords);
            padded.resize(streamWords);
            EXPECT_EQ(std::vector<uint64_t>(output.begin() + HeaderWords, output.end() - InputWords), padded);
            EXPECT_EQ(std::vector<uint64_t>(output.end() - InputWords, output.end()), Words(data));
        }
}

// Runs, dictionary words and random bytes together: neither stored nor all matches, and not the
// same mixture in every slice.
TEST(ZlibWorkload, EachSlicesDataIsOfMixedCompressibility)
{
    std::set<size_t> sizes;
    for (int64_t slice = 0; slice < 50; ++slice) {
        const size_t size = Compressed(ZlibInput({3, slice})).size();
        EXPECT_GT(size, ZlibInputBytes / 5) << "slice " << slice;
        EXPECT_LT(size, ZlibInputBytes * 9 / 10) << "slice " << slice;
        sizes.insert(size);
    }
    EXPECT_GT(sizes.size(), 40u);
}

// Different slices must not repeat an input.
TEST(ZlibWorkload, EachSliceHasAnInputOfItsOwn)
{
    constexpr uint64_t Seed = 42;
    constexpr int64_t Slices = 1000;
    std::set<uint64_t> inputs;
    for (int64_t slice = 0; slice < Slices; ++slice) {
        const TBytes input = ZlibInput({Seed, slice});
        ASSERT_EQ(input.size(), ZlibInputBytes);
        inputs.insert(DigestOfBytes(input));
    }
    EXPECT_EQ(inputs.size(), static_cast<size_t>(Slices));
}

// A shorter stream after a longer one leaves no bytes of the longer behind.
TEST(ZlibWorkload, TheOutputOfASliceDoesNotDependOnTheSliceBefore)
{
    TZlibBurn used;
    for (int64_t slice = 0; slice < 20; ++slice)
        EXPECT_EQ(used.Output({5, slice}, 1), TZlibBurn().Output({5, slice}, 1)) << "slice " << slice;
}

// Making a run allocates zlib's states, which shows the counter sees zlib's allocations; an
// iteration, the timed interval, must allocate nothing.
TEST(ZlibWorkload, AnIterationAllocatesNothing)
{
    if (!CountsAllocations)
        GTEST_SKIP() << "AddressSanitizer's allocator is not counted";
    std::optional<TZlibBurn> burn;
    EXPECT_GT(AllocationsIn([&] { burn.emplace(); }), 0);
    burn->Burn.SetInput({3, 4});
    EXPECT_EQ(AllocationsIn([&] { burn->Burn.RunIteration(RegisteredWorkload("zlib"), 3); }), 0);
}

} // namespace

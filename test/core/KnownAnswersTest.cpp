#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SeededBurn.h"
#include "burn/KnownAnswers.h"
#include "burn/Workloads.h"
#include "burn/workloads/FmaKernels.h"
#include "common/Digest.h"
#include "platform/CpuFeatures.h"

using namespace vornex;

namespace {

constexpr uint64_t AllFeatures = ~uint64_t{0};
constexpr uint64_t Kibibyte = 1024;
constexpr uint64_t Mebibyte = 1024 * Kibibyte;

// A kernel with known answers, on one of its code paths.
struct TPathCase {
    const TWorkload* Workload;
    std::string_view Variant;
};

std::vector<TPathCase> PathCases()
{
    std::vector<TPathCase> cases;
    for (const TWorkload* workload :
         {&RegisteredWorkload("int"), &RegisteredWorkload("fma"), &RegisteredWorkload("crypto"),
          &RegisteredWorkload("cache"), &RegisteredWorkload("memory"), &RegisteredWorkload("all")}) {
        if (workload->Variants.empty())
            cases.push_back({workload, {}});
        for (const char* variant : workload->Variants)
            cases.push_back({workload, variant});
    }
    return cases;
}

std::string NameOf(const TPathCase& c)
{
    return std::string(c.Workload->Name) + (c.Variant.empty() ? "" : "_" + std::string(c.Variant));
}

void PrintTo(const TPathCase& c, std::ostream* out)
{
    *out << NameOf(c);
}

// The code paths are the fma kernel's, which all takes.
bool ThisCpuHas(std::string_view variant)
{
    for (const TFmaLevel level : FmaLevels)
        if (FmaLevelName(level) == variant)
            return FmaLevelRuns(level, FeaturesOfThisCpu());
    return variant.empty();
}

std::vector<TKnownAnswer> TableOf(const TPathCase& c)
{
    std::vector<TKnownAnswer> table;
    for (const TKnownAnswer& known : c.Workload->KnownAnswers)
        if (known.Variant == c.Variant)
            table.push_back(known);
    return table;
}

// CRC32C by instruction and by table are one function.
std::vector<uint64_t> FeatureMasksOf(const TWorkload& workload)
{
    if (&workload == &RegisteredWorkload("crypto"))
        return {AllFeatures, ~uint64_t{cfCrc32}};
    return {AllFeatures};
}

std::string Describe(const TKnownAnswer& known, uint64_t featureMask)
{
    return "n=" + std::to_string(known.N) + " buffer=" + std::to_string(known.BufferBytes)
        + " slice=" + std::to_string(known.Slice) + " features=" + HexDigest(featureMask);
}

class KnownAnswers : public ::testing::TestWithParam<TPathCase> {
protected:
    void SetUp() override
    {
        if (!ThisCpuHas(GetParam().Variant))
            GTEST_SKIP() << "this CPU has no " << GetParam().Variant;
    }
};

// Every entry of the table, as a burn computes it: one run for each buffer, as a burn keeps one.
TEST_P(KnownAnswers, AreWhatTheKernelComputesOnThisMachine)
{
    const auto [workload, variant] = GetParam();
    const std::vector<TKnownAnswer> table = TableOf(GetParam());
    ASSERT_FALSE(table.empty());
    for (const uint64_t mask : FeatureMasksOf(*workload)) {
        std::unique_ptr<TSeededBurn> burn;
        uint64_t bufferBytes = 0;
        for (const TKnownAnswer& known : table) {
            if (!burn || known.BufferBytes != bufferBytes) {
                burn.reset();
                burn = std::make_unique<TSeededBurn>(*workload, variant, mask, known.BufferBytes);
                bufferBytes = known.BufferBytes;
            }
            burn->Burn.SetInput({KnownAnswerSeed, known.Slice});
            burn->Burn.RunIteration(*workload, known.N);
            EXPECT_EQ(burn->Burn.LastRun().OutputDigest(), known.Digest) << Describe(known, mask);
        }
    }
}

// A bit flipped at either end of a known slice's output, at either end of its word, as a faulty
// CPU would flip it, no longer matches.
TEST_P(KnownAnswers, NoLongerMatchWhenABitFlips)
{
    const auto [workload, variant] = GetParam();
    const TKnownAnswer known = TableOf(GetParam()).front();
    TSeededBurn burn(*workload, variant, AllFeatures, known.BufferBytes);
    burn.Burn.SetInput({KnownAnswerSeed, known.Slice});
    burn.Burn.RunIteration(*workload, known.N);
    const size_t parts = burn.Burn.LastRun().Parts();
    for (const size_t part : {size_t{0}, parts - 1})
        for (const int bit : {0, 63}) {
            burn.Burn.RunIteration(*workload, known.N);
            ASSERT_EQ(burn.Burn.LastRun().OutputDigest(), known.Digest);
            burn.Burn.CorruptLastResult(part, bit);
            EXPECT_NE(burn.Burn.LastRun().OutputDigest(), known.Digest) << "part " << part << ", bit " << bit;
        }
}

// all's slices run int, fma, libm, crypto, zlib, cache, memory and int again; libm and zlib have
// no known answers, and the cache kernel's buffer is the machine's own cache share.
std::vector<int64_t> KnownSlicesOf(const TWorkload& workload)
{
    if (&workload == &RegisteredWorkload("all"))
        return {0, 1, 3, 6, 7};
    return {0, 1, 2, 3, 4, 5, 6, 7};
}

// For each buffer of the table: every n the window offers, in every known slice; and every entry
// is found once.
TEST_P(KnownAnswers, CoverEveryNOfTheWindowInEachKnownSlice)
{
    const auto [workload, variant] = GetParam();
    const std::vector<TKnownAnswer> table = TableOf(GetParam());
    std::set<uint64_t> buffers;
    for (const TKnownAnswer& known : table)
        buffers.insert(known.BufferBytes);
    size_t found = 0;
    for (const uint64_t buffer : buffers)
        for (const char* choice : workload->NChoices) {
            const int32_t n = std::stoi(choice);
            const std::vector<TKnownAnswer> answers = KnownAnswersFor(*workload, variant, n, buffer);
            std::vector<int64_t> slices;
            for (const TKnownAnswer& known : answers) {
                EXPECT_TRUE(known.Variant == variant && known.N == n && known.BufferBytes == buffer);
                slices.push_back(known.Slice);
            }
            EXPECT_EQ(slices, KnownSlicesOf(*workload)) << "n=" << n << " buffer=" << buffer;
            found += answers.size();
        }
    EXPECT_EQ(found, table.size());
}

INSTANTIATE_TEST_SUITE_P(Paths, KnownAnswers, ::testing::ValuesIn(PathCases()),
                         [](const auto& info) { return NameOf(info.param); });

struct TBuffersCase {
    const TWorkload* Workload;
    uint64_t Largest;
};

// Each power of two from the smallest buffer up: for the cache kernel to the largest level 2
// cache share of a core with two threads, for memory and all to the memory kernel's largest
// default.
TEST(KnownAnswers, CoverTheBuffersOfPowersOfTwo)
{
    for (const TBuffersCase c : {TBuffersCase{&RegisteredWorkload("cache"), 2 * Mebibyte},
                                 {&RegisteredWorkload("memory"), 256 * Mebibyte},
                                 {&RegisteredWorkload("all"), 256 * Mebibyte}}) {
        const std::string_view variant = c.Workload->Variants.empty() ? "" : c.Workload->Variants.front();
        for (uint64_t bytes = 8 * Kibibyte; bytes <= c.Largest; bytes *= 2)
            EXPECT_FALSE(KnownAnswersFor(*c.Workload, variant, c.Workload->DefaultN, bytes).empty())
                << c.Workload->Name << " " << bytes;
    }
}

struct TNoneCase {
    const char* Name;
    const TWorkload* Workload;
    std::string_view Variant;
    int32_t N;
    uint64_t BufferBytes;
};

TEST(KnownAnswersFor, FindsNoneOutsideTheTable)
{
    const TNoneCase cases[] = {
        {"libm, whose answers follow the system's library", &RegisteredWorkload("libm"), "",
         RegisteredWorkload("libm").DefaultN, 0},
        {"zlib, likewise", &RegisteredWorkload("zlib"), "", RegisteredWorkload("zlib").DefaultN, 0},
        {"a workload without seeds", &RegisteredWorkload("fibonacci"), "", RegisteredWorkload("fibonacci").DefaultN, 0},
        {"an n the window does not offer", &RegisteredWorkload("fma"), "avx2", 201, 0},
        {"a code path the kernel does not have", &RegisteredWorkload("fma"), "avx3", 200, 0},
        {"no code path, of a kernel with several", &RegisteredWorkload("fma"), "", 200, 0},
        {"a kernel without a buffer given one", &RegisteredWorkload("int"), "", 64, 8 * Kibibyte},
        {"a buffer that is no power of two", &RegisteredWorkload("memory"), "", 2, 12 * Kibibyte},
        {"no buffer, of a kernel over one", &RegisteredWorkload("memory"), "", 2, 0},
        {"a buffer beyond the cache kernel's", &RegisteredWorkload("cache"), "", 1000, 256 * Mebibyte},
        {"a buffer beyond the memory kernel's", &RegisteredWorkload("memory"), "", 2, 512 * Mebibyte},
    };
    for (const TNoneCase& c : cases)
        EXPECT_TRUE(KnownAnswersFor(*c.Workload, c.Variant, c.N, c.BufferBytes).empty()) << c.Name;
    EXPECT_TRUE(RegisteredWorkload("libm").KnownAnswers.empty());
    EXPECT_TRUE(RegisteredWorkload("zlib").KnownAnswers.empty());
}

} // namespace

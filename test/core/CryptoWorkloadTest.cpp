#include <gtest/gtest.h>

#include <openssl/evp.h>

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
#include "burn/workloads/CryptoWorkload.h"
#include "burn/workloads/WordsRun.h"
#include "common/Digest.h"
#include "common/SeededRandom.h"
#include "platform/CpuFeatures.h"

using namespace vornex;

namespace {

using TBytes = std::vector<unsigned char>;

// The crypto workload set up as a burn sets it up.
struct TCryptoBurn : TSeededBurn {
    explicit TCryptoBurn(uint64_t featureMask = ~uint64_t{0})
        : TSeededBurn(RegisteredWorkload("crypto"), {}, featureMask)
    {
    }
};

bool HasCrcInstruction()
{
    return (FeaturesOfThisCpu() & cfCrc32) != 0;
}

TBytes Repeated(const TBytes& bytes, int32_t times)
{
    TBytes repeated;
    for (int32_t i = 0; i < times; ++i)
        repeated.insert(repeated.end(), bytes.begin(), bytes.end());
    return repeated;
}

void AppendWords(std::vector<uint64_t>& words, const unsigned char* bytes, size_t size)
{
    const size_t first = words.size();
    words.resize(first + size / sizeof(uint64_t));
    std::memcpy(words.data() + first, bytes, size);
}

// What the kernel must compute, through OpenSSL's one-shot interfaces instead of its contexts:
// the passes are one CBC stream of the plain text again and again, each pass's decryption gives
// the plain text back, and the digest and the CRC cover every pass.
std::vector<uint64_t> ExpectedOutput(const TSliceInput& slice, int32_t passes)
{
    const TCryptoInput input = CryptoInput(slice);
    const TBytes plain = Repeated(input.Plain, passes);
    TBytes cipher(plain.size());
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, input.Key.data(), input.Iv.data()), 1);
    EVP_CIPHER_CTX_set_padding(context, 0);
    EXPECT_EQ(EVP_EncryptUpdate(context, cipher.data(), &written, plain.data(), static_cast<int>(plain.size())), 1);
    EVP_CIPHER_CTX_free(context);
    unsigned char digest[32];
    unsigned int digestSize = 0;
    EXPECT_EQ(EVP_Digest(cipher.data(), cipher.size(), digest, &digestSize, EVP_sha256(), nullptr), 1);

    std::vector<uint64_t> words;
    AppendWords(words, cipher.data() + cipher.size() - CryptoBufferBytes, CryptoBufferBytes);
    AppendWords(words, input.Plain.data(), CryptoBufferBytes);
    AppendWords(words, digest, digestSize);
    words.push_back(Crc32c(TCrcPath::Table, plain));
    return words;
}

TBytes SeededBytes(size_t size)
{
    TSeededRandom random(11);
    TBytes bytes(size);
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(random.Next());
    return bytes;
}

TEST(Crc32c, GivesTheCheckValueOfTheDigitsOnEitherPath)
{
    const std::string digits = "123456789";
    const TBytes bytes(digits.begin(), digits.end());
    EXPECT_EQ(Crc32c(TCrcPath::Table, bytes), 0xE3069283u);
    if (HasCrcInstruction()) {
        EXPECT_EQ(Crc32c(TCrcPath::Instruction, bytes), 0xE3069283u);
    }
}

// Every length around the eight bytes the loops take at once, from every alignment, and a CRC
// that goes on from the bytes before gives the CRC of all of them.
TEST(Crc32c, InstructionAndTableAgreeAtEveryLengthAndGoOnFromEarlierBytes)
{
    const TBytes bytes = SeededBytes(64);
    const std::span<const unsigned char> all(bytes);
    for (const TCrcPath path : {TCrcPath::Table, TCrcPath::Instruction}) {
        if (path == TCrcPath::Instruction && !HasCrcInstruction())
            continue;
        for (size_t offset = 0; offset < 8; ++offset)
            for (size_t size = 0; size <= 24; ++size) {
                const auto part = all.subspan(offset, size);
                const uint32_t whole = Crc32c(path, part);
                EXPECT_EQ(whole, Crc32c(TCrcPath::Table, part)) << "offset " << offset << ", " << size << " bytes";
                const size_t split = size / 3;
                EXPECT_EQ(Crc32c(path, part.subspan(split), Crc32c(path, part.first(split))), whole)
                    << "offset " << offset << ", " << size << " bytes split at " << split;
            }
    }
}

// Every iteration starts afresh from the slice's input, whatever the one before left.
TEST(CryptoWorkload, ComputesTheCipherTextDigestAndCrcOfEveryPass)
{
    TCryptoBurn burn;
    for (const int32_t passes : {1, 3})
        for (const TSliceInput input :
             {TSliceInput{7, 0}, TSliceInput{7, 123'456'789}, TSliceInput{~uint64_t{0}, -1}}) {
            SCOPED_TRACE(std::to_string(passes) + " passes, slice " + std::to_string(input.Slice));
            const std::vector<uint64_t> expected = ExpectedOutput(input, passes);
            EXPECT_EQ(burn.Output(input, passes), expected);
            EXPECT_EQ(burn.Again(passes), expected);
        }
}

// The CPUs of one run compare their answers, whichever way each computed its CRC.
TEST(CryptoWorkload, GivesTheSameOutputWithoutTheCrcInstruction)
{
    if (!HasCrcInstruction())
        GTEST_SKIP() << "this CPU has no CRC32C instruction";
    TCryptoBurn withInstruction;
    TCryptoBurn byTable(~uint64_t{cfCrc32});
    EXPECT_EQ(withInstruction.Output({5, 6}, 2), byTable.Output({5, 6}, 2));
}

// No two slices may share a key, a vector or a text.
TEST(CryptoWorkload, EachSliceHasItsOwnKeyVectorAndText)
{
    constexpr uint64_t Seed = 42;
    constexpr int64_t Slices = 1000;
    std::set<decltype(TCryptoInput::Key)> keys;
    std::set<decltype(TCryptoInput::Iv)> vectors;
    std::set<uint64_t> texts;
    for (int64_t slice = 0; slice < Slices; ++slice) {
        const TCryptoInput input = CryptoInput({Seed, slice});
        keys.insert(input.Key);
        vectors.insert(input.Iv);
        texts.insert(DigestOf(std::string_view(reinterpret_cast<const char*>(input.Plain.data()), input.Plain.size())));
    }
    EXPECT_EQ(keys.size(), static_cast<size_t>(Slices));
    EXPECT_EQ(vectors.size(), static_cast<size_t>(Slices));
    EXPECT_EQ(texts.size(), static_cast<size_t>(Slices));
}

// Making a run allocates its contexts, which shows the counter sees OpenSSL's allocations; an
// iteration, the timed interval, must allocate nothing.
TEST(CryptoWorkload, AnIterationAllocatesNothing)
{
    if (!CountsAllocations)
        GTEST_SKIP() << "AddressSanitizer's allocator is not counted";
    std::optional<TCryptoBurn> burn;
    EXPECT_GT(AllocationsIn([&] { burn.emplace(); }), 0);
    burn->Burn.SetInput({3, 4});
    EXPECT_EQ(AllocationsIn([&] { burn->Burn.RunIteration(RegisteredWorkload("crypto"), 3); }), 0);
    if (HasCrcInstruction()) {
        TCryptoBurn byTable(~uint64_t{cfCrc32});
        EXPECT_EQ(AllocationsIn([&] { byTable.Burn.RunIteration(RegisteredWorkload("crypto"), 3); }), 0);
    }
}

} // namespace

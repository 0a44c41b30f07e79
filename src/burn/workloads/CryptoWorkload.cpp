// SHA-256's own functions, deprecated since OpenSSL 3, hash without allocating: a digest context
// frees and makes its provider's state again on every initialisation, which the timed
// interval may not.
#define OPENSSL_API_COMPAT 10101

#include "burn/workloads/CryptoWorkload.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "burn/Workloads.h"
#include "burn/workloads/KnownAnswerTable.h"
#include "burn/workloads/WordsRun.h"
#include "common/Exceptions.h"
#include "common/SeededRandom.h"
#include "platform/CpuFeatures.h"

namespace vornex {

namespace {

// The output: the last pass's cipher text, the text decrypted from it, the digest of every
// pass's cipher text and the CRC of every pass's decrypted text.
constexpr size_t BufferWords = CryptoBufferBytes / sizeof(uint64_t);
// In 64-bit words, the 32 KiB buffers take 4096 each: cipher text from 0, text from 4096, the four
// digest words from 8192, the CRC at 8196, 8197 in all.
constexpr size_t CipherWord = 0;
constexpr size_t TextWord = BufferWords;
constexpr size_t DigestWord = 2 * BufferWords;
constexpr size_t CrcWord = DigestWord + SHA256_DIGEST_LENGTH / sizeof(uint64_t);
constexpr size_t OutputWords = CrcWord + 1;

// The Castagnoli polynomial 0x1EDC6F41 with its bits reversed, for a CRC that shifts right and
// takes each byte's lowest bit first.
constexpr uint32_t CastagnoliReflected = 0x82F63B78;

using TCrcTables = std::array<std::array<uint32_t, 256>, 8>;

// Table k gives the CRC of a byte followed by k zero bytes, so that eight bytes take one lookup
// each.
constexpr TCrcTables MakeCrcTables()
{
    TCrcTables tables{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? CastagnoliReflected : 0);
        tables[0][byte] = crc;
    }
    // One more zero byte is one more step of the bytewise CRC, so each table follows from the one
    // before it and table 0, which must be complete first.
    for (size_t k = 1; k < tables.size(); ++k)
        for (size_t byte = 0; byte < 256; ++byte)
            tables[k][byte] = (tables[k - 1][byte] >> 8) ^ tables[0][tables[k - 1][byte] & 0xFF];
    return tables;
}

constexpr TCrcTables CrcTables = MakeCrcTables();

// The copy allows any alignment. The first byte lands in the low bits, as on x86, which both CRC
// paths count on.
uint64_t LoadWord(const unsigned char* bytes)
{
    uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof(word));
    return word;
}

// Takes and returns the running CRC without the inversions, which Crc32c adds around either path.
uint32_t Crc32cByTable(uint32_t crc, std::span<const unsigned char> bytes)
{
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        // The running CRC is 32 bits wide, so it touches only the first four of the eight bytes.
        const uint64_t word = LoadWord(bytes.data() + i) ^ crc;
        crc = 0;
        // Byte k of the word has 7 - k bytes after it, hence table 7 - k: the first byte goes
        // through table 7, the last through table 0.
        for (size_t k = 0; k < 8; ++k)
            crc ^= CrcTables[7 - k][(word >> (8 * k)) & 0xFF];
    }
    for (; i < bytes.size(); ++i)
        crc = (crc >> 8) ^ CrcTables[0][(crc ^ bytes[i]) & 0xFF];
    return crc;
}

// Only this function is compiled for SSE4.2, so the caller must know that the CPU has it; on
// others the instruction faults.
[[gnu::target("sse4.2")]] uint32_t Crc32cByInstruction(uint32_t crc, std::span<const unsigned char> bytes)
{
    uint64_t wide = crc;
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8)
        wide = _mm_crc32_u64(wide, LoadWord(bytes.data() + i));
    // The 64-bit instruction leaves the upper half zero, so narrowing loses nothing.
    auto narrow = static_cast<uint32_t>(wide);
    for (; i < bytes.size(); ++i)
        narrow = _mm_crc32_u8(narrow, bytes[i]);
    return narrow;
}

// Each started group of eight bytes uses up one random word, and a last partial group takes only
// the word's first bytes. The 32-byte key thus draws four words and the 16-byte vector two.
void FillBytes(TSeededRandom& random, std::span<unsigned char> bytes)
{
    for (size_t i = 0; i < bytes.size(); i += sizeof(uint64_t)) {
        const uint64_t word = random.Next();
        std::memcpy(bytes.data() + i, &word, std::min(sizeof(word), bytes.size() - i));
    }
}

// Two digits make one byte, "0a" giving 10; an odd last digit is dropped.
std::vector<unsigned char> FromHex(std::string_view hex)
{
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// A view, not a copy: the text must outlive it.
std::span<const unsigned char> BytesOf(std::string_view text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// All four fields are hex digits. Plain and Cipher must be equally long and whole 16-byte blocks,
// as the contexts run without padding.
struct TAesVector {
    std::string_view Key;
    std::string_view Iv;
    std::string_view Plain;
    std::string_view Cipher;
};

constexpr TAesVector AesVectors[] = {
    // FIPS-197, appendix C.3: one block, which CBC with a zero vector leaves to the cipher alone.
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00000000000000000000000000000000",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    // SP 800-38A, F.2.5: four blocks chained.
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

// Message is hashed as the characters it holds, while Digest is hex.
struct TShaVector {
    std::string_view Message;
    std::string_view Digest;
};

// The second message is 56 bytes long: with SHA-256's padding byte and 8-byte length it no longer
// fits one 64-byte block, so the padding spills into a second.
constexpr TShaVector ShaVectors[] = {
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
};

constexpr uint32_t CrcOfDigits = 0xE3069283;

// The function is part of the type, so the deleter is empty and the smart pointer stays as small
// as a raw one.
template <auto Free>
struct TFreeWith {
    void operator()(auto* pointer) const { Free(pointer); }
};

using TCipher = std::unique_ptr<EVP_CIPHER, TFreeWith<EVP_CIPHER_free>>;
using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, TFreeWith<EVP_CIPHER_CTX_free>>;

// The message is a plain pointer, so a passing check builds no string, even inside Iterate.
void Require(bool ok, const char* failure)
{
    if (!ok)
        throw Exception(failure);
}

// Fill sets the key on both contexts; Iterate then only rewinds them and writes its results into
// FOutput. The self-checks borrow the same contexts and hash state, so they must run before the
// Fill that prepares a run.
class TCryptoRun final : public TWordsRun {
public:
    explicit TCryptoRun(const TRunContext& context)
        : FCrcPath((FeaturesOfThisCpu() & context.FeatureMask & cfCrc32) != 0 ? TCrcPath::Instruction
                                                                              : TCrcPath::Table),
          FCipher(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr)),
          FEncrypt(EVP_CIPHER_CTX_new()),
          FDecrypt(EVP_CIPHER_CTX_new()),
          FOutput(OutputWords)
    {
        Require(FCipher && FEncrypt && FDecrypt, "OpenSSL has no AES-256-CBC");
        CheckAes();
        CheckSha();
        CheckCrc();
        // CheckAes leaves the last known vector's key in both contexts, and FInput has no plain
        // text yet; this gives Iterate a matching key, vector and text.
        Fill({});
    }

    // One CBC stream runs through all passes: each pass goes on from the last block before it.
    void Iterate(int32_t n) override
    {
        // Both streams go back to the slice's vector, so the output depends on the input and n
        // alone, not on earlier calls.
        Restart(*FEncrypt);
        Restart(*FDecrypt);
        // A fresh copy, as every pass decrypts over this buffer.
        std::ranges::copy(FInput.Plain, Text().begin());
        SHA256_Init(&FSha);
        uint32_t crc = 0;
        for (int32_t pass = 0; pass < n; ++pass) {
            // Correct decryption restores the same text each pass, yet the cipher text changes,
            // since its first block is chained to the last block of the pass before. A wrong
            // decryption is encrypted by the next pass and so spreads.
            Update(*FEncrypt, Text(), CipherText());
            SHA256_Update(&FSha, CipherText().data(), CryptoBufferBytes);
            Update(*FDecrypt, CipherText(), Text());
            crc = Crc32c(FCrcPath, Text(), crc);
        }
        SHA256_Final(reinterpret_cast<unsigned char*>(&FOutput[DigestWord]), &FSha);
        FOutput[CrcWord] = crc;
    }

protected:
    // Expanding the key happens here, so that Iterate has only the vector to set.
    void Fill(const TSliceInput& input) override
    {
        FInput = CryptoInput(input);
        Start(*FEncrypt, FInput.Key, FInput.Iv, 1);
        Start(*FDecrypt, FInput.Key, FInput.Iv, 0);
    }
    std::span<uint64_t> Output() override { return FOutput; }

private:
    // The offset counts words, not bytes: the text at word 4096 starts at byte 32768.
    std::span<unsigned char> BufferAt(size_t word)
    {
        return {reinterpret_cast<unsigned char*>(FOutput.data() + word), CryptoBufferBytes};
    }
    std::span<unsigned char> CipherText() { return BufferAt(CipherWord); }
    std::span<unsigned char> Text() { return BufferAt(TextWord); }

    void Start(EVP_CIPHER_CTX& context, std::span<const unsigned char> key, std::span<const unsigned char> iv,
               int encrypt)
    {
        // With padding on, decryption would hold back the last block of each update, and the text
        // would come out a block short.
        Require(EVP_CipherInit_ex(&context, FCipher.get(), nullptr, key.data(), iv.data(), encrypt) == 1
                    && EVP_CIPHER_CTX_set_padding(&context, 0) == 1,
                "OpenSSL refuses an AES-256-CBC key");
    }
    // Only the vector: the key schedule stays, and nothing is allocated.
    void Restart(EVP_CIPHER_CTX& context)
    {
        // Null cipher and key and a direction of -1 keep what Start set, so Start must have run on
        // this context.
        Require(EVP_CipherInit_ex(&context, nullptr, nullptr, nullptr, FInput.Iv.data(), -1) == 1,
                "OpenSSL refuses an AES-256-CBC vector");
    }
    static void Update(EVP_CIPHER_CTX& context, std::span<const unsigned char> in, std::span<unsigned char> out)
    {
        // Input must be whole 16-byte blocks, as OpenSSL keeps a partial one for the next call.
        // The 32 KiB buffer is 2048 blocks, so as many bytes come out as go in.
        int written = 0;
        Require(EVP_CipherUpdate(&context, out.data(), &written, in.data(), static_cast<int>(in.size())) == 1,
                "OpenSSL refuses an AES-256-CBC buffer");
    }

    // The algorithms' own known answers, on the contexts and paths that burn: an OpenSSL or a
    // CPU that computes them wrong would fail every CPU alike, and the reference passes would
    // agree with it.
    void CheckAes()
    {
        for (const TAesVector& known : AesVectors) {
            const std::vector<unsigned char> key = FromHex(known.Key);
            const std::vector<unsigned char> iv = FromHex(known.Iv);
            const std::vector<unsigned char> plain = FromHex(known.Plain);
            const std::vector<unsigned char> cipher = FromHex(known.Cipher);
            std::vector<unsigned char> out(plain.size());
            Start(*FEncrypt, key, iv, 1);
            Update(*FEncrypt, plain, out);
            Require(out == cipher, "AES-256-CBC encrypts a known text wrongly");
            Start(*FDecrypt, key, iv, 0);
            Update(*FDecrypt, cipher, out);
            Require(out == plain, "AES-256-CBC decrypts a known text wrongly");
        }
    }

    void CheckSha()
    {
        for (const TShaVector& known : ShaVectors) {
            std::vector<unsigned char> digest(SHA256_DIGEST_LENGTH);
            SHA256_Init(&FSha);
            SHA256_Update(&FSha, known.Message.data(), known.Message.size());
            SHA256_Final(digest.data(), &FSha);
            Require(digest == FromHex(known.Digest), "SHA-256 gives a known message a wrong digest");
        }
    }

    void CheckCrc()
    {
        // The table path is checked even where the instruction runs, because the comparison below
        // takes it as the reference.
        Require(Crc32c(TCrcPath::Table, BytesOf("123456789")) == CrcOfDigits,
                "CRC32C by table gives a wrong check of \"123456789\"");
        if (FCrcPath == TCrcPath::Table)
            return;
        Require(Crc32c(TCrcPath::Instruction, BytesOf("123456789")) == CrcOfDigits,
                "CRC32C by instruction gives a wrong check of \"123456789\"");
        // Nine digits take one eight-byte step and one single byte; the seeded buffer chains 4096
        // eight-byte steps.
        const std::vector<unsigned char> seeded = CryptoInput({0x5EED, 0}).Plain;
        Require(Crc32c(TCrcPath::Instruction, seeded) == Crc32c(TCrcPath::Table, seeded),
                "CRC32C by instruction differs from CRC32C by table");
    }

    TCrcPath FCrcPath;
    // Declared before the contexts, so it is freed after them.
    TCipher FCipher;
    TCipherContext FEncrypt;
    TCipherContext FDecrypt;
    SHA256_CTX FSha{};
    TCryptoInput FInput{};
    std::vector<uint64_t> FOutput;
};

// Counts the buffer once a pass, though four algorithms go over it: 256 passes are 8,388,608
// bytes. Converting before multiplying keeps large n from overflowing.
double Bytes(int32_t n, uint64_t /*bufferBytes*/)
{
    return static_cast<double>(CryptoBufferBytes) * n;
}

constexpr const char* NChoices[] = {"64", "128", "256", "512", "1024"};

} // namespace

// Key, vector and text come from one random sequence in this order; reordering the fills changes
// every answer.
TCryptoInput CryptoInput(const TSliceInput& input)
{
    TSeededRandom random(input.Seed, input.Slice, 0);
    // The text gets its size here, as FillBytes fills a span and cannot grow it.
    TCryptoInput made{{}, {}, std::vector<unsigned char>(CryptoBufferBytes)};
    FillBytes(random, made.Key);
    FillBytes(random, made.Iv);
    FillBytes(random, made.Plain);
    return made;
}

// Inverting on entry turns the default 0 into the all-ones start value. It also undoes the
// inversion of an earlier result, so a CRC taken in pieces equals that of the whole.
uint32_t Crc32c(TCrcPath path, std::span<const unsigned char> bytes, uint32_t crc)
{
    const uint32_t running
        = path == TCrcPath::Instruction ? Crc32cByInstruction(~crc, bytes) : Crc32cByTable(~crc, bytes);
    return ~running;
}

// Passes of AES-256-CBC encryption and decryption, SHA-256 and CRC32C over a seeded buffer,
// through OpenSSL (which takes the CPU's AES and SHA instructions) and the CRC32C instruction.
constinit const TWorkload CryptoWorkload{
    .Name = "crypto",
    .MinN = 1,
    .MaxN = std::numeric_limits<int32_t>::max(),
    .DefaultN = 256,
    .NMeaning = "passes over 32 KiB",
    .NChoices = NChoices,
    .FixedTitle = "AES, SHA-256 and CRC32C, 256 passes (in seconds) versus Iterations",
    .TitlePattern = "AES, SHA-256 and CRC32C, %4.0n passes (in seconds) versus Iterations",
    .WorkUnit = "bytes",
    .Work = Bytes,
    .Rate = {"MB/s", 1e6},
    .AnswerSource = TAnswerSource::SeededReferencePasses,
    .KnownAnswers = CryptoKnownAnswers,
    .AnswerOf = AnswerOfRun<TCryptoRun>,
    .StartRun = StartRunOf<TCryptoRun>,
};

// CryptoWorkload is constant-initialised, so it is complete before this object's constructor runs,
// whatever the order of the source files.
const TWorkloadRegistration Registration(CryptoWorkload, 60);

} // namespace vornex

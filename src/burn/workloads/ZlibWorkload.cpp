/*
 * Runs zlib's deflate and inflate over 32 KiB of seeded data and leaves the outcome in an array of
 * 64-bit words, which the base class digests and compares. FOutput holds three result words, then
 * the compressed stream, then the text; each pass compresses that text and expands the stream back
 * over it, so an error carries into later passes. Constructing a run tries both coders first; Fill
 * then supplies the data, Prepare clears the stream's area and Iterate makes the passes.
 * ZLIB_CONST has to stand before zlib.h, where it makes next_in a pointer to const, as the const
 * spans need.
 */
#define ZLIB_CONST

#include "burn/workloads/ZlibWorkload.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "burn/Workloads.h"
#include "burn/workloads/WordsRun.h"
#include "common/Exceptions.h"
#include "common/SeededRandom.h"

namespace vornex {

namespace {

// The output: the last pass's stream length, the CRC-32 of every pass's stream, the passes whose
// stream did not end as it should, the last pass's stream padded with zeros, and the text the
// last pass decompressed.
constexpr size_t LengthWord = 0;
constexpr size_t ChecksumWord = 1;
constexpr size_t UnfinishedWord = 2;
constexpr size_t StreamWord = 3;
// 32768 / 8 = 4096 words with no remainder, so the text fills its words exactly.
constexpr size_t InputWords = ZlibInputBytes / sizeof(uint64_t);

// A window of 2^15 = 32 KiB with zlib's own header and trailer. Both coders take this value, since
// inflate refuses a stream made for a larger window than its own.
constexpr int WindowBits = 15;
constexpr int MemoryLevel = 8;

// Enough kinds of block that the matcher, the Huffman coder and stored stretches all work.
constexpr size_t DictionaryWords = 48;
constexpr size_t LongestWord = 9;
constexpr size_t ShortestBlock = 64;
constexpr size_t LongestBlock = 2048;
constexpr size_t LongestRun = 130;

// A stream with back references and its text: inflate's known answer, which the format fixes
// whatever the compressor.
constexpr std::string_view KnownText = "Hello, hello, hello!";
constexpr unsigned char KnownStream[]
    = {0x78, 0x9c, 0xf3, 0x48, 0xcd, 0xc9, 0xc9, 0xd7, 0x51, 0xc8, 0x40, 0xa2, 0x14, 0x01, 0x48, 0x9e, 0x06, 0xd6};

// For setting up a run only: Iterate counts its failures in the output instead of throwing.
void Require(bool ok, const char* failure)
{
    if (!ok)
        throw Exception(failure);
}

// What a coder wrote, and whether its stream ended within the room it had.
struct TCoded {
    // Counted from the coder's last reset, so it is the size of this one stream or text.
    size_t Bytes;
    bool Ended;
};

// Keeps one deflate state for the life of the run and resets it for each stream, so that the
// passes do not pay for setting it up again.
class TDeflater {
public:
    TDeflater()
    {
        Require(deflateInit2(&FStream, ZlibLevel, Z_DEFLATED, WindowBits, MemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK,
                "zlib cannot start a compression");
    }
    ~TDeflater() { deflateEnd(&FStream); }
    // zlib's state points back at its z_stream, so a copy at another address would be refused, and
    // both copies would end the same state. Deleting the copies rules out moves too.
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;

    // The bound depends on the level, window and memory level, so it is asked of the initialised
    // stream. It holds for a stream made by a single deflate call with Z_FINISH, as in Compress.
    size_t Bound(size_t bytes) { return deflateBound(&FStream, bytes); }

    TCoded Compress(std::span<const unsigned char> in, std::span<unsigned char> out)
    {
        // The reset also zeroes total_out. A failure is only remembered here and comes out as a
        // stream that did not end.
        const bool reset = deflateReset(&FStream) == Z_OK;
        FStream.next_in = in.data();
        FStream.avail_in = static_cast<uInt>(in.size());
        FStream.next_out = out.data();
        FStream.avail_out = static_cast<uInt>(out.size());
        // One call has to take all the input: if out fills up first, deflate returns Z_OK instead
        // of Z_STREAM_END and Ended is false.
        const bool ended = deflate(&FStream, Z_FINISH) == Z_STREAM_END;
        return {FStream.total_out, reset && ended};
    }

private:
    z_stream FStream{};
};

class TInflater {
public:
    TInflater() { Require(inflateInit2(&FStream, WindowBits) == Z_OK, "zlib cannot start a decompression"); }
    ~TInflater() { inflateEnd(&FStream); }
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;

    // Z_FINISH, told that the whole text fits, keeps no window; without it inflate makes one,
    // which it keeps from then on.
    TCoded Expand(std::span<const unsigned char> in, std::span<unsigned char> out, int flush = Z_FINISH)
    {
        const bool reset = inflateReset(&FStream) == Z_OK;
        FStream.next_in = in.data();
        FStream.avail_in = static_cast<uInt>(in.size());
        FStream.next_out = out.data();
        FStream.avail_out = static_cast<uInt>(out.size());
        // inflate checks the Adler-32 in the trailer before it returns Z_STREAM_END, so a text
        // that does not fit its checksum also counts as not ended.
        const bool ended = inflate(&FStream, flush) == Z_STREAM_END;
        return {FStream.total_out, reset && ended};
    }

private:
    z_stream FStream{};
};

std::vector<std::string> MakeDictionary(TSeededRandom& random)
{
    std::vector<std::string> dictionary(DictionaryWords);
    for (std::string& word : dictionary) {
        // 2 + r % 8 gives 2 to 9 letters: a draw of 15 leaves 7 and makes a word of 9.
        word.resize(2 + random.Next() % (LongestWord - 1));
        for (char& letter : word)
            letter = static_cast<char>('a' + random.Next() % 26);
    }
    return dictionary;
}

// Like the two functions below, fills data up to end exactly and draws nothing if it is already
// there.
void AppendRuns(TSeededRandom& random, std::vector<unsigned char>& data, size_t end)
{
    while (data.size() < end) {
        // The last run is cut to the room left: with 10 bytes to go, a drawn length of 57 becomes
        // 10.
        const size_t run = std::min<size_t>(1 + random.Next() % LongestRun, end - data.size());
        data.insert(data.end(), run, static_cast<unsigned char>(random.Next()));
    }
}

void AppendWords(TSeededRandom& random, const std::vector<std::string>& dictionary, std::vector<unsigned char>& data,
                 size_t end)
{
    while (data.size() < end) {
        std::string word = dictionary[random.Next() % dictionary.size()];
        word += random.Next() % 8 == 0 ? ". " : " ";
        // Cuts the last word at the block's end: with 3 bytes left, "abcde " adds only "abc".
        const std::string_view piece = std::string_view(word).substr(0, end - data.size());
        data.insert(data.end(), piece.begin(), piece.end());
    }
}

// One draw for each byte, of which the low 8 bits are kept; such data gives the matcher next to
// nothing to find.
void AppendRandom(TSeededRandom& random, std::vector<unsigned char>& data, size_t end)
{
    while (data.size() < end)
        data.push_back(static_cast<unsigned char>(random.Next()));
}

class TZlibRun final : public TWordsRun {
public:
    // The checks need FOutput at its full size, because the round trip compresses into the
    // stream's area.
    explicit TZlibRun(const TRunContext&)
        : FStreamBytes(FDeflater.Bound(ZlibInputBytes)), FOutput(StreamWord + StreamWords() + InputWords)
    {
        CheckKnownStream();
        CheckRoundTrip();
        // Gives the run a full text even before SetInput is called, so Iterate has 32 KiB to copy
        // from the start.
        Fill({});
    }

    // The digest covers the whole stream area, so the tail of an earlier, longer stream, such as
    // the constructor's round trip, would change it.
    void Prepare(int32_t) override { std::ranges::fill(Stream(), 0); }

    void Iterate(int32_t n) override
    {
        // Every call starts from the slice's own data, whatever text the last call left behind.
        std::ranges::copy(FInput, Text().begin());
        uLong checksum = crc32(0, nullptr, 0);
        uint64_t unfinished = 0;
        size_t length = 0;
        for (int32_t pass = 0; pass < n; ++pass) {
            const TCoded compressed = FDeflater.Compress(Text(), Stream());
            length = compressed.Bytes;
            // The checksum runs on from pass to pass, so a stream that differs in an early pass
            // still shows when the last one is right.
            checksum = crc32(checksum, Stream().data(), static_cast<uInt>(length));
            // Overwrites the text just compressed, which is no longer needed. Only the stream's
            // own bytes are passed on, without the padding.
            const TCoded expanded = FInflater.Expand(Stream().first(length), Text());
            // A pass adds at most 1, however many of the three conditions it fails.
            unfinished += !compressed.Ended || !expanded.Ended || expanded.Bytes != ZlibInputBytes;
        }
        FOutput[LengthWord] = length;
        FOutput[ChecksumWord] = checksum;
        FOutput[UnfinishedWord] = unfinished;
    }

protected:
    void Fill(const TSliceInput& input) override { FInput = ZlibInput(input); }
    std::span<uint64_t> Output() override { return FOutput; }

private:
    // Rounds up to whole words: 33 bytes give (33 + 7) / 8 = 5. The up to 7 bytes left over lie
    // outside Stream(), so they keep the zeros the vector began with.
    size_t StreamWords() const { return (FStreamBytes + sizeof(uint64_t) - 1) / sizeof(uint64_t); }
    // Bytes may alias the words through unsigned char. The words' values, and so the digest,
    // follow the machine's byte order.
    std::span<unsigned char> BytesAt(size_t word, size_t bytes)
    {
        return {reinterpret_cast<unsigned char*>(FOutput.data() + word), bytes};
    }
    std::span<unsigned char> Stream() { return BytesAt(StreamWord, FStreamBytes); }
    std::span<unsigned char> Text() { return BytesAt(StreamWord + StreamWords(), ZlibInputBytes); }

    // Inflate also makes its window here, so that no stream, however wrong, has it allocate in
    // an iteration.
    void CheckKnownStream()
    {
        std::string text(KnownText.size(), '\0');
        const TCoded expanded
            = FInflater.Expand(KnownStream, {reinterpret_cast<unsigned char*>(text.data()), text.size()}, Z_NO_FLUSH);
        // The buffer is exactly as long as the text, so a decoder that produced more would run out
        // of room and not end.
        Require(expanded.Ended && text == KnownText, "zlib decompresses a known stream wrongly");
    }

    // Iterate does not compare its text with FInput; here the bytes themselves are compared, on a
    // fixed seed, so every run checks the same data.
    void CheckRoundTrip()
    {
        const std::vector<unsigned char> input = ZlibInput({0x5EED, 0});
        const TCoded compressed = FDeflater.Compress(input, Stream());
        std::vector<unsigned char> text(input.size());
        const TCoded expanded = FInflater.Expand(Stream().first(compressed.Bytes), text);
        Require(compressed.Ended && expanded.Ended && text == input, "zlib does not give back the data it compressed");
    }

    // Members are initialised in this order: FStreamBytes asks FDeflater for its bound and FOutput
    // is sized from FStreamBytes, so neither may move ahead of what it uses.
    TDeflater FDeflater;
    TInflater FInflater;
    size_t FStreamBytes;
    std::vector<unsigned char> FInput;
    std::vector<uint64_t> FOutput;
};

// Counts the text once per round trip, though it is both compressed and expanded: 16 passes make
// 524288 bytes.
double Bytes(int32_t n, uint64_t /*bufferBytes*/)
{
    return static_cast<double>(ZlibInputBytes) * n;
}

constexpr const char* NChoices[] = {"4", "8", "16", "32", "64"};

} // namespace

// The bytes depend on the order of the draws, so adding, dropping or moving one changes the data
// and with it the digests.
std::vector<unsigned char> ZlibInput(const TSliceInput& input)
{
    TSeededRandom random(input.Seed, input.Slice, 0);
    const std::vector<std::string> dictionary = MakeDictionary(random);
    std::vector<unsigned char> data;
    data.reserve(ZlibInputBytes);
    while (data.size() < ZlibInputBytes) {
        // 64 + r % 1984 gives blocks of 64 to 2047 bytes; the last is cut so that the data ends at
        // 32768 exactly.
        const size_t block = ShortestBlock + random.Next() % (LongestBlock - ShortestBlock);
        const size_t end = std::min(data.size() + block, ZlibInputBytes);
        switch (random.Next() % 3) {
        case 0: AppendRuns(random, data, end); break;
        case 1: AppendWords(random, dictionary, data, end); break;
        default: AppendRandom(random, data, end); break;
        }
    }
    return data;
}

// Passes of deflate and inflate through zlib over seeded data of mixed compressibility, each
// pass compressing what the one before it decompressed.
constinit const TWorkload ZlibWorkload{
    .Name = "zlib",
    .MinN = 1,
    .MaxN = std::numeric_limits<int32_t>::max(),
    .DefaultN = 16,
    .NMeaning = "round trips of 32 KiB",
    .NChoices = NChoices,
    .FixedTitle = "zlib, 16 round trips (in seconds) versus Iterations",
    .TitlePattern = "zlib, %3.0n round trips (in seconds) versus Iterations",
    .WorkUnit = "bytes",
    .Work = Bytes,
    .Rate = {"MB/s", 1e6},
    .AnswerSource = TAnswerSource::SeededReferencePasses,
    .AnswerOf = AnswerOfRun<TZlibRun>,
    .StartRun = StartRunOf<TZlibRun>,
};

// constinit has ZlibWorkload ready before any dynamic initialisation, so this object can take it
// whatever the order of the program's static objects.
const TWorkloadRegistration Registration(ZlibWorkload, 70);

} // namespace vornex

// The crypto and zlib workloads against their libraries called bare, side by side in one run: an
// iteration of the workload (kernel) and the same work as a plain loop over the same buffer
// (bare), both in MB/s, the bare loop also one algorithm at a time, and the check of a result,
// the digest over the whole output (check), as a share of an iteration.

#define OPENSSL_API_COMPAT 10101
#define ZLIB_CONST

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "CheckShare.h"
#include "burn/BurnRun.h"
#include "burn/Workloads.h"
#include "burn/workloads/CryptoWorkload.h"
#include "burn/workloads/ZlibWorkload.h"
#include "platform/CpuFeatures.h"

using namespace vornex;

namespace {

constexpr TSliceInput Slice{1, 0};

// Takes the bytes of one pass of the state loop; the library scales them by the passes and divides
// by the time. With 50e6 bytes in 0.1 s the counter shows 500.
benchmark::Counter MegabytesPerSecond(double bytesPerIteration)
{
    return benchmark::Counter(bytesPerIteration / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// A run of the workload with a slice's input, as the burn makes one.
struct TWorkloadBurn {
    explicit TWorkloadBurn(const TWorkload& workload) : Workload(workload)
    {
        Burn.Begin();
        Burn.Use(Workload);
        Burn.SetInput(Slice);
    }

    long double Iterate() { return Burn.RunIteration(Workload, Workload.DefaultN); }

    const TWorkload& Workload;
    // Must stay declared before Burn, whose initializer takes it: members are built in the order
    // of declaration.
    TStopWatch Watch;
    TBurnRun Burn{Watch};
};

void BM_Kernel(benchmark::State& state, const TWorkload* workload)
{
    TWorkloadBurn burn(*workload);
    for (auto _ : state)
        burn.Iterate();
    state.counters["MBps"] = MegabytesPerSecond(workload->Work(workload->DefaultN, 0));
}

void BM_Check(benchmark::State& state, const TWorkload* workload)
{
    TWorkloadBurn burn(*workload);
    MeasureCheckShare(state, burn, 5);
}

// The function is part of the type, so the deleter holds no state and the unique_ptr needs no
// deleter argument.
template <auto Free>
struct TFreeWith {
    void operator()(auto* pointer) const { Free(pointer); }
};

// AES-256-CBC both ways, SHA-256 and CRC32C over the slice's buffer, each pass on its own.
struct TBareCrypto {
    // Input comes first among the members because the sizes of Cipher and Text are read from it.
    // The contexts, made by their own initializers, exist before the body runs.
    TBareCrypto() : Input(CryptoInput(Slice)), Cipher(Input.Plain.size()), Text(Input.Plain.size())
    {
        EVP_EncryptInit_ex(Encrypt.get(), EVP_aes_256_cbc(), nullptr, Input.Key.data(), Input.Iv.data());
        EVP_DecryptInit_ex(Decrypt.get(), EVP_aes_256_cbc(), nullptr, Input.Key.data(), Input.Iv.data());
        // Without padding, whole blocks come out of each update at once. With it, decryption would
        // hold back the last block until a final call, which the passes don't make.
        EVP_CIPHER_CTX_set_padding(Encrypt.get(), 0);
        EVP_CIPHER_CTX_set_padding(Decrypt.get(), 0);
    }

    // No pass sets the key or IV again, so the CBC chain runs on: the last cipher block of one
    // pass is the IV of the next. Encrypt and Decrypt stay in step when the two passes alternate.
    void EncryptPass()
    {
        int written = 0;
        EVP_EncryptUpdate(Encrypt.get(), Cipher.data(), &written, Input.Plain.data(), Size());
    }
    // Run without EncryptPass, it decrypts the zeros Cipher was created with; the amount of work
    // depends on the length, not on the bytes.
    void DecryptPass()
    {
        int written = 0;
        EVP_DecryptUpdate(Decrypt.get(), Text.data(), &written, Cipher.data(), Size());
    }
    // Adds to one running digest that is not finalized between passes. SHA256_Init must have been
    // called on Sha first, as its zeroed state is not a valid start.
    void HashPass() { SHA256_Update(&Sha, Cipher.data(), Cipher.size()); }
    // Each checksum starts from the previous one, which ties every pass to the one before.
    void CrcPass() { Crc = Crc32c(CrcPath, Text, Crc); }
    int Size() const { return static_cast<int>(Input.Plain.size()); }

    TCryptoInput Input;
    std::vector<unsigned char> Cipher;
    std::vector<unsigned char> Text;
    std::unique_ptr<EVP_CIPHER_CTX, TFreeWith<EVP_CIPHER_CTX_free>> Encrypt{EVP_CIPHER_CTX_new()};
    std::unique_ptr<EVP_CIPHER_CTX, TFreeWith<EVP_CIPHER_CTX_free>> Decrypt{EVP_CIPHER_CTX_new()};
    SHA256_CTX Sha{};
    // Chosen once, when the object is made, so the loop doesn't pay for the feature test.
    TCrcPath CrcPath = (FeaturesOfThisCpu() & cfCrc32) != 0 ? TCrcPath::Instruction : TCrcPath::Table;
    uint32_t Crc = 0;
};

// The steps are template arguments, so one body serves the whole round and each algorithm alone,
// with the calls fixed at compile time.
template <void (TBareCrypto::*... Steps)()>
void BM_BareCrypto(benchmark::State& state)
{
    TBareCrypto bare;
    SHA256_Init(&bare.Sha);
    for (auto _ : state) {
        // The fold over the comma operator calls the steps from left to right, once a pass.
        for (int32_t pass = 0; pass < RegisteredWorkload("crypto").DefaultN; ++pass)
            (..., (bare.*Steps)());
        benchmark::DoNotOptimize(bare.Crc);
        benchmark::ClobberMemory();
    }
    // The workload's full byte count is used whichever steps run. Times therefore add up across
    // the single-step figures: four steps at 4000 MB/s each would make about 1000 together.
    state.counters["MBps"]
        = MegabytesPerSecond(RegisteredWorkload("crypto").Work(RegisteredWorkload("crypto").DefaultN, 0));
}

// Deflate and inflate of the slice's data by zlib's streams, made once, each round trip on its own.
struct TBareZlib {
    TBareZlib() : Input(ZlibInput(Slice)), Text(Input.size())
    {
        // 15 window bits mean a 32 KiB window and the zlib wrapper, which the inflater must be set
        // up to accept as well.
        deflateInit2(&Deflater, ZlibLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
        inflateInit2(&Inflater, 15);
        // deflateBound needs the initialized stream, as the bound depends on its settings. A
        // buffer this large lets one deflate call with Z_FINISH complete the stream.
        Stream.resize(deflateBound(&Deflater, Input.size()));
    }
    ~TBareZlib()
    {
        deflateEnd(&Deflater);
        inflateEnd(&Inflater);
    }

    void DeflatePass()
    {
        // After Z_FINISH the stream has ended and takes no more input. The reset makes it usable
        // again and clears total_out, while keeping the memory allocated by the init call.
        deflateReset(&Deflater);
        Deflater.next_in = Input.data();
        Deflater.avail_in = static_cast<uInt>(Input.size());
        Deflater.next_out = Stream.data();
        Deflater.avail_out = static_cast<uInt>(Stream.size());
        deflate(&Deflater, Z_FINISH);
    }
    // Needs an earlier DeflatePass, which leaves the compressed bytes in Stream and their count in
    // the deflater's total_out.
    void InflatePass()
    {
        inflateReset(&Inflater);
        Inflater.next_in = Stream.data();
        // Only the bytes written, not the whole of Stream, which is sized for the worst case.
        Inflater.avail_in = static_cast<uInt>(Deflater.total_out);
        Inflater.next_out = Text.data();
        Inflater.avail_out = static_cast<uInt>(Text.size());
        inflate(&Inflater, Z_FINISH);
    }

    std::vector<unsigned char> Input;
    std::vector<unsigned char> Stream;
    std::vector<unsigned char> Text;
    // Zeroed because the init calls read the allocator fields; null ones select zlib's own
    // allocation functions.
    z_stream Deflater{};
    z_stream Inflater{};
};

template <void (TBareZlib::*... Steps)()>
void BM_BareZlib(benchmark::State& state)
{
    TBareZlib bare;
    // Gives InflatePass a stream to read when it is the only step, outside the timed loop.
    bare.DeflatePass();
    for (auto _ : state) {
        for (int32_t pass = 0; pass < RegisteredWorkload("zlib").DefaultN; ++pass)
            (..., (bare.*Steps)());
        benchmark::ClobberMemory();
    }
    state.counters["MBps"]
        = MegabytesPerSecond(RegisteredWorkload("zlib").Work(RegisteredWorkload("zlib").DefaultN, 0));
}

} // namespace

BENCHMARK_CAPTURE(BM_Kernel, crypto, &RegisteredWorkload("crypto"))
    ->Name("kernel/crypto")
    ->Unit(benchmark::kMillisecond);
// The order matters: hashing and decryption read the Cipher that encryption has just written, and
// the checksum reads the decrypted Text.
BENCHMARK(
    BM_BareCrypto<&TBareCrypto::EncryptPass, &TBareCrypto::HashPass, &TBareCrypto::DecryptPass, &TBareCrypto::CrcPass>)
    ->Name("bare/crypto")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCrypto<&TBareCrypto::EncryptPass>)->Name("bare/aes-256-cbc-encrypt")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCrypto<&TBareCrypto::DecryptPass>)->Name("bare/aes-256-cbc-decrypt")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCrypto<&TBareCrypto::HashPass>)->Name("bare/sha-256")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCrypto<&TBareCrypto::CrcPass>)->Name("bare/crc32c")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, crypto, &RegisteredWorkload("crypto"))->Name("check/crypto")->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(BM_Kernel, zlib, &RegisteredWorkload("zlib"))->Name("kernel/zlib")->Unit(benchmark::kMillisecond);
// Deflate goes first, so that each inflate reads the stream of its own pass.
BENCHMARK(BM_BareZlib<&TBareZlib::DeflatePass, &TBareZlib::InflatePass>)
    ->Name("bare/zlib")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareZlib<&TBareZlib::DeflatePass>)->Name("bare/deflate")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareZlib<&TBareZlib::InflatePass>)->Name("bare/inflate")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, zlib, &RegisteredWorkload("zlib"))->Unit(benchmark::kMicrosecond)->Name("check/zlib");

BENCHMARK_MAIN();

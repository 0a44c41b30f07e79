#include "burn/workloads/FmaKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/Exceptions.h"
#include "common/SeededRandom.h"
#include "platform/CpuFeatures.h"

namespace vornex {

namespace {

// The rows of C one micro-kernel call keeps in registers: A's panels hold this many rows.
constexpr size_t TileRows = 4;

// Adds A's panel times B's panel to the tile of C at c, whose rows are FmaColumns apart.
using TTile = void (*)(const double* a, const double* b, double* c);

#if defined(__x86_64__)

// SSE2 has no broadcast from memory: A's panels hold every value twice, so that one load gives
// it in both lanes. The products need registers apart from their factors, as the instructions
// overwrite one; with 12 sums they load A's value afresh, which ran fastest of the tile shapes
// tried.
void TileSse2(const double* a, const double* b, double* c)
{
    constexpr size_t Vectors = 3;
    __m128d sum[TileRows][Vectors];
    for (size_t row = 0; row < TileRows; ++row)
        for (size_t part = 0; part < Vectors; ++part)
            sum[row][part] = _mm_loadu_pd(c + row * FmaColumns + 2 * part);
    for (size_t k = 0; k < FmaDepth; ++k, a += 2 * TileRows, b += 2 * Vectors) {
        __m128d bk[Vectors];
        for (size_t part = 0; part < Vectors; ++part)
            bk[part] = _mm_load_pd(b + 2 * part);
        for (size_t row = 0; row < TileRows; ++row) {
            const __m128d ak = _mm_load_pd(a + 2 * row);
            for (size_t part = 0; part < Vectors; ++part)
                sum[row][part] = _mm_add_pd(sum[row][part], _mm_mul_pd(ak, bk[part]));
        }
    }
    for (size_t row = 0; row < TileRows; ++row)
        for (size_t part = 0; part < Vectors; ++part)
            _mm_storeu_pd(c + row * FmaColumns + 2 * part, sum[row][part]);
}

// 12 sums: more independent chains than the FMA units' latency times their number on current
// cores, with 4 registers left for B's three vectors and A's broadcast value.
[[gnu::target("avx2,fma")]] void TileAvx2(const double* a, const double* b, double* c)
{
    constexpr size_t Vectors = 3;
    __m256d sum[TileRows][Vectors];
    for (size_t row = 0; row < TileRows; ++row)
        for (size_t part = 0; part < Vectors; ++part)
            sum[row][part] = _mm256_loadu_pd(c + row * FmaColumns + 4 * part);
    for (size_t k = 0; k < FmaDepth; ++k, a += TileRows, b += 4 * Vectors) {
        __m256d bk[Vectors];
        for (size_t part = 0; part < Vectors; ++part)
            bk[part] = _mm256_load_pd(b + 4 * part);
        for (size_t row = 0; row < TileRows; ++row) {
            const __m256d ak = _mm256_broadcast_sd(a + row);
            for (size_t part = 0; part < Vectors; ++part)
                sum[row][part] = _mm256_fmadd_pd(ak, bk[part], sum[row][part]);
        }
    }
    for (size_t row = 0; row < TileRows; ++row)
        for (size_t part = 0; part < Vectors; ++part)
            _mm256_storeu_pd(c + row * FmaColumns + 4 * part, sum[row][part]);
}

[[gnu::target("avx512f")]] void TileAvx512(const double* a, const double* b, double* c)
{
    constexpr size_t Vectors = 3;
    __m512d sum[TileRows][Vectors];
    for (size_t row = 0; row < TileRows; ++row)
        for (size_t part = 0; part < Vectors; ++part)
            sum[row][part] = _mm512_loadu_pd(c + row * FmaColumns + 8 * part);
    for (size_t k = 0; k < FmaDepth; ++k, a += TileRows, b += 8 * Vectors) {
        __m512d bk[Vectors];
        for (size_t part = 0; part < Vectors; ++part)
            bk[part] = _mm512_load_pd(b + 8 * part);
        for (size_t row = 0; row < TileRows; ++row) {
            const __m512d ak = _mm512_set1_pd(a[row]);
            for (size_t part = 0; part < Vectors; ++part)
                sum[row][part] = _mm512_fmadd_pd(ak, bk[part], sum[row][part]);
        }
    }
    for (size_t row = 0; row < TileRows; ++row)
        for (size_t part = 0; part < Vectors; ++part)
            _mm512_storeu_pd(c + row * FmaColumns + 8 * part, sum[row][part]);
}

#else

// No other processor reports these features; a path without a tile never runs.
constexpr TTile TileSse2 = nullptr;
constexpr TTile TileAvx2 = nullptr;
constexpr TTile TileAvx512 = nullptr;

#endif

std::vector<double> Uniform(const TSliceInput& input, uint64_t stream, size_t count)
{
    TSeededRandom random(input.Seed, input.Slice, stream);
    std::vector<double> values(count);
    for (double& value : values)
        value = random.Uniform(-1.0, 1.0);
    return values;
}

// A's rows in panels of TileRows, the panel's values of one k side by side, each `copies` times.
TCacheLineVector<double> PackA(const std::vector<double>& a, size_t copies)
{
    TCacheLineVector<double> packed;
    packed.reserve(a.size() * copies);
    for (size_t top = 0; top < FmaRows; top += TileRows)
        for (size_t k = 0; k < FmaDepth; ++k)
            for (size_t row = top; row < top + TileRows; ++row)
                packed.insert(packed.end(), copies, a[row * FmaDepth + k]);
    return packed;
}

// B's columns in panels of `width`, the panel's values of one k side by side.
TCacheLineVector<double> PackB(const std::vector<double>& b, size_t width)
{
    TCacheLineVector<double> packed;
    packed.reserve(b.size());
    for (size_t left = 0; left < FmaColumns; left += width)
        for (size_t k = 0; k < FmaDepth; ++k) {
            const auto first = b.begin() + static_cast<ptrdiff_t>(k * FmaColumns + left);
            packed.insert(packed.end(), first, first + static_cast<ptrdiff_t>(width));
        }
    return packed;
}

} // namespace

struct TFmaPath {
    std::string_view Name;
    uint64_t Features;
    TTile Tile;
    // The columns of C one tile covers: the width of B's panels.
    size_t Width;
    // How often A's panels hold each value: twice where no load broadcasts one.
    size_t ACopies;
};

namespace {

// In TFmaLevel's order.
constexpr std::array<TFmaPath, 3> Paths{{
    {"sse2", cfSse2, TileSse2, 6, 2},
    {"avx2", cfAvx2Fma, TileAvx2, 12, 1},
    {"avx512", cfAvx512F, TileAvx512, 24, 1},
}};

static_assert(FmaRows % TileRows == 0);
static_assert(std::ranges::all_of(Paths, [](const TFmaPath& path) { return FmaColumns % path.Width == 0; }));

const TFmaPath& PathOf(TFmaLevel level)
{
    return Paths.at(static_cast<size_t>(level));
}

std::string LevelNames()
{
    return std::string(Paths[0].Name) + ", " + std::string(Paths[1].Name) + " or " + std::string(Paths[2].Name);
}

} // namespace

std::string_view FmaLevelName(TFmaLevel level)
{
    return PathOf(level).Name;
}

bool FmaLevelRuns(TFmaLevel level, uint64_t features)
{
    const TFmaPath& path = PathOf(level);
    return path.Tile != nullptr && (features & path.Features) == path.Features;
}

TFmaLevel ChooseFmaLevel(std::string_view name, uint64_t features)
{
    if (name.empty()) {
        for (auto level = FmaLevels.rbegin(); level != FmaLevels.rend(); ++level)
            if (FmaLevelRuns(*level, features))
                return *level;
        throw Exception("this CPU has none of " + LevelNames());
    }
    for (const TFmaLevel level : FmaLevels) {
        if (FmaLevelName(level) != name)
            continue;
        if (!FmaLevelRuns(level, features))
            throw Exception("this CPU has no " + std::string(name));
        return level;
    }
    throw Exception("no code path '" + std::string(name) + "' (choose " + LevelNames() + ")");
}

TFmaOperands FmaOperands(const TSliceInput& input)
{
    return {Uniform(input, 0, FmaRows * FmaDepth), Uniform(input, 1, FmaDepth * FmaColumns)};
}

// The build's -ffp-contract=off keeps `sum + a * b` two roundings.
std::vector<uint64_t> FmaReference(TFmaLevel level, const TFmaOperands& operands, int32_t products)
{
    const bool fused = level != TFmaLevel::Sse2;
    std::vector<double> c(FmaRows * FmaColumns, 0.0);
    for (int32_t product = 0; product < products; ++product)
        for (size_t row = 0; row < FmaRows; ++row)
            for (size_t column = 0; column < FmaColumns; ++column) {
                double sum = c[row * FmaColumns + column];
                for (size_t k = 0; k < FmaDepth; ++k) {
                    const double a = operands.A[row * FmaDepth + k];
                    const double b = operands.B[k * FmaColumns + column];
                    sum = fused ? std::fma(a, b, sum) : sum + a * b;
                }
                c[row * FmaColumns + column] = sum;
            }
    std::vector<uint64_t> words;
    words.reserve(c.size());
    for (const double value : c)
        words.push_back(std::bit_cast<uint64_t>(value));
    return words;
}

TFmaKernel::TFmaKernel(TFmaLevel level) : FPath(PathOf(level)) {}

void TFmaKernel::Load(const TFmaOperands& operands)
{
    FA = PackA(operands.A, FPath.ACopies);
    FB = PackB(operands.B, FPath.Width);
}

void TFmaKernel::Multiply(uint64_t* c, int32_t products) const
{
    auto* const out = reinterpret_cast<double*>(c);
    for (int32_t product = 0; product < products; ++product)
        for (size_t left = 0; left < FmaColumns; left += FPath.Width)
            for (size_t top = 0; top < FmaRows; top += TileRows)
                FPath.Tile(FA.data() + top * FmaDepth * FPath.ACopies, FB.data() + left * FmaDepth,
                           out + top * FmaColumns + left);
}

} // namespace vornex

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

#include "burn/Workload.h"

namespace vornex {

// C (FmaRows x FmaColumns) += A (FmaRows x FmaDepth) x B (FmaDepth x FmaColumns): A and B stay
// in the level-2 cache, and the panel of B a micro-kernel reads (FmaDepth x 24 at most) in the
// level-1 cache. FmaColumns is a multiple of every level's panel width.
inline constexpr size_t FmaRows = 24;
inline constexpr size_t FmaColumns = 48;
inline constexpr size_t FmaDepth = 128;

// The kernel's code paths, slowest first. Each adds an element's products in ascending k, so a
// level gives the same bits on every CPU that has it; sse2 rounds each product before adding
// it, avx2 and avx512 do not, so their answers differ from sse2's.
enum class TFmaLevel { Sse2, Avx2, Avx512 };
inline constexpr std::array FmaLevels{TFmaLevel::Sse2, TFmaLevel::Avx2, TFmaLevel::Avx512};

std::string_view FmaLevelName(TFmaLevel level);
// Whether a CPU with these features (platform/CpuFeatures.h) runs the level.
bool FmaLevelRuns(TFmaLevel level, uint64_t features);
// The level a run takes: the one named, else the best the features allow. Raises Exception
// for a name no level has, a level the features lack, or features that allow none.
TFmaLevel ChooseFmaLevel(std::string_view name, uint64_t features);

// A slice's operands, row-major, uniform in [-1, 1).
struct TFmaOperands {
    std::vector<double> A;
    std::vector<double> B;
};
TFmaOperands FmaOperands(const TSliceInput& input);

// What TFmaKernel::Multiply gives from C = 0, one element at a time in plain C++, as the
// words of C row by row.
std::vector<uint64_t> FmaReference(TFmaLevel level, const TFmaOperands& operands, int32_t products);

// Vector loads of a panel never straddle two cache lines.
template <class T>
struct TCacheLineAllocator {
    using value_type = T;
    static constexpr std::align_val_t Alignment{64};

    TCacheLineAllocator() = default;
    template <class U>
    TCacheLineAllocator(const TCacheLineAllocator<U>& /*other*/)
    {
    }

    T* allocate(size_t count) { return static_cast<T*>(::operator new(count * sizeof(T), Alignment)); }
    void deallocate(T* values, size_t /*count*/) { ::operator delete(values, Alignment); }
    bool operator==(const TCacheLineAllocator& /*other*/) const { return true; }
};

template <class T>
using TCacheLineVector = std::vector<T, TCacheLineAllocator<T>>;

struct TFmaPath;

// One level's blocked matrix product: the operands laid out once per input as its micro-kernel
// reads them, multiplied as often as asked.
class TFmaKernel {
public:
    // The CPU must have the level's features.
    explicit TFmaKernel(TFmaLevel level);

    void Load(const TFmaOperands& operands);
    // C += A x B, `products` times. C holds FmaRows x FmaColumns words, row-major, each the bits
    // of a double; only vector loads and stores, which may alias any type, touch it.
    void Multiply(uint64_t* c, int32_t products) const;

private:
    const TFmaPath& FPath;
    TCacheLineVector<double> FA;
    TCacheLineVector<double> FB;
};

} // namespace vornex

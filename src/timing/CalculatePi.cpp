#include "timing/CalculatePi.h"

#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "common/Exceptions.h"

namespace vornex {

namespace {

// L = (10 n) / 3 cells, each starting at 2; an L that 32-bit indices cannot reach, or
// that memory cannot hold, is refused like a negative one.
std::vector<int32_t> CreateCells(int32_t n)
{
    const int64_t length = int64_t{10} * n / 3;
    if (length < 0 || length > std::numeric_limits<int32_t>::max())
        throw ERangeError();
    try {
        return std::vector<int32_t>(static_cast<size_t>(length), 2);
    } catch (const std::bad_alloc&) {
        throw ERangeError();
    } catch (const std::length_error&) {
        throw ERangeError();
    }
}

} // namespace

void CalculatePi(int32_t n, std::string& result)
{
    std::vector<int32_t> cells = CreateCells(n);
    const int32_t length = static_cast<int32_t>(cells.size());
    // Unwritten positions (nines still held at the end) stay '\0'.
    result.assign(static_cast<size_t>(n) + 1, '\0');
    size_t next = 0;
    int32_t held = 0;
    int32_t nines = 0;
    for (int32_t pass = 0; pass < n; ++pass) {
        // Unsigned arithmetic gives the same values while they fit, which they do for every
        // n below sixteen million, and wraps without undefined behaviour beyond that.
        uint32_t carry = 0;
        for (int32_t i = length - 1; i >= 0; --i) {
            const uint32_t x = 10u * static_cast<uint32_t>(cells[i]) + carry * static_cast<uint32_t>(i + 1);
            const uint32_t divisor = 2u * static_cast<uint32_t>(i) + 1u;
            cells[i] = static_cast<int32_t>(x % divisor);
            carry = x / divisor;
        }
        cells[0] = static_cast<int32_t>(carry % 10u);
        const int32_t digit = static_cast<int32_t>(carry / 10u);
        if (digit == 9) {
            ++nines;
            continue;
        }
        const char first = static_cast<char>('0' + (digit == 10 ? held + 1 : held));
        const char filler = digit == 10 ? '0' : '9';
        result[next++] = first;
        for (int32_t k = 0; k < nines; ++k)
            result[next++] = filler;
        held = digit == 10 ? 0 : digit;
        nines = 0;
    }
    result[next] = static_cast<char>('0' + held);
}

} // namespace vornex

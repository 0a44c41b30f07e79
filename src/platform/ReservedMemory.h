#pragma once

#include <cstddef>

#include "platform/SupportedOs.h"

namespace vornex {

// Address space for up to `bytes` bytes, zero-filled, whose pages the system provides only
// when first written: a store sized for the longest run costs memory only for what it holds.
// With `populate` every page is provided at once instead, so that no first write pays for
// it. Raises Exception when the system refuses the space.
class TReservedMemory {
public:
    TReservedMemory(size_t bytes, bool populate);
    ~TReservedMemory();
    TReservedMemory(const TReservedMemory&) = delete;
    TReservedMemory& operator=(const TReservedMemory&) = delete;

    void* Data() const { return FData; }
    size_t Size() const { return FSize; }

private:
    void* FData = nullptr;
    size_t FSize = 0;
};

} // namespace vornex

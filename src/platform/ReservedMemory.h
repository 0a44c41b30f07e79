#pragma once

#include <cstddef>

#include "platform/SupportedOs.h"

namespace vornex {

// `bytes` bytes of zero-filled memory straight from the system, with every page provided at once,
// so that no first write pays for one. Raises Exception when the system refuses the memory, as it
// does under a limit of the address space or strict overcommit.
class TReservedMemory {
public:
    explicit TReservedMemory(size_t bytes);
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

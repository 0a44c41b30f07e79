#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "burn/Workload.h"

namespace vornex {

// The bytes every pass encrypts, decrypts, hashes and checksums.
inline constexpr size_t CryptoBufferBytes = size_t{32} * 1024;

// A slice's key, first initialisation vector and plain text.
struct TCryptoInput {
    std::array<unsigned char, 32> Key;
    std::array<unsigned char, 16> Iv;
    std::vector<unsigned char> Plain;
};

TCryptoInput CryptoInput(const TSliceInput& input);

enum class TCrcPath { Table, Instruction };

// CRC32C (Castagnoli) of `bytes`, going on from the CRC of the bytes before them (0 for none).
// The instruction path needs SSE4.2.
uint32_t Crc32c(TCrcPath path, std::span<const unsigned char> bytes, uint32_t crc = 0);

} // namespace vornex

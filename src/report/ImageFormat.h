#pragma once

#include <optional>
#include <string>

namespace vornex {

enum class TImageFormat { Bmp, Png };

// By the file's extension, in any case; nothing for any other.
std::optional<TImageFormat> ChartImageFormat(const std::string& fileName);

} // namespace vornex

/*
 * Picks an image format from the end of a file name, whatever its case.
 */
#include "report/ImageFormat.h"

#include <algorithm>
#include <cctype>

namespace vornex {

namespace {

bool EndsWithNoCase(const std::string& text, std::string_view suffix)
{
    // Only the text is lowered, so the suffix must be given in lower case. The size check keeps
    // the comparison from starting before the text.
    return text.size() >= suffix.size()
        && std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

} // namespace

std::optional<TImageFormat> ChartImageFormat(const std::string& fileName)
{
    if (EndsWithNoCase(fileName, ".bmp"))
        return TImageFormat::Bmp;
    if (EndsWithNoCase(fileName, ".png"))
        return TImageFormat::Png;
    return std::nullopt;
}

} // namespace vornex

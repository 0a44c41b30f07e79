#pragma once

#include <charconv>
#include <string>

namespace vornex {

// How the machine formats (the JSON, the event log, the metrics) write a number: the shortest text
// that reads back as the same value, whatever the locale. People's texts go through NumberFormat.
template <class T>
void AppendShortest(std::string& text, T value)
{
    char digits[32];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

template <class T>
std::string ShortestText(T value)
{
    std::string text;
    AppendShortest(text, value);
    return text;
}

} // namespace vornex

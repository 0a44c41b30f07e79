#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vornex {

// "[#########-----------]   12/25   48%  elapsed 0:03  left 0:04"; the time left is
// "--:--" until an iteration has been timed.
std::string ProgressText(int32_t done, int32_t total, double elapsedSeconds);

// A one-line bar on a terminal: every text replaces the last.
class TProgressBar {
public:
    // Without a terminal the bar draws nothing.
    explicit TProgressBar(std::FILE* terminal) : FTerminal(terminal) {}

    void Show(const std::string& text);
    // Clears the line so other output can take its place.
    void Hide();

private:
    std::FILE* FTerminal;
    bool FShown = false;
};

} // namespace vornex

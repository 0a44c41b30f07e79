#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/OptionTable.h"

namespace vornex {

// Reads the arguments one option at a time, each applied to the options as it comes.
class TOptionReader {
public:
    explicit TOptionReader(const std::vector<std::string>& args) : FArgs(args) {}

    bool AtEnd() const { return FNext == FArgs.size(); }
    // The argument at hand, unread.
    const std::string& Peek() const { return FArgs[FNext]; }
    // Passes the argument at hand by, a file name that is no option.
    std::string TakeWord() { return FArgs[FNext++]; }
    // Reads one option with its value and applies it; raises EUsage for what is no option or a
    // value the option refuses.
    const TOptionSpec& Next();

    TCliOptions& Options() { return FOptions; }

private:
    std::string ValueOf(const std::string& name, const std::optional<std::string>& given);

    const std::vector<std::string>& FArgs;
    size_t FNext = 0;
    TCliOptions FOptions;
};

} // namespace vornex

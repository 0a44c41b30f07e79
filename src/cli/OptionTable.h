#pragma once

#include <functional>
#include <span>
#include <string>

#include "cli/CliOptions.h"

namespace vornex {

// One option: its name, the name of its value (none for a flag), its help, whether it turns the
// multi-CPU burn on, and what it does with its value.
struct TOptionSpec {
    const char* Name;
    const char* Value;
    const char* Help;
    bool Engine;
    std::function<void(TCliOptions& options, const std::string& value)> Apply;
};

// Every option, in the order --help lists them.
std::span<const TOptionSpec> OptionTable();
// nullptr for a name no option has.
const TOptionSpec* OptionNamed(const std::string& name);
// What an option whose value is a name needs, for the message when it is empty ("a file name");
// nullptr for a number, a time or a list, which say so in their own words.
const char* NameNeeded(const TOptionSpec& option);

} // namespace vornex

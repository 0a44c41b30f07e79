#pragma once

#include <string>
#include <vector>

#include "burn/Workloads.h"
#include "common/Exceptions.h"

namespace vornex {

struct TCliOptions {
    TBurnSettings Burn;
    std::string DataFile;
    std::string JsonFile;
    std::string ChartFile;
    bool Help = false;
    bool Version = false;
};

// A command line that cannot be run; exit code 2.
class EUsage : public Exception {
public:
    using Exception::Exception;
};

// Reads the arguments after the program name. Raises EUsage, carrying the window's own
// message for a count or n it would refuse.
TCliOptions ParseOptions(const std::vector<std::string>& args);

std::string HelpText();
std::string VersionText();

} // namespace vornex

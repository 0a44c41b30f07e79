#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "burn/BurnRun.h"
#include "common/Exceptions.h"

// The window's defaults: Whetstone of 50000 passes, 25 iterations.
struct TCliOptions {
    TWorkload Workload = TWorkload::Whetstone;
    int32_t N = 50000;
    int32_t Iterations = 25;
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

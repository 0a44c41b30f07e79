#pragma once

#include <string>
#include <string_view>

#include "platform/SupportedOs.h"

namespace vornex {

struct TMachineInfo {
    std::string Processor;
    long LogicalProcessors = 0;
    // uname's system name and release, such as "Linux 6.1.0-18-amd64".
    std::string Kernel;
    std::string Architecture;
};

TMachineInfo CurrentMachine();

// The processor's model from the text of /proc/cpuinfo: its "model name" (x86), or else its
// "Processor", "cpu model" or "Hardware" field; empty when none is there.
std::string ProcessorModel(std::string_view cpuinfo);

} // namespace vornex

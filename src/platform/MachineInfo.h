#pragma once

#include <string>
#include <string_view>

#include "platform/SupportedOs.h"

namespace vornex {

struct TMachineInfo {
    std::string Processor;
    // The processor's microcode revision, where the system tells it.
    std::string Microcode;
    long LogicalProcessors = 0;
    // uname's system name and release, such as "Linux 6.1.0-18-amd64".
    std::string Kernel;
    std::string Architecture;
    // What built this program: extended-precision results depend on them.
    std::string Compiler;
    std::string CompilerFlags;
};

TMachineInfo CurrentMachine();

// The "microcode" field of /proc/cpuinfo's text; empty when there is none.
std::string MicrocodeRevision(std::string_view cpuinfo);

// The processor's model from the text of /proc/cpuinfo: its "model name" (x86), or else its
// "Processor", "cpu model" or "Hardware" field; empty when none is there.
std::string ProcessorModel(std::string_view cpuinfo);

} // namespace vornex

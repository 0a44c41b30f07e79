/*
 * Describes the machine and the build: kernel and architecture from uname, processor and microcode
 * from a single reading of /proc/cpuinfo, the compiler from build constants. The functions that
 * search cpuinfo take its text as an argument and read no file themselves.
 */
#include "platform/MachineInfo.h"

#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

#include "common/Conversion.h"
#include "common/Version.h"
#include "platform/Files.h"

namespace vornex {

namespace {

std::string FieldValue(std::string_view cpuinfo, std::string_view field)
{
    std::istringstream lines{std::string(cpuinfo)};
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        // The first line with a matching name decides, even if its value is empty; with one block
        // per CPU, that is the first block's.
        if (colon != std::string::npos && Trim(line.substr(0, colon)) == field)
            return Trim(line.substr(colon + 1));
    }
    return {};
}

} // namespace

std::string ProcessorModel(std::string_view cpuinfo)
{
    // In order of preference: an empty value counts as missing, and the next name is tried.
    for (std::string_view field : {"model name", "Processor", "cpu model", "Hardware"})
        if (std::string value = FieldValue(cpuinfo, field); !value.empty())
            return value;
    return {};
}

std::string MicrocodeRevision(std::string_view cpuinfo)
{
    return FieldValue(cpuinfo, "microcode");
}

TMachineInfo CurrentMachine()
{
    TMachineInfo machine;
    struct utsname name {};
    if (::uname(&name) == 0) {
        machine.Kernel = std::string(name.sysname) + " " + name.release;
        machine.Architecture = name.machine;
    }
    const std::string cpuinfo = ReadKernelFile("/proc/cpuinfo").Text;
    machine.Processor = ProcessorModel(cpuinfo);
    machine.Microcode = MicrocodeRevision(cpuinfo);
    machine.Compiler = VornexCompiler;
    machine.CompilerFlags = VornexCompilerFlags;
    // Falls back on what uname gave, so Architecture has to be set before this.
    if (machine.Processor.empty())
        machine.Processor = machine.Architecture;
    machine.LogicalProcessors = ::sysconf(_SC_NPROCESSORS_ONLN);
    return machine;
}

} // namespace vornex

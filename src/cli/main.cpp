#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliMain.h"
#include "platform/Interrupt.h"
#include "platform/Locale.h"
#include "platform/Memory.h"
#include "platform/Process.h"

int main(int argc, char** argv)
{
    // From the first instruction on, a stop signal stops the run instead of ending the process.
    vornex::InstallInterruptHandler();
    vornex::OpenClosedStandardDescriptors();
    vornex::ShareHeapUnderAddressLimit();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return vornex::RunCli(args, stdout, stderr, vornex::SystemFormatSettings());
}

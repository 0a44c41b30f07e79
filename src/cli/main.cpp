#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliMain.h"
#include "platform/Locale.h"
#include "platform/Memory.h"
#include "platform/Process.h"

int main(int argc, char** argv)
{
    vornex::OpenClosedStandardDescriptors();
    vornex::ShareHeapUnderAddressLimit();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return vornex::RunCli(args, stdout, stderr, vornex::SystemFormatSettings());
}

#pragma once

#include <string>
#include <vector>

#include "TestFiles.h"
#include "cli/CliMain.h"

namespace vornex {

// Standard output and error of one in-process run of the tool.
struct TResult {
    int ExitCode;
    std::string Out;
    std::string Err;
};

inline TResult RunTool(const std::vector<std::string>& args, const TFormatSettings& settings = {})
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int code = RunCli(args, out, err, settings);
    return {code, Contents(out), Contents(err)};
}

} // namespace vornex

#pragma once

#include <string>
#include <vector>

#include "../core/TestFiles.h"
#include "cli/CliMain.h"

// Standard output and error of one in-process run of the tool.
struct TResult {
    int ExitCode;
    std::string Out;
    std::string Err;
};

inline TResult RunTool(const std::vector<std::string>& args)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int code = RunCli(args, out, err);
    return {code, Contents(out), Contents(err)};
}

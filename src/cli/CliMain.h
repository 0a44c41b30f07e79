#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The whole tool: args are the arguments after the program name. Returns the exit code:
// 0 done, 1 a failed workload or file, 2 a bad command line, 130 stopped by Ctrl-C.
int RunCli(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

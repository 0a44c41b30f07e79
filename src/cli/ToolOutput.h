#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <initializer_list>
#include <string>

namespace vornex {

// The exit codes of docs/cli-contract.md.
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitWrongResult = 3;
inline constexpr int ExitUnstable = 4;
inline constexpr int ExitInterrupted = 130;

// "vornex-cli: <message>" on its own line.
void Report(std::FILE* err, const std::string& message);
// The error's message; a failed write names its file and the system's reason.
void Report(std::FILE* err, const std::exception& error);

// A file the user asked for (an empty name when not) and how to make its contents.
struct TRequestedFile {
    const std::string& Name;
    std::function<std::string()> Contents;
};

// Writes every requested file, each replacing an old one only once complete. A failure is
// reported and the other files are still attempted; false when any failed.
bool WriteRequestedFiles(std::initializer_list<TRequestedFile> files, std::FILE* err);

} // namespace vornex

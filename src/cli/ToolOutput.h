#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vornex {

// The exit codes of docs/cli-contract.md.
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitWrongResult = 3;
inline constexpr int ExitUnstable = 4;

// 128 + the number of the signal that stopped the run, as a shell tells a process a signal
// ended; without a number (a log read back does not say which) Ctrl-C's 130.
int ExitStopped(int signal);

// Ends the process with `code` once standard output and error are flushed, without waiting for
// threads that no stop reaches.
[[noreturn]] void EndProcessNow(int code, std::FILE* out, std::FILE* err);

// "vornex-cli: <message>" on its own line.
void Report(std::FILE* err, const std::string& message);
// The error's message for the tool: a failed write names its file and the system's reason.
std::string ErrorText(const std::exception& error);

// Standard output as a run writes it, each text flushed at once. After the first write that
// fails (a reader gone from a pipe, a full disk) the rest is dropped: a lost output costs the
// lines, never the run, and its reason is kept for the end.
class TOutputStream {
public:
    explicit TOutputStream(std::FILE* stream) : FStream(stream) {}

    void Write(std::string_view text);
    bool Failed() const { return FError != 0; }
    // "cannot write to standard output: Broken pipe".
    std::string Failure() const;

private:
    std::FILE* FStream;
    int FError = 0;
};

// A file the user asked for (an empty name when not) and how to make its contents.
struct TRequestedFile {
    const std::string& Name;
    std::function<std::string()> Contents;
};

// Writes every requested file, each replacing an old one only once complete. A failure is
// reported and the other files are still attempted; false when any failed.
bool WriteRequestedFiles(std::initializer_list<TRequestedFile> files, std::FILE* err);

} // namespace vornex

/*
 * Gathers how the tool reports, writes and exits: error texts, standard output whose first failure
 * is remembered, requested files written one by one, and the exit codes for a stop.
 */
#include "cli/ToolOutput.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <system_error>

#include "common/Exceptions.h"
#include "platform/Files.h"

namespace vornex {

void EndProcessNow(int code, std::FILE* out, std::FILE* err)
{
    std::fflush(out);
    std::fflush(err);
    // _Exit runs no destructors or atexit handlers and need not flush streams, hence the two
    // flushes first.
    std::_Exit(code);
}

int ExitStopped(int signal)
{
    // Signal 15 gives 143; 0 falls back to SIGINT, which is 2, and gives 130.
    return 128 + (signal != 0 ? signal : SIGINT);
}

void Report(std::FILE* err, const std::string& message)
{
    std::fprintf(err, "vornex-cli: %s\n", message.c_str());
}

std::string ErrorText(const std::exception& error)
{
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return "out of memory: the system gives this process no more";
    const auto* writeError = dynamic_cast<const EWriteError*>(&error);
    return writeError ? writeError->FileMessage() : std::string(error.what());
}

void TOutputStream::Write(std::string_view text)
{
    if (FError != 0)
        return;
    // Cleared so that an older error is not taken for this one. If the failing call sets none, EIO
    // stands in, because an FError of 0 means no failure.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), FStream) != text.size() || std::fflush(FStream) != 0)
        FError = errno != 0 ? errno : EIO;
}

std::string TOutputStream::Failure() const
{
    return FError != 0 ? std::string("cannot write to standard output: ") + std::system_category().message(FError)
                       : std::string();
}

bool WriteRequestedFiles(std::initializer_list<TRequestedFile> files, std::FILE* err)
{
    bool written = true;
    for (const TRequestedFile& file : files) {
        if (file.Name.empty())
            continue;
        try {
            // The contents are made inside the try block, so running out of memory there costs
            // only this file.
            WriteFileReplacing(file.Name, file.Contents());
        } catch (const std::bad_alloc&) {
            Report(err,
                   "Cannot write file \"" + std::filesystem::absolute(file.Name).string()
                       + "\". Out of memory: the system gives this process no more to make its contents");
            written = false;
        } catch (const std::exception& error) {
            Report(err, ErrorText(error));
            written = false;
        }
    }
    return written;
}

} // namespace vornex

#include "cli/ToolOutput.h"

#include "common/Exceptions.h"
#include "platform/Files.h"

namespace vornex {

void Report(std::FILE* err, const std::string& message)
{
    std::fprintf(err, "vornex-cli: %s\n", message.c_str());
}

void Report(std::FILE* err, const std::exception& error)
{
    const auto* writeError = dynamic_cast<const EWriteError*>(&error);
    Report(err, writeError ? writeError->FileMessage() : std::string(error.what()));
}

bool WriteRequestedFiles(std::initializer_list<TRequestedFile> files, std::FILE* err)
{
    bool written = true;
    for (const TRequestedFile& file : files) {
        if (file.Name.empty())
            continue;
        try {
            WriteFileReplacing(file.Name, file.Contents());
        } catch (const std::exception& error) {
            Report(err, error);
            written = false;
        }
    }
    return written;
}

} // namespace vornex

#include "cli/ToolOutput.h"

#include "platform/Files.h"

namespace vornex {

void Report(std::FILE* err, const std::string& message)
{
    std::fprintf(err, "vornex-cli: %s\n", message.c_str());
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
            Report(err, error.what());
            written = false;
        }
    }
    return written;
}

} // namespace vornex

#pragma once

#include <string>
#include <string_view>

#include "platform/SupportedOs.h"

namespace vornex {

// Writes contents under fileName, replacing an existing file only once everything has
// reached the disk, so a failed write never costs the old file. Raises EFCreateError
// "Cannot create file "<full path>". <system message>" or EWriteError "Stream write error".
void WriteFileReplacing(const std::string& fileName, const std::string& contents);

// A file that only grows: every write goes to its end, whatever else writes there, and Sync
// makes what was written survive a crash or a power cut. Raises EFCreateError when the file
// cannot be opened, EWriteError when a write or a sync fails.
class TAppendFile {
public:
    explicit TAppendFile(const std::string& fileName);
    ~TAppendFile();
    TAppendFile(const TAppendFile&) = delete;
    TAppendFile& operator=(const TAppendFile&) = delete;

    void Write(std::string_view text);
    void Sync();

private:
    int FFd = -1;
};

} // namespace vornex

#pragma once

#include <span>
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

    // Takes an advisory lock on a regular file for as long as it stays open, so that a second
    // writer can be turned away; false when another open file holds the lock. Other files, and
    // file systems that keep no locks, count as locked.
    bool TryLock();
    // Whether the file holds nothing or ends with a line end; true for what is not a regular
    // file, false when the file cannot be read back.
    bool EndsWithLineEnd() const;

private:
    int FFd = -1;
};

// A regular file read from its start. Anything else (a FIFO, a directory, a device, a socket)
// is refused before it is opened, so that reading never waits for a writer or wakes a device.
// Raises Exception "Cannot open file "<full path>". <reason>" or "Cannot read file ...".
class TReadFile {
public:
    explicit TReadFile(const std::string& fileName);
    ~TReadFile();
    TReadFile(const TReadFile&) = delete;
    TReadFile& operator=(const TReadFile&) = delete;

    // Up to buffer.size() bytes; 0 at the end.
    size_t Read(std::span<char> buffer);
    void Rewind();

private:
    std::string FFullPath;
    int FFd = -1;
};

} // namespace vornex

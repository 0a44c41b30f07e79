#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/SupportedOs.h"

namespace vornex {

// What a file name stands for once its links are followed.
struct TFileTarget {
    enum class TKind {
        Missing,
        Regular,
        Folder,
        // A device, a FIFO, or the file that standard output or error goes to: written where
        // it is, never replaced.
        InPlace,
        Socket,
    };
    TKind Kind = TKind::Missing;
    // Absolute, links resolved: the file replaced or written; for a missing one the file that
    // would be created (its folder resolved, its name).
    std::string Path;
    // An existing file's identity.
    uint64_t Device = 0;
    uint64_t Inode = 0;
    // The system's error (an errno value) that keeps the name from being resolved, else 0.
    int Error = 0;
};

TFileTarget FileTargetOf(const std::string& fileName);

// One file under two names: the same device and inode, or for files not there yet, the same
// resolved name.
bool SameFile(const TFileTarget& a, const TFileTarget& b);

enum class TWriteWay { Replace, Append };

// Raises EFCreateError "Cannot create file "<path>". <system message>", as writing would, when
// the target cannot be written that way, so a run can refuse a path before it does any work.
void CheckWritable(const TFileTarget& target, TWriteWay way);

// Writes contents under fileName. A regular file, also one a link points to, is replaced only
// once everything has reached the disk, so a failed write never costs the old file, and the
// link stays a link; a device, a FIFO or the file standard output goes to (/dev/stdout) is
// written where it is, a file after what it holds. Raises EFCreateError
// "Cannot create file "<full path>". <system message>" or EWriteError, whose FileMessage names
// the file and the system's reason.
void WriteFileReplacing(const std::string& fileName, const std::string& contents);

// Unlinks the temporary files that WriteFileReplacing is writing at this moment: safe to call
// from a signal handler that ends the process, which would otherwise leave them half written.
void RemoveUnfinishedFiles() noexcept;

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
    std::string FFullPath;
    int FFd = -1;
    // Pipes and character devices have nothing to sync and refuse it.
    bool FSyncs = true;
};

// A file of the kernel's (/proc, /sys) or of a testing root in their place, opened for reading
// without waiting: only a regular file is opened, as a FIFO, a device or a socket there would make
// a read wait for a writer or wake a device.
struct TKernelFile {
    // -1 when it could not be opened.
    int Fd = -1;
    // The system's error (an errno value) that kept it from being opened, or 0.
    int Error = 0;
    // For a file of another kind: "a FIFO", "a device", "a socket", "a directory".
    const char* Kind = nullptr;

    // "No such file or directory", "it is a FIFO, not a regular file".
    std::string Reason() const;
};

TKernelFile OpenKernelFile(const std::string& path);

// The whole text of such a file, or the reason it has none.
struct TKernelText {
    std::string Text;
    TKernelFile File;

    bool Read() const { return File.Error == 0 && !File.Kind; }
};

TKernelText ReadKernelFile(const std::string& path);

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

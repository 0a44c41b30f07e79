#include "platform/Files.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "common/Exceptions.h"

namespace vornex {

namespace {

namespace fs = std::filesystem;
using enum TFileTarget::TKind;

// As many links as the kernel follows before it gives up with ELOOP.
constexpr int MaxLinks = 40;

[[noreturn]] void RaiseCreateError(const std::string& fullPath, int error)
{
    throw EFCreateError("Cannot create file \"" + fullPath + "\". " + std::system_category().message(error));
}

[[noreturn]] void RaiseWriteError(const std::string& fullPath, int error)
{
    throw EWriteError(fullPath, std::system_category().message(error));
}

const char* KindOfFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

[[noreturn]] void RaiseOpenError(const std::string& fullPath, const std::string& reason)
{
    throw Exception("Cannot open file \"" + fullPath + "\". " + reason);
}

void RequireRegular(const std::string& fullPath, mode_t mode)
{
    if (!S_ISREG(mode))
        RaiseOpenError(fullPath, std::string("It is ") + KindOfFile(mode) + ", not a regular file");
}

std::string AbsolutePath(const std::string& fileName)
{
    std::error_code ignored;
    return fs::absolute(fileName, ignored).string();
}

std::string FolderOf(const std::string& path)
{
    return fs::path(path).parent_path().string();
}

// The temporary files being written, where a signal handler finds them: fixed slots of lock-free
// atomics, so that neither side locks or allocates. A slot's sequence is odd while its name
// changes, and a handler reads the name again until it gets it whole.
class TUnfinishedFiles {
public:
    static constexpr size_t NoSlot = SIZE_MAX;

    // NoSlot when every slot is taken: that file is then written without one.
    size_t Add(std::string_view name) noexcept
    {
        for (size_t i = 0; i < FSlots.size() && name.size() < NameSize; ++i) {
            bool taken = false;
            if (FSlots[i].Taken.compare_exchange_strong(taken, true)) {
                FSlots[i].Set(name);
                return i;
            }
        }
        return NoSlot;
    }

    void Remove(size_t slot) noexcept
    {
        if (slot == NoSlot)
            return;
        FSlots[slot].Set({});
        FSlots[slot].Taken = false;
    }

    void UnlinkAll() noexcept
    {
        for (const TSlot& slot : FSlots) {
            char name[NameSize];
            if (slot.Get(name))
                ::unlink(name);
        }
    }

private:
    static constexpr size_t NameSize = PATH_MAX;
    // A handler that interrupted the thread changing a slot would wait for it in vain.
    static constexpr int ReadTries = 1000;

    struct TSlot {
        std::atomic<bool> Taken{false};
        std::atomic<uint32_t> Sequence{0};
        std::array<std::atomic<char>, NameSize> Name{};

        void Set(std::string_view name) noexcept
        {
            ++Sequence;
            for (size_t i = 0; i < name.size(); ++i)
                Name[i] = name[i];
            Name[name.size()] = '\0';
            ++Sequence;
        }

        // False for an empty slot, or one that never held still.
        bool Get(char (&name)[NameSize]) const noexcept
        {
            for (int tries = 0; tries < ReadTries; ++tries) {
                const uint32_t before = Sequence;
                if (before % 2 != 0)
                    continue;
                size_t i = 0;
                while (i + 1 < NameSize && (name[i] = Name[i]) != '\0')
                    ++i;
                name[i] = '\0';
                if (Sequence == before)
                    return i > 0;
            }
            return false;
        }
    };
    static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free
                  && std::atomic<char>::is_always_lock_free);

    std::array<TSlot, 8> FSlots{};
};

constinit TUnfinishedFiles UnfinishedFiles;

// mkstemp's pattern, drawn here so that the name is registered before the file exists.
std::string TemporaryName(const std::string& target)
{
    static std::atomic<uint64_t> drawn{0};
    static constexpr std::string_view Letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint64_t bits = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())
        ^ (static_cast<uint64_t>(::getpid()) << 40) ^ (++drawn * 0x9E3779B97F4A7C15ULL);
    bits ^= bits >> 31;
    bits *= 0xBF58476D1CE4E5B9ULL;
    bits ^= bits >> 27;
    std::string name = target + ".";
    for (int i = 0; i < 6; ++i, bits /= Letters.size())
        name += Letters[bits % Letters.size()];
    return name;
}

// A new file beside its target, unlinked unless it was renamed onto it.
class TTemporaryFile {
public:
    explicit TTemporaryFile(const std::string& target)
    {
        constexpr int Tries = 100;
        for (int i = 0; i < Tries; ++i) {
            FName = TemporaryName(target);
            FSlot = UnfinishedFiles.Add(FName);
            FFd = ::open(FName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (FFd >= 0)
                return;
            const int error = errno;
            UnfinishedFiles.Remove(FSlot);
            if (error != EEXIST)
                RaiseCreateError(target, error);
        }
        RaiseCreateError(target, EEXIST);
    }

    ~TTemporaryFile()
    {
        if (FFd >= 0)
            ::close(FFd);
        if (!FRenamed)
            ::unlink(FName.c_str());
        UnfinishedFiles.Remove(FSlot);
    }

    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    int Fd() const { return FFd; }

    // 0 or the system's error.
    int Close()
    {
        const int closed = ::close(FFd);
        FFd = -1;
        return closed == 0 ? 0 : errno;
    }

    void RenameOnto(const std::string& target)
    {
        if (::rename(FName.c_str(), target.c_str()) != 0)
            RaiseCreateError(target, errno);
        FRenamed = true;
    }

private:
    std::string FName;
    size_t FSlot = TUnfinishedFiles::NoSlot;
    int FFd = -1;
    bool FRenamed = false;
};

// 0 or the system's error.
int WriteAll(int fd, std::string_view contents)
{
    const char* data = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        if (written == 0)
            return EIO;
        data += written;
        left -= static_cast<size_t>(written);
    }
    return 0;
}

// Pipes and character devices keep nothing to sync, and refuse it.
bool Syncs(int fd)
{
    struct stat file {};
    return ::fstat(fd, &file) != 0 || S_ISREG(file.st_mode) || S_ISBLK(file.st_mode);
}

// A replaced file keeps its permissions, and its owner where the system lets it (root through
// sudo replacing a user's file); a new one gets the usual permissions.
int TakeOverOwnerAndMode(int fd, const std::string& target)
{
    struct stat existing {};
    if (::stat(target.c_str(), &existing) != 0) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return ::fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
    }
    [[maybe_unused]] const int owned = ::fchown(fd, existing.st_uid, existing.st_gid);
    return ::fchmod(fd, existing.st_mode & 07777) == 0 ? 0 : errno;
}

void ReplaceWhole(const std::string& target, const std::string& contents)
{
    TTemporaryFile temporary(target);
    int error = TakeOverOwnerAndMode(temporary.Fd(), target);
    if (error == 0)
        error = WriteAll(temporary.Fd(), contents);
    if (error == 0 && ::fsync(temporary.Fd()) != 0)
        error = errno;
    if (const int closed = temporary.Close(); error == 0)
        error = closed;
    if (error != 0)
        RaiseWriteError(target, error);
    temporary.RenameOnto(target);
}

// A regular file written in place is the tool's own output, which the contents follow.
void WriteInPlace(const std::string& path, const std::string& contents)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        RaiseCreateError(path, errno);
    struct stat file {};
    int error = ::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && ::lseek(fd, 0, SEEK_END) < 0 ? errno : 0;
    if (error == 0)
        error = WriteAll(fd, contents);
    if (error == 0 && Syncs(fd) && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        RaiseWriteError(path, error);
}

// What /dev/stdout leads to when standard output is a file: written after what the tool
// printed there, never renamed over, which would lose it.
bool IsStandardOutput(const struct stat& file)
{
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat stream {};
        if (::fstat(fd, &stream) == 0 && stream.st_dev == file.st_dev && stream.st_ino == file.st_ino)
            return true;
    }
    return false;
}

TFileTarget::TKind KindOf(const struct stat& file)
{
    const mode_t mode = file.st_mode;
    if (IsStandardOutput(file))
        return InPlace;
    if (S_ISREG(mode))
        return Regular;
    if (S_ISDIR(mode))
        return Folder;
    if (S_ISSOCK(mode))
        return Socket;
    return InPlace;
}

// A missing file is created in its resolved folder.
TFileTarget CreatedAt(const std::string& path)
{
    const fs::path name(path);
    std::error_code error;
    const fs::path folder = fs::canonical(name.parent_path(), error);
    if (error)
        return {Missing, path, 0, 0, error.value()};
    return {Missing, (folder / name.filename()).string(), 0, 0, 0};
}

// A name that stands for no file, perhaps through links to none: the file a write creates.
TFileTarget MissingTarget(const std::string& fileName)
{
    std::string path = AbsolutePath(fileName);
    for (int links = 0; links < MaxLinks; ++links) {
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return CreatedAt(path);
        std::error_code error;
        const fs::path target = fs::read_symlink(path, error);
        if (error)
            return {Missing, path, 0, 0, error.value()};
        path = (fs::path(path).parent_path() / target).string();
    }
    return {Missing, path, 0, 0, ELOOP};
}

int AccessError(const std::string& path, int mode)
{
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

// In a folder with the sticky bit, as /tmp, only the file's owner, the folder's or root may
// rename over a file.
int StickyError(const std::string& path)
{
    struct stat folder {};
    struct stat file {};
    if (::stat(FolderOf(path).c_str(), &folder) != 0 || ::stat(path.c_str(), &file) != 0)
        return errno;
    const uid_t user = ::geteuid();
    const bool mayRename = (folder.st_mode & S_ISVTX) == 0 || user == 0 || file.st_uid == user || folder.st_uid == user;
    return mayRename ? 0 : EPERM;
}

int WriteErrorOf(const TFileTarget& target, TWriteWay way)
{
    if (target.Error != 0)
        return target.Error;
    switch (target.Kind) {
    case Folder: return EISDIR;
    case Socket: return ENXIO;
    case InPlace: return AccessError(target.Path, W_OK);
    case Missing: return AccessError(FolderOf(target.Path), W_OK | X_OK);
    case Regular:
        if (way == TWriteWay::Append)
            return AccessError(target.Path, W_OK);
        if (const int error = AccessError(FolderOf(target.Path), W_OK | X_OK))
            return error;
        return StickyError(target.Path);
    }
    return 0;
}

} // namespace

TFileTarget FileTargetOf(const std::string& fileName)
{
    struct stat file {};
    if (::stat(fileName.c_str(), &file) != 0) {
        if (errno == ENOENT)
            return MissingTarget(fileName);
        return {Missing, AbsolutePath(fileName), 0, 0, errno};
    }
    TFileTarget target{KindOf(file), AbsolutePath(fileName), file.st_dev, file.st_ino, 0};
    std::error_code error;
    const fs::path resolved = fs::canonical(fileName, error);
    if (!error)
        target.Path = resolved.string();
    else if (target.Kind == Regular)
        // A deleted file that a descriptor still holds has no folder to be replaced in.
        target.Error = error.value();
    return target;
}

bool SameFile(const TFileTarget& a, const TFileTarget& b)
{
    if (a.Kind != Missing && b.Kind != Missing)
        return a.Device == b.Device && a.Inode == b.Inode;
    return a.Kind == b.Kind && a.Path == b.Path;
}

void CheckWritable(const TFileTarget& target, TWriteWay way)
{
    if (const int error = WriteErrorOf(target, way))
        RaiseCreateError(target.Path, error);
}

void WriteFileReplacing(const std::string& fileName, const std::string& contents)
{
    const TFileTarget target = FileTargetOf(fileName);
    if (target.Error != 0)
        RaiseCreateError(target.Path, target.Error);
    switch (target.Kind) {
    case Folder: RaiseCreateError(target.Path, EISDIR);
    case InPlace:
    case Socket: WriteInPlace(target.Path, contents); return;
    case Missing:
    case Regular: ReplaceWhole(target.Path, contents); return;
    }
}

void RemoveUnfinishedFiles() noexcept
{
    UnfinishedFiles.UnlinkAll();
}

TAppendFile::TAppendFile(const std::string& fileName) : FFullPath(AbsolutePath(fileName))
{
    FFd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC, 0666);
    if (FFd < 0)
        RaiseCreateError(FFullPath, errno);
    FSyncs = Syncs(FFd);
}

TAppendFile::~TAppendFile()
{
    ::close(FFd);
}

void TAppendFile::Write(std::string_view text)
{
    if (const int error = WriteAll(FFd, text))
        RaiseWriteError(FFullPath, error);
}

void TAppendFile::Sync()
{
    if (FSyncs && ::fdatasync(FFd) != 0)
        RaiseWriteError(FFullPath, errno);
}

bool TAppendFile::TryLock()
{
    struct stat file {};
    if (::fstat(FFd, &file) != 0 || !S_ISREG(file.st_mode))
        return true;
    return ::flock(FFd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

// The file is opened again for reading through its descriptor, so that it is the same file
// whatever became of its name.
bool TAppendFile::EndsWithLineEnd() const
{
    struct stat file {};
    if (::fstat(FFd, &file) != 0)
        return false;
    if (!S_ISREG(file.st_mode) || file.st_size == 0)
        return true;
    const int reader = ::open(("/proc/self/fd/" + std::to_string(FFd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0)
        return false;
    char last = 0;
    const bool ended = ::pread(reader, &last, 1, file.st_size - 1) == 1 && last == '\n';
    ::close(reader);
    return ended;
}

std::string TKernelFile::Reason() const
{
    return Kind ? std::string("it is ") + Kind + ", not a regular file" : std::system_category().message(Error);
}

// Refused before it is opened, and once more after, should the name have changed meanwhile.
TKernelFile OpenKernelFile(const std::string& path)
{
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        return {-1, errno, nullptr};
    if (!S_ISREG(file.st_mode))
        return {-1, 0, KindOfFile(file.st_mode)};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {-1, errno, nullptr};
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
        const int error = errno;
        ::close(fd);
        return S_ISREG(file.st_mode) ? TKernelFile{-1, error, nullptr} : TKernelFile{-1, 0, KindOfFile(file.st_mode)};
    }
    return {fd, 0, nullptr};
}

// /proc files say their size is 0, so the file is read to its end.
TKernelText ReadKernelFile(const std::string& path)
{
    TKernelText read{{}, OpenKernelFile(path)};
    if (read.File.Fd < 0)
        return read;
    char buffer[8192];
    for (;;) {
        const ssize_t size = ::read(read.File.Fd, buffer, sizeof buffer);
        if (size < 0 && errno == EINTR)
            continue;
        if (size <= 0) {
            read.File.Error = size < 0 ? errno : 0;
            break;
        }
        read.Text.append(buffer, static_cast<size_t>(size));
    }
    ::close(read.File.Fd);
    read.File.Fd = -1;
    return read;
}

TReadFile::TReadFile(const std::string& fileName) : FFullPath(AbsolutePath(fileName))
{
    struct stat file {};
    if (::stat(fileName.c_str(), &file) != 0)
        RaiseOpenError(FFullPath, std::system_category().message(errno));
    RequireRegular(FFullPath, file.st_mode);
    // Should the name have become a FIFO since, the open does not wait for a writer.
    FFd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (FFd < 0)
        RaiseOpenError(FFullPath, std::system_category().message(errno));
    if (::fstat(FFd, &file) != 0 || !S_ISREG(file.st_mode)) {
        const int error = errno;
        ::close(FFd);
        RequireRegular(FFullPath, file.st_mode);
        RaiseOpenError(FFullPath, std::system_category().message(error));
    }
}

TReadFile::~TReadFile()
{
    ::close(FFd);
}

size_t TReadFile::Read(std::span<char> buffer)
{
    for (;;) {
        const ssize_t count = ::read(FFd, buffer.data(), buffer.size());
        if (count >= 0)
            return static_cast<size_t>(count);
        if (errno != EINTR)
            throw Exception("Cannot read file \"" + FFullPath + "\". " + std::system_category().message(errno));
    }
}

void TReadFile::Rewind()
{
    if (::lseek(FFd, 0, SEEK_SET) != 0)
        throw Exception("Cannot read file \"" + FFullPath + "\". " + std::system_category().message(errno));
}

} // namespace vornex

#include "platform/Files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Exceptions.h"

namespace vornex {

namespace {

[[noreturn]] void RaiseCreateError(const std::string& fullPath, int error)
{
    throw EFCreateError("Cannot create file \"" + fullPath + "\". " + std::strerror(error));
}

// A new file gets the usual permissions; a replaced one keeps its own.
mode_t ModeFor(const std::string& fileName)
{
    struct stat existing {};
    if (::stat(fileName.c_str(), &existing) == 0)
        return existing.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string FullPath(const std::string& fileName)
{
    std::error_code ignored;
    return std::filesystem::absolute(fileName, ignored).string();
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

bool WriteAll(int fd, std::string_view contents)
{
    const char* data = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

void WriteFileReplacing(const std::string& fileName, const std::string& contents)
{
    std::error_code ignored;
    const std::string fullPath = std::filesystem::absolute(fileName, ignored).string();
    std::string temporary = fullPath + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        RaiseCreateError(fullPath, errno);
    const bool written = ::fchmod(fd, ModeFor(fullPath)) == 0 && WriteAll(fd, contents) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.c_str());
        throw EWriteError();
    }
    if (::rename(temporary.c_str(), fullPath.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        RaiseCreateError(fullPath, error);
    }
}

TAppendFile::TAppendFile(const std::string& fileName)
{
    FFd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (FFd < 0) {
        std::error_code ignored;
        RaiseCreateError(std::filesystem::absolute(fileName, ignored).string(), errno);
    }
}

TAppendFile::~TAppendFile()
{
    ::close(FFd);
}

void TAppendFile::Write(std::string_view text)
{
    if (!WriteAll(FFd, text))
        throw EWriteError();
}

void TAppendFile::Sync()
{
    if (::fdatasync(FFd) != 0)
        throw EWriteError();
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

TReadFile::TReadFile(const std::string& fileName) : FFullPath(FullPath(fileName))
{
    struct stat file {};
    if (::stat(fileName.c_str(), &file) != 0)
        RaiseOpenError(FFullPath, std::strerror(errno));
    RequireRegular(FFullPath, file.st_mode);
    // Should the name have become a FIFO since, the open does not wait for a writer.
    FFd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (FFd < 0)
        RaiseOpenError(FFullPath, std::strerror(errno));
    if (::fstat(FFd, &file) != 0 || !S_ISREG(file.st_mode)) {
        const int error = errno;
        ::close(FFd);
        RequireRegular(FFullPath, file.st_mode);
        RaiseOpenError(FFullPath, std::strerror(error));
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
            throw Exception("Cannot read file \"" + FFullPath + "\". " + std::strerror(errno));
    }
}

void TReadFile::Rewind()
{
    if (::lseek(FFd, 0, SEEK_SET) != 0)
        throw Exception("Cannot read file \"" + FFullPath + "\". " + std::strerror(errno));
}

} // namespace vornex

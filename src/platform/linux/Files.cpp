#include "platform/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "common/Exceptions.h"

namespace vornex {

namespace {

[[noreturn]] void RaiseCreateError(const std::string& fullPath, int error)
{
    throw EFCreateError("Cannot create file \"" + fullPath + "\". " + std::system_category().message(error));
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

} // namespace vornex

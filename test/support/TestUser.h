#pragma once

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace vornex {

// Root may write where others may not, so file and signal cases run as root and as this user
// too. Only root can switch users; it makes the user when the machine lacks it.
inline constexpr const char* TestUserName = "vornextest";

struct TTestUser {
    uid_t Uid;
    gid_t Gid;
};

inline bool IsRoot()
{
    return ::geteuid() == 0;
}

// The user, made when missing; none when this process is not root or the user cannot be made.
inline std::optional<TTestUser> TestUser()
{
    if (!IsRoot())
        return std::nullopt;
    if (!::getpwnam(TestUserName)) {
        const std::string make = std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ")
            + TestUserName + " 2>/dev/null";
        // Another test may be making it at this moment: the look-up below decides.
        static_cast<void>(std::system(make.c_str()));
    }
    const passwd* user = ::getpwnam(TestUserName);
    if (!user)
        return std::nullopt;
    return TTestUser{user->pw_uid, user->pw_gid};
}

// command, run as the test user.
inline std::vector<std::string> AsTestUser(const std::vector<std::string>& command)
{
    std::vector<std::string> wrapped{"runuser", "-u", TestUserName, "--"};
    wrapped.insert(wrapped.end(), command.begin(), command.end());
    return wrapped;
}

} // namespace vornex

#pragma once

#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace vornex {

// Root may write where others may not, so file cases run as root and as this user too, which
// scripts/setup-debian.sh creates (as test/cli/unprivileged.sh expects). Only root can switch
// to it.
inline constexpr const char* TestUserName = "vornextest";

struct TTestUser {
    uid_t Uid;
    gid_t Gid;
};

inline bool IsRoot()
{
    return ::geteuid() == 0;
}

// None when this process is not root or the machine lacks the user.
inline std::optional<TTestUser> TestUser()
{
    const passwd* user = IsRoot() ? ::getpwnam(TestUserName) : nullptr;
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

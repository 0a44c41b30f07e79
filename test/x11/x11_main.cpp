// Main of the tests that look at the window on an X server. Each test process starts an Xvfb
// of its own on the first free display, so tests running side by side never share a screen,
// and shows the window on Qt's xcb platform, as on a desktop. VORNEX_XVFB_SCREEN sets the
// server's screen ("1024x768x24"); without it the screen is 1280 x 1024.
#include <QApplication>
#include <QLocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Qt's xcb platform asks libdbus for the session bus, and libdbus keeps a buffer of that
// request to the end of the process; the leak check of sanitised builds must not count it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace {

constexpr int StartTimeoutMs = 30000;

class TXvfb {
public:
    TXvfb()
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        FPid = ::fork();
        if (FPid == 0)
            Exec(ready[1]);
        ::close(ready[1]);
        if (FPid > 0)
            FDisplay = ReadDisplay(ready[0]);
        ::close(ready[0]);
    }
    ~TXvfb()
    {
        if (FPid <= 0)
            return;
        ::kill(FPid, SIGTERM);
        ::waitpid(FPid, nullptr, 0);
    }
    TXvfb(const TXvfb&) = delete;
    TXvfb& operator=(const TXvfb&) = delete;

    // ":N", or empty when the server did not come up.
    const std::string& Display() const { return FDisplay; }

private:
    // The server announces its display number on `fd` once it accepts clients.
    [[noreturn]] static void Exec(int fd)
    {
        // A test that crashes must not leave its server behind.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const std::string inherited = std::to_string(::dup(fd));
        const char* screen = std::getenv("VORNEX_XVFB_SCREEN");
        ::execlp("Xvfb", "Xvfb", "-displayfd", inherited.c_str(), "-screen", "0", screen ? screen : "1280x1024x24",
                 "-nolisten", "tcp", static_cast<char*>(nullptr));
        std::perror("Xvfb");
        ::_exit(127);
    }

    static std::string ReadDisplay(int fd)
    {
        std::string number;
        pollfd waiting{fd, POLLIN, 0};
        char c = 0;
        while (::poll(&waiting, 1, StartTimeoutMs) == 1 && ::read(fd, &c, 1) == 1 && c != '\n')
            number += c;
        return c == '\n' && !number.empty() ? ":" + number : std::string();
    }

    pid_t FPid = -1;
    std::string FDisplay;
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    const TXvfb server;
    if (server.Display().empty()) {
        std::fprintf(stderr, "Xvfb did not start; scripts/setup-debian.sh installs it\n");
        return 1;
    }
    ::setenv("DISPLAY", server.Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    QApplication app(argc, argv);
    // Expected texts are written with English separators.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return RUN_ALL_TESTS();
}

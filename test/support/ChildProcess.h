#pragma once

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vornex {

// The built command-line tool as a user runs it, as a child process.
class TChild {
public:
    // stderr goes to a pseudo-terminal when asked, else to a pipe; unset names the variables
    // removed from the environment.
    // set holds NAME=VALUE entries added to the environment; closed, the standard descriptors
    // the child starts without; blocked, the signals it starts with blocked, as a parent that
    // blocked them leaves a child.
    TChild(const std::vector<std::string>& args, bool errOnTerminal = false, const std::vector<std::string>& unset = {},
           const std::vector<std::string>& set = {}, const std::vector<int>& closed = {},
           const std::vector<int>& blocked = {})
    {
        int out[2];
        int err[2];
        if (::pipe(out) != 0
            || (errOnTerminal ? ::openpty(&err[0], &err[1], nullptr, nullptr, nullptr) : ::pipe(err)) != 0)
            throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        for (int fd : closed)
            posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<std::string> argv{VORNEX_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = Environment(unset);
        env.insert(env.end(), set.begin(), set.end());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t mask;
        sigemptyset(&mask);
        for (const int signal : blocked)
            sigaddset(&mask, signal);
        posix_spawnattr_setsigmask(&attributes, &mask);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        const int spawned
            = ::posix_spawn(&FPid, VORNEX_CLI, &actions, &attributes, Pointers(argv).data(), Pointers(env).data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        FOut = out[0];
        FErr = err[0];
        if (spawned != 0)
            throw std::runtime_error("cannot start " VORNEX_CLI);
    }

    ~TChild()
    {
        ::close(FOut);
        ::close(FErr);
        if (FPid > 0 && !FWaited) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }

    // One line of standard output, without its end; waits at most a minute.
    std::string ReadLine() { return ReadLineOf(FOut); }

    // One line of standard error, without its end; waits at most a minute.
    std::string ReadErrLine() { return ReadLineOf(FErr); }

    std::string ReadOut() { return ReadAll(FOut); }
    // A terminal's reading side fails with EIO once the child is gone.
    std::string ReadErr() { return ReadAll(FErr); }

    void Signal(int signal) { ::kill(FPid, signal); }

    // The reader of standard output goes away, as `| head` does.
    void CloseOut()
    {
        ::close(FOut);
        FOut = -1;
    }

    // Two signals sent before the first is delivered arrive as one.
    void AwaitDelivery(int signal)
    {
        const unsigned long long bit = 1ULL << (signal - 1);
        for (int tries = 0; tries < 60000 && (Pending() & bit); ++tries)
            ::usleep(1000);
    }

    // The exit code, or -1 when the child did not exit normally.
    int Wait()
    {
        int status = 0;
        ::waitpid(FPid, &status, 0);
        FWaited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    unsigned long long Pending() const
    {
        std::ifstream status("/proc/" + std::to_string(FPid) + "/status");
        unsigned long long pending = 0;
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:"))
                pending |= std::stoull(line.substr(7), nullptr, 16);
        return pending;
    }

    static bool Readable(int fd)
    {
        pollfd ready{fd, POLLIN, 0};
        return ::poll(&ready, 1, 60000) == 1;
    }

    static std::string ReadLineOf(int fd)
    {
        std::string line;
        char c;
        while (Readable(fd) && ::read(fd, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    static std::string ReadAll(int fd)
    {
        std::string text;
        char buffer[4096];
        ssize_t got;
        while (Readable(fd) && ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)))
            text.append(buffer, static_cast<size_t>(std::max<ssize_t>(got, 0)));
        return text;
    }

    static std::vector<std::string> Environment(const std::vector<std::string>& unset)
    {
        std::vector<std::string> env;
        for (char** variable = environ; *variable; ++variable) {
            const std::string entry = *variable;
            const std::string name = entry.substr(0, entry.find('='));
            if (std::find(unset.begin(), unset.end(), name) == unset.end())
                env.push_back(entry);
        }
        return env;
    }

    static std::vector<char*> Pointers(const std::vector<std::string>& strings)
    {
        std::vector<char*> pointers;
        for (const std::string& text : strings)
            pointers.push_back(const_cast<char*>(text.c_str()));
        pointers.push_back(nullptr);
        return pointers;
    }

    pid_t FPid = -1;
    int FOut = -1;
    int FErr = -1;
    bool FWaited = false;
};

} // namespace vornex

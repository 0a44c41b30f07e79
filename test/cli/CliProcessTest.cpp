#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "../core/TestFiles.h"

extern char** environ;

// The built program as a user runs it: signals, terminals, the chart without a display.
namespace {

namespace fs = std::filesystem;

class TChild {
public:
    // stderr goes to a pseudo-terminal when asked, else to a pipe; unset names the variables
    // removed from the environment.
    TChild(const std::vector<std::string>& args, bool errOnTerminal = false,
           const std::vector<std::string>& unset = {})
    {
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || (errOnTerminal ? ::openpty(&err[0], &err[1], nullptr, nullptr, nullptr)
                                               : ::pipe(err)) != 0)
            throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<std::string> argv{VORNEX_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::vector<std::string> env = Environment(unset);
        const int spawned = ::posix_spawn(&FPid, VORNEX_CLI, &actions, nullptr, Pointers(argv).data(),
                                          Pointers(env).data());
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
    std::string ReadLine()
    {
        std::string line;
        char c;
        while (Readable(FOut) && ::read(FOut, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    std::string ReadOut() { return ReadAll(FOut); }
    // A terminal's reading side fails with EIO once the child is gone.
    std::string ReadErr() { return ReadAll(FErr); }

    void Signal(int signal) { ::kill(FPid, signal); }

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

class CliProcessTest : public ::testing::Test {
protected:
    std::string File(const std::string& name) { return temp.File(name); }

    TTempDir temp{"vornex-cli-process"};
    const fs::path dir = temp.Path();
};

TEST_F(CliProcessTest, CtrlCStopsAfterTheIterationAndStillGivesTheSummaryAndFiles)
{
    TChild child({"--workload", "fibonacci", "--n", "20", "--iterations", "2147483647", "--data",
                  File("Vornex.txt"), "--json", File("r.json")});
    const std::string first = child.ReadLine();
    ASSERT_TRUE(first.starts_with("1 ")) << first;
    child.Signal(SIGINT);
    const std::vector<std::string> lines = Lines(first + "\n" + child.ReadOut());
    const std::string err = child.ReadErr();
    EXPECT_EQ(child.Wait(), 130);
    EXPECT_EQ(err, "") << "no progress bar without a terminal";

    // The request came after the check that follows iteration 1, so iteration 2 still ran.
    ASSERT_GE(lines.size(), 5u);
    const size_t done = lines.size() - 3;
    for (size_t i = 0; i < done; ++i)
        ASSERT_TRUE(lines[i].starts_with(std::to_string(i + 1) + " ")) << lines[i];
    EXPECT_TRUE(lines[done].starts_with("Total time ")) << lines[done];
    EXPECT_TRUE(lines[done + 1].starts_with("Avg time: ")) << lines[done + 1];
    EXPECT_TRUE(lines[done + 2].starts_with("Max = ")) << lines[done + 2];

    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(dir / "r.json"))).object();
    const QJsonObject summary = json["summary"].toObject();
    EXPECT_TRUE(summary["interrupted"].toBool());
    EXPECT_EQ(summary["count"].toInt(), static_cast<int>(done));
    EXPECT_EQ(json["times"].toArray().size(), static_cast<qsizetype>(done));
    EXPECT_EQ(json["settings"].toObject()["iterations"].toInt(), 2147483647);
    EXPECT_EQ(Lines(ReadFile(dir / "Vornex.txt")).size(), done);
}

TEST_F(CliProcessTest, ASecondCtrlCEndsAtOnce)
{
    // An iteration long enough for both signals to arrive within it.
    TChild child({"--workload", "fibonacci", "--n", "38", "--iterations", "5", "--json", File("r.json")});
    ASSERT_TRUE(child.ReadLine().starts_with("1 "));
    child.Signal(SIGINT);
    child.AwaitDelivery(SIGINT);
    child.Signal(SIGINT);
    const std::string rest = child.ReadOut();
    EXPECT_EQ(child.Wait(), 130);
    EXPECT_EQ(rest.find("Total time"), std::string::npos) << rest;
    EXPECT_FALSE(fs::exists(dir / "r.json"));
}

TEST_F(CliProcessTest, ShowsAProgressBarOnATerminalOnly)
{
    TChild child({"--workload", "fibonacci", "--n", "10", "--iterations", "50"}, true);
    const std::string out = child.ReadOut();
    const std::string bar = child.ReadErr();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(Lines(out).size(), 53u);
    EXPECT_TRUE(bar.starts_with("\r\033[K[--------------------]    0/50   0%  elapsed 0:00  left --:--")) << bar;
    EXPECT_NE(bar.find("    1/50   2%"), std::string::npos) << bar;
    EXPECT_TRUE(bar.ends_with("\r\033[K")) << bar;
}

struct TChartCase {
    const char* File;
    const char* Iterations;
    const char* Magic;
    bool Plotted;
};

class ChartFile : public CliProcessTest, public ::testing::WithParamInterface<TChartCase> {};

// Reddish pixels of the line, not the black text or the silver grid.
int RedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor color = image.pixelColor(x, y);
            count += color.red() > 150 && color.green() < 100 && color.blue() < 100;
        }
    return count;
}

// Drawn without a display, whether or not the user chose a Qt platform.
TEST_P(ChartFile, IsTheWindowsChartAtItsClientSize)
{
    TChild child({"--workload", "fibonacci", "--n", "12", "--iterations", GetParam().Iterations, "--chart",
                  File(GetParam().File)},
                 false, {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"});
    child.ReadOut();
    const std::string err = child.ReadErr();
    ASSERT_EQ(child.Wait(), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_TRUE(ReadFile(dir / GetParam().File).starts_with(GetParam().Magic));
    const QImage image(QString::fromStdString(File(GetParam().File)));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(639, 272));
    if (GetParam().Plotted)
        EXPECT_GT(RedPixels(image), 200);
    else
        EXPECT_EQ(RedPixels(image), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ChartFile,
                         ::testing::Values(TChartCase{"chart.png", "30", "\x89PNG", true},
                                           TChartCase{"chart.BMP", "30", "BM", true},
                                           TChartCase{"empty.png", "0", "\x89PNG", false}));

} // namespace

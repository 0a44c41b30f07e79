#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "common/Exceptions.h"
#include "platform/Files.h"
#include "report/DataFile.h"

using namespace vornex;

namespace {

namespace fs = std::filesystem;

const TFormatSettings English{".", ","};

class DataFileTest : public ::testing::Test {
protected:
    TTempDir temp{"vornex-datafile"};
    const fs::path dir = temp.Path();
};

TEST(DataFileText, LinesHoldTheXAndYFieldsAndEndInCrLf)
{
    EXPECT_EQ(DataFileText({}, English), "");
    EXPECT_EQ(DataFileText({{0, 1.23456}, {1, 0.004}}, English),
              "  0.00\t          1.23\r\n  1.00\t          0.00\r\n");
    // A wide x shifts the rest of the line instead of being cut.
    EXPECT_EQ(DataFileLine({1234, 12345678.9}, English), "1,234.00\t   12,345,678.90\r\n");
    EXPECT_EQ(DataFileLine({1234, 0.5}, {",", "."}), "1.234,00\t          0,50\r\n");
}

TEST_F(DataFileTest, ReplacesAnExistingFileKeepingItsPermissions)
{
    const fs::path file = dir / "Vornex.txt";
    std::ofstream(file) << "old content that is longer than the new one";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    WriteFileReplacing(file.string(), "new");
    EXPECT_EQ(ReadFile(file), "new");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(DataFileTest, AFileThatCannotBeCreatedIsReportedWithItsFullPath)
{
    const fs::path file = dir / "missing" / "Vornex.txt";
    try {
        WriteFileReplacing(file.string(), "x");
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + file.string() + "\". No such file or directory");
    }
}

TEST_F(DataFileTest, AFailedWriteLeavesTheOldFileAndNoLeftovers)
{
    const fs::path file = dir / "kept.txt";
    std::ofstream(file) << "kept";
    // A file-size limit makes the write fail even for a user whom permissions do not stop.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
    try {
        WriteFileReplacing(file.string(), std::string(100, 'x'));
        ADD_FAILURE() << "no error";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), "Stream write error") << "the window's text";
        EXPECT_EQ(e.FileMessage(), "Cannot write file \"" + file.string() + "\". File too large");
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(ReadFile(file), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// A second signal ends a program at once: its handler takes away the file being written, so
// that no half-written one stays beside the old. Here the signal is the one a file-size limit
// raises in the middle of the write.
TEST_F(DataFileTest, ASignalHandlerRemovesTheFileBeingWritten)
{
    const fs::path file = dir / "kept.txt";
    std::ofstream(file) << "kept";
    const pid_t child = ::fork();
    if (child == 0) {
        // More files than the table has slots: finished ones must give theirs back.
        for (int i = 0; i < 20; ++i)
            WriteFileReplacing((dir / "written.txt").string(), "x");
        std::signal(SIGXFSZ, [](int) {
            RemoveUnfinishedFiles();
            ::_exit(42);
        });
        const rlimit limit{1 << 20, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        WriteFileReplacing(file.string(), std::string(4 << 20, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << "the handler ran during the write: " << status;
    EXPECT_EQ(ReadFile(file), "kept");
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"kept.txt", "written.txt"}));
}

// A column per CPU; a CPU with fewer iterations leaves its fields blank, so columns stay put.
TEST(DataFileColumns, HoldAColumnPerSeriesInTheSameNumberStyle)
{
    EXPECT_EQ(DataFileColumns({}, English), "");
    EXPECT_EQ(DataFileColumns({{1.23456, 0.5}, {0.004}}, English),
              "  0.00\t          1.23\t          0.00\r\n"
              "  1.00\t          0.50\t              \r\n");
}

} // namespace

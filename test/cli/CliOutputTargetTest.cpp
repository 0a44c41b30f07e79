/*
 * Runs the built command-line program as a child process against a table of output paths, then
 * checks its exit code, its two streams and what it did to a folder. A case first fills an empty
 * folder, a snapshot records it, the child runs, and a second snapshot is held against the first:
 * as a whole when the path is refused, entry by entry when the run burned. The table is crossed
 * with two runners, root and user, and combinations that the current process cannot stage are
 * skipped. Files change hands after they are prepared and before the first snapshot, so the new
 * owners count as the starting state.
 */
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>

#include "Json.h"
#include "TestFiles.h"
#include "TestUser.h"

// Handed to posix_spawnp, so the child runs in the environment of the test process.
extern char** environ;

using namespace vornex;

// What the built tool does with each kind of output path, as root and as a user without
// privileges: refused before any work, or written without replacing what it must not.
namespace {

namespace fs = std::filesystem;

// One entry of a folder as the tool must leave it.
struct TEntry {
    // "file", "folder", "link to <target>", "device <major>,<minor>", "fifo" or "socket".
    std::string Kind;
    uid_t Owner;
    // Permission bits together with set-user-ID, set-group-ID and sticky (mask 07777); the file
    // type is left out because Kind carries it.
    mode_t Mode;
    // Filled for regular files only. Reading a FIFO or a device for a snapshot could block or
    // never end.
    std::string Contents;
    bool operator==(const TEntry&) const = default;
};

// GoogleTest calls this when a comparison fails. The stream goes back to decimal after the mode
// because std::oct would otherwise stick to later numbers.
void PrintTo(const TEntry& entry, std::ostream* out)
{
    *out << entry.Kind << " owner " << entry.Owner << " mode " << std::oct << entry.Mode << std::dec << " \""
         << entry.Contents.substr(0, 40) << "\"";
}

using TFolder = std::map<std::string, TEntry>;

// file must come from lstat: stat follows links, and the link branch would then never be taken.
std::string KindOf(const fs::path& path, const struct stat& file)
{
    if (S_ISREG(file.st_mode))
        return "file";
    if (S_ISDIR(file.st_mode))
        return "folder";
    if (S_ISLNK(file.st_mode))
        return "link to " + fs::read_symlink(path).string();
    // The numbers are part of the kind, so swapping one device for another counts as a change. A
    // node made with major 1 and minor 3 reads "device 1,3".
    if (S_ISCHR(file.st_mode))
        return "device " + std::to_string(major(file.st_rdev)) + "," + std::to_string(minor(file.st_rdev));
    // Whatever is left over is called a socket; the cases create no further kind.
    return S_ISFIFO(file.st_mode) ? "fifo" : "socket";
}

TFolder Snapshot(const fs::path& dir)
{
    TFolder folder;
    // The iterator does not descend through links to folders by default, so a link stays a single
    // entry. The folder itself is not among the entries.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        struct stat file {};
        ::lstat(entry.path().c_str(), &file);
        // Keys are relative to dir, such as "real/r.json", which is the form the cases use in Left
        // and Json.
        folder[entry.path().lexically_relative(dir).string()]
            = {KindOf(entry.path(), file), file.st_uid, file.st_mode & 07777,
               S_ISREG(file.st_mode) ? ReadFile(entry.path()) : ""};
    }
    return folder;
}

std::set<std::string> Names(const TFolder& folder)
{
    std::set<std::string> names;
    for (const auto& [name, entry] : folder)
        names.insert(name);
    return names;
}

struct TRun {
    // From 0 to 255 for a normal exit; -1 when the child could not be started or was ended by a
    // signal, so neither passes for an expected code.
    int ExitCode;
    std::string Out;
    std::string Err;
};

// command with its standard output and error in the files "out" and "err" under outputs, to
// its end.
TRun Spawn(const std::vector<std::string>& command, const fs::path& outputs)
{
    // Files instead of pipes let the parent wait for the child first and read afterwards: no pipe
    // can fill up and stall the child.
    const std::string out = (outputs / "out").string();
    const std::string err = (outputs / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without O_CREAT the file must exist already. RunTool makes both beforehand, with the owner
    // the run needs.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_TRUNC, 0);
    // The pointers lead into the strings of command, which outlives the call. The const_cast only
    // meets the signature of posix_spawnp.
    std::vector<char*> argv;
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The error number is the return value, not errno, and pid is only meaningful when it is 0.
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {-1, "", "cannot start " + command[0]};
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

// The FIFOs of a folder, each with a reader ready before the tool writes.
std::map<std::string, int> OpenReaders(const TFolder& folder, const fs::path& dir)
{
    // A non-blocking open for reading succeeds at once even with no writer. Close-on-exec keeps
    // the child from inheriting the reading end, so the reader it meets is the one held here.
    std::map<std::string, int> readers;
    for (const auto& [name, entry] : folder)
        if (entry.Kind == "fifo")
            readers[name] = ::open((dir / name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return readers;
}

std::string ReadAvailable(int fd)
{
    std::string text;
    char buffer[4096];
    // Stops at 0, when no writer is left, or at -1, when the pipe is empty for now. It is called
    // after the child has ended, so the whole text must have fitted in the pipe's buffer; the two
    // short iterations of Burn keep it small.
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    return text;
}

void Write(const fs::path& path, const std::string& text)
{
    // The temporary stream is flushed and closed at the end of the statement, so the text is in
    // the file before the next step.
    std::ofstream(path) << text;
}

void MakeDevice(const fs::path& path, unsigned minorNumber)
{
    ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minorNumber)), 0) << path;
    // mknod applies the process's umask to its mode, so the permissions are set again to let an
    // ordinary user write to the node.
    fs::permissions(path, fs::perms(0666));
}

void MakeSocket(const fs::path& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy adds no terminator. The zeroed address and the byte held back supply it, and a path too
    // long for the field is cut short.
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    // bind creates the entry in the folder, and it stays there after the descriptor is closed,
    // with nobody listening.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

// "@" stands for the case's folder.
std::string InFolder(std::string text, const fs::path& dir)
{
    // The search resumes behind the inserted path, so an '@' inside the folder's own name is not
    // expanded again and the loop ends.
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + dir.string().size()))
        text.replace(at, 1, dir.string());
    return text;
}

std::vector<std::string> Burn(std::vector<std::string> outputs)
{
    // The 2 iterations reappear in the test's last check, which expects a count of 2 in the JSON;
    // change both together.
    std::vector<std::string> args{"--workload", "fibonacci", "--n", "5", "--iterations", "2"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    return args;
}

const std::string OnStandardOutput = "(standard output)";

// One row of the table. The designated initialisers in Cases must follow the order of these
// fields, and fields with a default may be left out.
struct TTargetCase {
    const char* Name;
    // A plain function pointer, so the lambdas cannot capture. An ASSERT in one returns from that
    // lambda only, which is why the test looks for a fatal failure afterwards.
    void (*Prepare)(const fs::path& dir);
    std::vector<std::string> Args;
    int Exit;
    // Differs from Exit where permissions alone decide: in ReadOnlyFolder root gets 0 and the user
    // 1.
    int ExitAsUser;
    // Part of standard error when the exit is not 0.
    std::string Err = {};
    // What the folder holds after a run that burned.
    std::set<std::string> Left = {};
    // The file, or FIFO, that receives the run's JSON, or OnStandardOutput.
    std::string Json = {};
    // The case makes device nodes or a file of another owner.
    bool NeedsRoot = false;
    // A user's run leaves the prepared files to root.
    bool KeepOwners = false;
    // The run burns, then a write fails.
    bool FailsAfterTheRun = false;
};

void PrintTo(const TTargetCase& target, std::ostream* out)
{
    *out << target.Name;
}

const std::vector<TTargetCase>& Cases()
{
    static const std::vector<TTargetCase> cases{
        {.Name = "RegularFile",
         .Prepare =
             [](const fs::path& dir) {
                 Write(dir / "r.json", "old");
                 // Not the 0644 that a new file gets under the common umask 022, so a file
                 // replaced without carrying its mode over would show.
                 fs::permissions(dir / "r.json", fs::perms(0640));
                 // Gives the file an owner other than root, to be kept by root's run. In the
                 // user's run GiveToUser overrides it.
                 if (IsRoot()) {
                     ASSERT_EQ(::chown((dir / "r.json").c_str(), 65534, 65534), 0);
                 }
             },
         .Args = Burn({"--json", "@/r.json"}),
         .Exit = 0,
         .ExitAsUser = 0,
         .Left = {"r.json"},
         .Json = "r.json"},
        {.Name = "LinkToAFile",
         .Prepare =
             [](const fs::path& dir) {
                 fs::create_directory(dir / "real");
                 Write(dir / "real/r.json", "old");
                 fs::create_symlink("real/r.json", dir / "link.json");
             },
         .Args = Burn({"--json", "@/link.json"}),
         .Exit = 0,
         .ExitAsUser = 0,
         .Left = {"link.json", "real", "real/r.json"},
         .Json = "real/r.json"},
        {.Name = "LinkToNoFileYet",
         .Prepare =
             [](const fs::path& dir) {
                 fs::create_directory(dir / "real");
                 // The link dangles, and its target is relative to the link's own folder. The run
                 // has to create real/new.json and leave the link in place.
                 fs::create_symlink("real/new.json", dir / "link.json");
             },
         .Args = Burn({"--json", "@/link.json"}),
         .Exit = 0,
         .ExitAsUser = 0,
         .Left = {"link.json", "real", "real/new.json"},
         .Json = "real/new.json"},
        {.Name = "DeviceNode",
         .Prepare = [](const fs::path& dir) { MakeDevice(dir / "null", 3); },
         .Args = Burn({"--json", "@/null", "--data", "@/d.txt"}),
         .Exit = 0,
         .ExitAsUser = 0,
         .Left = {"null", "d.txt"},
         .NeedsRoot = true},
        {.Name = "FullDevice",
         .Prepare = [](const fs::path& dir) { MakeDevice(dir / "full", 7); },
         .Args = Burn({"--data", "@/full", "--json", "@/r.json"}),
         .Exit = 1,
         .ExitAsUser = 1,
         .Err = "vornex-cli: Cannot write file \"@/full\". No space left on device\n",
         .Left = {"full", "r.json"},
         .Json = "r.json",
         .NeedsRoot = true,
         .FailsAfterTheRun = true},
        {.Name = "FifoWithAReader",
         .Prepare = [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0); },
         .Args = Burn({"--json", "@/fifo"}),
         .Exit = 0,
         .ExitAsUser = 0,
         .Left = {"fifo"},
         .Json = "fifo"},
        {.Name = "StandardOutputThatIsAFile",
         .Prepare = [](const fs::path&) {},
         .Args = Burn({"--json", "/dev/stdout"}),
         .Exit = 0,
         .ExitAsUser = 0,
         .Json = OnStandardOutput},
        {.Name = "Socket",
         .Prepare = [](const fs::path& dir) { MakeSocket(dir / "socket"); },
         .Args = Burn({"--json", "@/socket"}),
         .Exit = 1,
         .ExitAsUser = 1,
         .Err = "vornex-cli: Cannot create file \"@/socket\". No such device or address\n"},
        {.Name = "Folder",
         .Prepare = [](const fs::path& dir) { fs::create_directory(dir / "out"); },
         .Args = Burn({"--json", "@/out"}),
         .Exit = 1,
         .ExitAsUser = 1,
         .Err = "vornex-cli: Cannot create file \"@/out\". Is a directory\n"},
        {.Name = "MissingFolder",
         .Prepare = [](const fs::path&) {},
         .Args = Burn({"--json", "@/missing/r.json"}),
         .Exit = 1,
         .ExitAsUser = 1,
         .Err = "vornex-cli: Cannot create file \"@/missing/r.json\". No such file or directory\n"},
        {.Name = "ReadOnlyFolder",
         .Prepare =
             [](const fs::path& dir) {
                 fs::create_directory(dir / "ro");
                 // The user owns this folder by the time of the run, yet lacks write permission on
                 // it; root is not held back by the mode.
                 fs::permissions(dir / "ro", fs::perms(0555));
             },
         .Args = Burn({"--json", "@/ro/r.json"}),
         .Exit = 0,
         .ExitAsUser = 1,
         .Err = "vornex-cli: Cannot create file \"@/ro/r.json\". Permission denied\n",
         .Left = {"ro", "ro/r.json"},
         .Json = "ro/r.json"},
        {.Name = "AnotherUsersFileInAStickyFolder",
         .Prepare =
             [](const fs::path& dir) {
                 fs::create_directory(dir / "shared");
                 // With the sticky bit anyone may add files, but only the file's owner, the
                 // folder's owner or root may remove or rename over one. KeepOwners leaves both
                 // with root, so the user's run must fail.
                 fs::permissions(dir / "shared", fs::perms(01777));
                 Write(dir / "shared/r.json", "old");
             },
         .Args = Burn({"--json", "@/shared/r.json"}),
         .Exit = 0,
         .ExitAsUser = 1,
         .Err = "vornex-cli: Cannot create file \"@/shared/r.json\". Operation not permitted\n",
         .Left = {"shared", "shared/r.json"},
         .Json = "shared/r.json",
         .NeedsRoot = true,
         .KeepOwners = true},
        {.Name = "ClashByName",
         .Prepare = [](const fs::path& dir) { Write(dir / "r.json", "old"); },
         .Args = Burn({"--json", "@/r.json", "--data", "@/r.json"}),
         .Exit = 2,
         .ExitAsUser = 2,
         .Err = "vornex-cli: --data \"@/r.json\" and --json \"@/r.json\" are one file: give each output a file of "
                "its own\n"},
        {.Name = "ClashByNameOfNoFileYet",
         .Prepare = [](const fs::path& dir) { fs::create_directory(dir / "sub"); },
         .Args = Burn({"--json", "@/r.json", "--data", "@/sub/../r.json"}),
         .Exit = 2,
         .ExitAsUser = 2,
         .Err = "are one file"},
        {.Name = "ClashThroughALink",
         .Prepare =
             [](const fs::path& dir) {
                 Write(dir / "r.json", "old");
                 fs::create_symlink("r.json", dir / "link.json");
             },
         .Args = Burn({"--json", "@/r.json", "--data", "@/link.json"}),
         .Exit = 2,
         .ExitAsUser = 2,
         .Err = "vornex-cli: --data \"@/link.json\" and --json \"@/r.json\" are one file"},
        {.Name = "ClashThroughAHardLink",
         .Prepare =
             [](const fs::path& dir) {
                 Write(dir / "r.json", "old");
                 // Two equal names for one file, with no link to follow: resolving the paths
                 // cannot reveal this clash, only the identity of the file can.
                 fs::create_hard_link(dir / "r.json", dir / "same.json");
             },
         .Args = Burn({"--json", "@/r.json", "--data", "@/same.json"}),
         .Exit = 2,
         .ExitAsUser = 2,
         .Err = "are one file"},
        {.Name = "LogAndMetricsInOneFile",
         .Prepare = [](const fs::path&) {},
         .Args = Burn({"--cpus", "all", "--log", "@/run.prom", "--prom", "@/run.prom"}),
         .Exit = 2,
         .ExitAsUser = 2,
         .Err = "vornex-cli: --log \"@/run.prom\" and --prom \"@/run.prom\" are one file"},
        {.Name = "ReportsJsonOverItsLog",
         .Prepare = [](const fs::path& dir) { Write(dir / "run.log", "{\"event\":\"start\"}\n"); },
         .Args = {"report", "@/run.log", "--json", "@/run.log"},
         .Exit = 2,
         .ExitAsUser = 2,
         .Err = "vornex-cli: --json \"@/run.log\" is the log that 'report' reads"},
    };
    return cases;
}

// The JSON where the case sent it: after the summary on standard output, through a FIFO, or
// in a file.
std::string ReceivedJson(const std::string& where, const TRun& run, const std::map<std::string, int>& readers,
                         const TFolder& after)
{
    // Starts at the brace that opens a line. Without one, npos + 1 wraps to 0 and the whole output
    // goes to the parser.
    if (where == OnStandardOutput)
        return run.Out.substr(run.Out.find("\n{") + 1);
    if (readers.contains(where))
        return ReadAvailable(readers.at(where));
    return after.at(where).Contents;
}

enum class TRunner { Root, User };

void PrintTo(TRunner runner, std::ostream* out)
{
    *out << (runner == TRunner::Root ? "root" : "user");
}

class OutputTargetTest : public ::testing::TestWithParam<std::tuple<TTargetCase, TRunner>> {
protected:
    void SetUp() override
    {
        if (AsRoot() && !IsRoot())
            GTEST_SKIP() << "the tests do not run as root";
        if (Case().NeedsRoot && !IsRoot())
            GTEST_SKIP() << "making device nodes and files of another owner needs root";
        // Only a root process has to switch user. Otherwise user stays empty and the tool runs
        // directly as whoever runs the tests.
        if (!AsRoot() && IsRoot()) {
            user = TestUser();
            if (!user)
                GTEST_SKIP() << "no user " << TestUserName << " to run as (scripts/setup-debian.sh creates it)";
        }
        // The other user needs search permission on base to reach the case's folder and the stream
        // files.
        fs::permissions(base, fs::perms(0755));
        fs::create_directory(dir);
    }

    static const TTargetCase& Case() { return std::get<0>(GetParam()); }
    static bool AsRoot() { return std::get<1>(GetParam()) == TRunner::Root; }

    // The user's run finds the folder its own, as a user's output folder is.
    void GiveToUser() const
    {
        // lchown changes a link itself and not its target. This needs user to be set, so the test
        // calls it only then.
        ASSERT_EQ(::lchown(dir.c_str(), user->Uid, user->Gid), 0);
        if (Case().KeepOwners)
            return;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
            ASSERT_EQ(::lchown(entry.path().c_str(), user->Uid, user->Gid), 0) << entry.path();
    }

    // Standard output and error are files of the user who runs the tool, as with a shell's
    // redirection, so that /dev/stdout leads to one.
    TRun RunTool() const
    {
        for (const char* stream : {"out", "err"}) {
            // Creates or empties the file that Spawn later opens, still owned by the test process
            // until the chown below.
            Write(base / stream, "");
            if (user) {
                EXPECT_EQ(::chown((base / stream).c_str(), user->Uid, user->Gid), 0);
            }
        }
        std::vector<std::string> command{VORNEX_CLI};
        for (const std::string& arg : Case().Args)
            command.push_back(InFolder(arg, dir));
        return Spawn(user ? AsTestUser(command) : command, base);
    }

    // Declared before base and dir because members are initialised in this order, and canonical
    // needs the folder to exist.
    TTempDir temp{"vornex-output-targets"};
    const fs::path base = fs::canonical(temp.Path());
    const fs::path dir = base / "case";
    // Set only when a root process plays the user; its presence is what decides on changing owners
    // and wrapping the command.
    std::optional<TTestUser> user;
};

// A refused path stops the run before it burns and leaves every file as it was; otherwise the
// files land where the paths lead, every existing entry keeps its kind, owner and permissions
// (a link stays a link, a device a device) and no temporary file is left.
TEST_P(OutputTargetTest, EndsWithItsExitCodeAndLeavesWhatItShould)
{
    const TTargetCase& target = Case();
    target.Prepare(dir);
    if (user)
        GiveToUser();
    ASSERT_FALSE(HasFatalFailure());
    const TFolder before = Snapshot(dir);
    // The readers must be open before the tool starts, since opening a FIFO for writing waits or
    // fails while nobody reads it.
    std::map<std::string, int> readers = OpenReaders(before, dir);
    const TRun run = RunTool();
    const TFolder after = Snapshot(dir);

    const int exit = AsRoot() ? target.Exit : target.ExitAsUser;
    EXPECT_EQ(run.ExitCode, exit) << run.Err;
    if (exit != 0) {
        EXPECT_NE(run.Err.find(InFolder(target.Err, dir)), std::string::npos) << run.Err;
    }
    // FullDevice is the exception: it exits with 1 but only after burning, so it goes on to the
    // checks of a finished run.
    if (exit != 0 && !target.FailsAfterTheRun) {
        EXPECT_EQ(run.Out, "") << "nothing burns";
        EXPECT_EQ(after, before);
        return;
    }
    EXPECT_NE(run.Out.find("Total time"), std::string::npos) << run.Out;
    EXPECT_EQ(Names(after), target.Left);
    // Contents are left out here because the run is expected to replace them.
    for (const auto& [name, entry] : before) {
        ASSERT_TRUE(after.contains(name)) << name;
        EXPECT_EQ(after.at(name).Kind, entry.Kind) << name;
        EXPECT_EQ(after.at(name).Owner, entry.Owner) << name;
        EXPECT_EQ(after.at(name).Mode, entry.Mode) << name;
    }
    // Empty for DeviceNode, whose JSON goes into the device and cannot be read back.
    if (!target.Json.empty()) {
        EXPECT_EQ(ParseJson(ReceivedJson(target.Json, run, readers, after))["summary"]["count"], 2) << target.Json;
    }
}

// Pairs every case with both runners and names the tests after them, for example
// "RegularFile_AsRoot"; case names must therefore be unique and fit for a test name.
INSTANTIATE_TEST_SUITE_P(AsRootAndAsAUser, OutputTargetTest,
                         ::testing::Combine(::testing::ValuesIn(Cases()),
                                            ::testing::Values(TRunner::Root, TRunner::User)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).Name)
                                 + (std::get<1>(info.param) == TRunner::Root ? "_AsRoot" : "_AsUser");
                         });

} // namespace

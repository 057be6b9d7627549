// Temporary names and their writers: a name made for an output reads back
// as that output's and this process's, and fits the folder's longest name;
// only a name of exactly that form with a number that can be a process id
// is read as a temporary; a process is gone once it has ended, collected or
// not; and a temporary whose writer holds it stays, wherever that writer
// runs.
#include "platform/dos_output.h"
#include "platform/processes.h"
#include "platform/temporaries.h"
#include "vboard/residency.h"

#include "file_text.h"
#include "support/processes.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;
using platform::process_gone;
using platform::temporary_owner;
using test_files::read_file;
using test_files::write_file;

namespace {

long kernel_pid_max()
{
    long value = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> value;
    return value;
}

TEST(TemporaryNames, AMadeNameReadsBackAsItsOutputsAndWriters)
{
    for (const std::string path : {"T.hex", "dir/PROG.kav", "/a.b/.x.kav5-temp.1.abcdef"}) {
        SCOPED_TRACE(path);
        const std::string name = platform::temporary_name(path);
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        const std::string base = path.substr(folder.size());
        ASSERT_EQ(name.compare(0, folder.size() + base.size() + 1, folder + "." + base), 0) << name;
        const auto owner = temporary_owner(name.substr(folder.size()));
        ASSERT_TRUE(owner) << name;
        EXPECT_EQ(owner->output, base);
        EXPECT_EQ(owner->writer, long{::getpid()});
    }
    EXPECT_NE(platform::temporary_name("T.hex"), platform::temporary_name("T.hex"));
}

// A user's file is never taken for a temporary: only the exact form, and a
// number below the kernel's pid_max with no leading zero, are read.
TEST(TemporaryNames, OnlyTheExactFormWithAPossibleProcessIdIsRead)
{
    const long limit = kernel_pid_max();
    ASSERT_GT(limit, 1);
    const std::string top = std::to_string(limit - 1);
    struct Case {
        std::string name;
        long writer; // 0: not a temporary
    };
    const Case cases[] = {
        {".T.hex.kav5-temp.1.0a1b2c", 1},
        {".T.hex.kav5-temp." + top + ".ffffff", limit - 1},
        {".T.hex.kav5-temp." + std::to_string(limit) + ".0a1b2c", 0},
        {".T.hex.kav5-temp.4194304.0a1b2c", 0}, // the largest pid_max there is
        {".T.hex.kav5-temp.20240105.0a1b2c", 0},
        {".T.hex.kav5-temp.0.0a1b2c", 0},
        {".T.hex.kav5-temp.012.0a1b2c", 0},
        {".T.hex.kav5-temp.+12.0a1b2c", 0},
        {".T.hex.kav5-temp.-12.0a1b2c", 0},
        {".T.hex.kav5-temp..0a1b2c", 0},
        {".T.hex.kav5-temp.12.0A1B2C", 0},
        {".T.hex.kav5-temp.12.0a1b2", 0},
        {".T.hex.kav5-temp.12.0a1b2c3", 0},
        {".T.hex.kav5-temp.12.0a1b2g", 0},
        {".T.hex.kav5-temp.12", 0},
        {"T.hex.kav5-temp.12.0a1b2c", 0}, // not hidden
        {"..kav5-temp.12.0a1b2c", 0},     // no output
        {".T.hex.kav5-tmp.12.0a1b2c", 0}, // not the mark
        {".T.hex.12.0a1b2c", 0},          // no mark: a name a user may choose
        {"board.state.new.12", 0},        // likewise
        {"board.state.new.20240105", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto owner = temporary_owner(c.name);
        EXPECT_EQ(owner ? owner->writer : 0, c.writer);
        EXPECT_EQ(owner ? owner->output : "T.hex", "T.hex");
    }
}

TEST(ProcessGone, OnlyAnEndedProcessIsGone)
{
    const test_processes::LiveProcess live;
    const test_processes::UncollectedProcess uncollected;
    ASSERT_GT(live.pid, 0);
    ASSERT_GT(uncollected.pid, 0);
    EXPECT_TRUE(process_gone(test_processes::ended_process()));
    EXPECT_TRUE(process_gone(uncollected.pid));
    EXPECT_FALSE(process_gone(live.pid));
    EXPECT_FALSE(process_gone(::getpid()));
    EXPECT_FALSE(process_gone(1)); // another user's, when not run as root
    EXPECT_FALSE(process_gone(0));
    EXPECT_FALSE(process_gone(-1));
}

// Every name the file system takes can be written: a temporary's name
// that would pass the longest name (255 bytes here) carries the output's
// name cut short and a hash of the whole, which the sweep reads back as
// that output's. Names that differ only past the cut get stems of their
// own; a cut never splits a UTF-8 character.
TEST(TemporaryNames, LongNamesGetStemsThatFitAndReadBack)
{
    test_files::TempFolder dir("kav5_temp_names_");
    ASSERT_FALSE(dir.path.empty());
    const std::size_t longest = static_cast<std::size_t>(::pathconf(dir.path.c_str(), _PC_NAME_MAX));
    ASSERT_EQ(longest, 255u) << "the lengths below are chosen for a 255-byte limit";
    for (const std::size_t length : {200u, 220u, 229u, 230u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string base = std::string(length - 4, 'A') + ".kav";
        const std::string path = (dir.path / base).string();
        const std::string stem = platform::temporary_stem(path);
        if (length + 26 <= longest)
            EXPECT_EQ(stem, base);
        else
            EXPECT_EQ(stem.compare(0, stem.size() - 17, base, 0, stem.size() - 17), 0) << stem;
        const std::string temp = platform::temporary_name(path);
        const std::string entry = temp.substr(dir.path.string().size() + 1);
        EXPECT_LE(entry.size(), longest);
        const auto owner = temporary_owner(entry);
        ASSERT_TRUE(owner) << entry;
        EXPECT_EQ(owner->output, stem);
        write_file(temp, "made");
        EXPECT_EQ(read_file(temp), "made");
        fs::remove(temp);
    }
    const std::string a = platform::temporary_stem((dir.path / (std::string(250, 'A') + "1")).string());
    const std::string b = platform::temporary_stem((dir.path / (std::string(250, 'A') + "2")).string());
    EXPECT_NE(a, b);
    std::string accented = "x";
    for (int i = 0; i < 120; ++i)
        accented += "\xc3\xa9"; // a two-byte character
    const std::string stem = platform::temporary_stem((dir.path / accented).string());
    EXPECT_EQ(stem.substr(0, stem.size() - 17), accented.substr(0, 211)) << "cut before byte 212, inside one";
}

// A name too long for the file system itself is refused when the output
// opens, with the file system's reason; the state file of the virtual
// board, made at a temporary name too, takes the longest name.
TEST(TemporaryNames, EveryWriterTakesTheLongestNameAndNoLonger)
{
    test_files::TempFolder dir("kav5_temp_names_");
    ASSERT_FALSE(dir.path.empty());
    const std::string longest = (dir.path / (std::string(249, 'S') + ".state")).string();
    vboard::StateFile state;
    std::string error;
    ASSERT_TRUE(vboard::open_state_file(state, vboard::BoardKind::K51, longest, error)) << error;
    vboard::close_state_file(state);
    EXPECT_TRUE(fs::is_regular_file(longest));

    platform::OutputFile out;
    EXPECT_FALSE(out.open((dir.path / std::string(256, 'A')).string()));
    EXPECT_EQ(out.error(), ENAMETOOLONG);
    EXPECT_EQ(out.reason(), "File name too long");
}

// Plants a temporary of `path`'s output whose writer's number names no
// process here, as a writer's in another PID namespace or on another
// machine may.
std::string plant_foreign_temporary(const std::string& path)
{
    const std::string folder = platform::temporaries_folder(path);
    const std::string temp = folder + "/." + platform::temporary_stem(path) + ".kav5-temp." +
                             std::to_string(test_processes::ended_process()) + ".0a1b2c";
    write_file(temp, "a writer's");
    return temp;
}

// The sweep goes by the writer's lock as well as by its number: a
// temporary whose number names no process here stays while a writer
// holds it, and goes once it is let go.
TEST(TemporarySweep, AHeldTemporaryStaysWhateverItsNumberSays)
{
    test_files::TempFolder dir("kav5_temp_sweep_");
    ASSERT_FALSE(dir.path.empty());
    const std::string path = (dir.path / "SAMPLE.kav").string();
    const std::string temp = plant_foreign_temporary(path);
    const int held = ::open(temp.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(platform::hold_temporary(held));
    platform::remove_dead_temporaries_of(path);
    EXPECT_EQ(read_file(temp), "a writer's");
    ::close(held);
    platform::remove_dead_temporaries_of(path);
    EXPECT_FALSE(fs::exists(temp));
}

// An output finished but not yet put in place has its name and no stream:
// the writer's lock stays on it all the same, so no sweep takes it from
// under the rename.
TEST(TemporarySweep, AFinishedOutputIsHeldUntilItIsInPlace)
{
    test_files::TempFolder dir("kav5_temp_sweep_");
    ASSERT_FALSE(dir.path.empty());
    platform::OutputFile out;
    ASSERT_TRUE(out.open((dir.path / "c.sav").string()));
    std::fputs("lines", out.get());
    ASSERT_TRUE(out.finish());
    std::string temp;
    for (const auto& e : fs::directory_iterator(dir.path))
        temp = e.path().string();
    ASSERT_TRUE(temporary_owner(fs::path(temp).filename().string())) << temp;
    const int probe = ::open(temp.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the finished temporary is not held";
    ::close(probe);
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(read_file(dir.path / "c.sav"), "lines");
}

// What a writer in a PID namespace of its own does, in a child of the
// test: `hold` makes its temporary of `path` and keeps it, its name
// written to `ready`, until a byte comes on `go`; then `commit` puts it in
// place. 0 when it did.
using HoldTemporary = std::function<bool(const std::string& path)>;
using CommitTemporary = std::function<bool()>;

// The writer's exit status: 0 put in place, 77 no PID namespace here.
[[noreturn]] void run_foreign_writer(const std::string& path, int ready, int go, const HoldTemporary& hold,
                                     const CommitTemporary& commit)
{
    if (::unshare(CLONE_NEWPID) != 0)
        _exit(77);
    const pid_t init = ::fork(); // process 1 of the namespace
    if (init == 0) {
        // The writer is the first of its children whose id there names no
        // process here (this /proc is the test's), as a writer's id in
        // another namespace as a rule does.
        for (int tries = 0; tries < 4096; ++tries) {
            const pid_t writer = ::fork();
            if (writer == 0) {
                if (::access(("/proc/" + std::to_string(::getpid())).c_str(), F_OK) == 0)
                    _exit(76);
                if (!hold(path))
                    _exit(2);
                char byte = 0;
                const std::string name = std::to_string(::getpid());
                if (::write(ready, name.c_str(), name.size()) <= 0 || ::read(go, &byte, 1) != 1)
                    _exit(3);
                _exit(commit() ? 0 : 4);
            }
            int status = 0;
            ::waitpid(writer, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 76)
                _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 5);
        }
        _exit(6);
    }
    int status = 0;
    ::waitpid(init, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 7);
}

// A writer in its own PID namespace (a container, `unshare -pf`) keeps its
// temporary while a program here sweeps the folder (as every writer of
// that output does when it opens it), and puts its output in place: for
// a temporary named from the start (the board's state file, a file system
// without unnamed files) and for an output finished and waiting for its
// rename.
TEST(TemporarySweep, AWriterInItsOwnPidNamespaceKeepsItsTemporary)
{
    std::string temp, target;
    platform::OutputFile out;
    const struct Case {
        const char* what;
        HoldTemporary hold;
        CommitTemporary commit;
    } cases[] = {
        {"a temporary named from the start",
         [&](const std::string& path) {
             target = path;
             const int fd = platform::create_temporary(path, 0600, temp);
             return fd >= 0 && ::write(fd, "the writer's", 12) == 12;
         },
         [&] { return ::rename(temp.c_str(), target.c_str()) == 0; }},
        {"an output finished, before its rename",
         [&](const std::string& path) {
             return out.open(path) && std::fputs("the writer's", out.get()) >= 0 && out.finish();
         },
         [&] { return out.commit(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_files::TempFolder dir("kav5_temp_ns_");
        ASSERT_FALSE(dir.path.empty());
        const std::string path = (dir.path / "SAMPLE.kav").string();
        int ready[2], go[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            run_foreign_writer(path, ready[1], go[0], c.hold, c.commit);
        }
        ::close(ready[1]);
        ::close(go[0]);
        char pid[16] = {};
        const bool held = ::read(ready[0], pid, sizeof pid - 1) > 0;
        if (held) {
            // Its number there named no process here when it began (a
            // process started since may have taken it: the lock holds all the
            // same).
            platform::remove_dead_temporaries_of(path);
            int entries = 0;
            for (const auto& e : fs::directory_iterator(dir.path))
                entries += temporary_owner(e.path().filename().string()) ? 1 : 0;
            EXPECT_EQ(entries, 1) << "the writer's temporary stays";
            EXPECT_EQ(::write(go[1], "", 1), 1);
        }
        ::close(go[1]);
        ::close(ready[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77)
            GTEST_SKIP() << "no PID namespace can be made here (unshare needs privilege)";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer's commit";
        EXPECT_EQ(read_file(path), "the writer's");
    }
}

} // namespace

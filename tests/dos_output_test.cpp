// Output files written whole or not at all: the old file stays until the
// new one is complete, a full disk or a kill leaves the folder as it was, a
// symbolic link in the output's place is replaced, never written through.
#include "platform/dos_output.h"

#include "file_text.h"
#include "support/full_disk.h"
#include "support/processes.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::OutputFile;
using test_files::read_file;
using test_files::write_file;

namespace {

struct OutputFileTest : ::testing::Test {
    fs::path root;
    test_files::TempFolder folder;

    void SetUp() override
    {
        ASSERT_TRUE(folder.make("kav5_output_"));
        root = folder.path;
    }
    void TearDown() override { folder.remove(); }

    std::string at(const std::string& rel) const { return (root / rel).string(); }

    // Every name in the folder, hidden ones included.
    std::set<std::string> names() const
    {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(root))
            out.insert(e.path().filename().string());
        return out;
    }
};

mode_t mode_of(const fs::path& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

mode_t current_umask()
{
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

// In a child: /proc hidden in a mount namespace of its own, so that an
// unnamed file cannot be given a name. False where that cannot be done.
bool hide_proc()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

// Writes `bytes` bytes of 'x' into the output.
void fill(OutputFile& out, std::size_t bytes)
{
    const std::string block(4096, 'x');
    for (std::size_t done = 0; done < bytes; done += block.size())
        std::fwrite(block.data(), 1, std::min(block.size(), bytes - done), out.get());
}

} // namespace

TEST_F(OutputFileTest, OldFileStaysUntilTheNewOneIsCommitted)
{
    write_file(root / "T.hex", "old");
    ::chmod((root / "T.hex").c_str(), 0640);
    const auto before = names();
    {
        OutputFile out;
        ASSERT_TRUE(out.open(at("T.hex")));
        std::fputs("new text\n", out.get());
        std::fflush(out.get());
        EXPECT_EQ(read_file(root / "T.hex"), "old");
        EXPECT_EQ(names(), before) << "the file being written has no name yet";
        ASSERT_TRUE(out.commit());
    }
    EXPECT_EQ(read_file(root / "T.hex"), "new text\n");
    EXPECT_EQ(mode_of(root / "T.hex"), 0640u) << "the old file's permissions are kept";
    EXPECT_EQ(names(), before);

    // A new file gets the permissions any new file gets.
    OutputFile out;
    ASSERT_TRUE(out.open(at("NEW.kav")));
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(read_file(root / "NEW.kav"), "");
    EXPECT_EQ(mode_of(root / "NEW.kav"), 0666u & ~current_umask());
}

TEST_F(OutputFileTest, UncommittedOutputLeavesNothing)
{
    write_file(root / "T.hex", "old");
    const auto before = names();
    {
        OutputFile out;
        ASSERT_TRUE(out.open(at("T.hex")));
        fill(out, 100000);
    }
    EXPECT_EQ(read_file(root / "T.hex"), "old");
    EXPECT_EQ(names(), before);

    OutputFile out;
    ASSERT_TRUE(out.open(at("other.hex")));
    out.discard();
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(names(), before);
}

// The folders of the name are found whatever their case. The one old file
// of the name in another case is that file, replaced under its own name;
// beside two or more such twins the output takes the name it is given and
// every twin stays as it was. No other file goes.
TEST_F(OutputFileTest, ReplacesTheFileOfItsNameAndNoCaseTwin)
{
    fs::create_directory(root / "dir.x");
    write_file(root / "dir.x/t.hex", "old");
    const auto write = [&](const std::string& name, const char* text) {
        OutputFile out;
        EXPECT_TRUE(out.open(at(name)));
        std::fputs(text, out.get());
        EXPECT_TRUE(out.commit());
        return out.path();
    };
    EXPECT_EQ(write("DIR.X/T.hex", "new"), at("dir.x/t.hex"));
    EXPECT_EQ(read_file(root / "dir.x/t.hex"), "new");

    write_file(root / "p.hex", "user's lower");
    write_file(root / "P.HEX", "user's upper");
    EXPECT_EQ(write("P.hex", "image"), at("P.hex"));
    EXPECT_EQ(read_file(root / "p.hex"), "user's lower");
    EXPECT_EQ(read_file(root / "P.HEX"), "user's upper");
    EXPECT_EQ(read_file(root / "P.hex"), "image");
    EXPECT_EQ(write("P.hex", "image 2"), at("P.hex")) << "the name itself is taken now";
    EXPECT_EQ(names(), (std::set<std::string>{"dir.x", "p.hex", "P.HEX", "P.hex"}));
}

// No output is written through a link. A link at the output's name, to a
// file or to nothing, is replaced by the file; a link to a folder, a pipe
// or a device is refused as what it leads to is, the reason saying what is
// at the name; a dangling link in another case is no twin of the name,
// which reading never finds there.
TEST_F(OutputFileTest, SymbolicLinksAreReplacedOrRefusedNeverWrittenThrough)
{
    write_file(root / "victim", "precious");
    fs::create_directory(root / "dir");
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    const struct Case {
        const char* link;
        fs::path target;
        const char* name; // given to open
        const char* made; // the file written, null when refused
    } cases[] = {
        {"OUT.lst", root / "victim", "OUT.lst", "OUT.lst"},
        {"DANGLING.lst", root / "nowhere", "DANGLING.lst", "DANGLING.lst"},
        {"twin.LST", root / "nowhere", "TWIN.lst", "TWIN.lst"},
        {"FOLDER.lst", root / "dir", "FOLDER.lst", nullptr},
        {"PIPE.lst", root / "fifo", "PIPE.lst", nullptr},
        {"DEVICE.lst", "/dev/null", "DEVICE.lst", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_symlink(c.target, root / c.link);
        OutputFile out;
        const bool opened = out.open(at(c.name));
        const int error = errno;
        ASSERT_EQ(opened, c.made != nullptr);
        if (c.made) {
            std::fputs("listing", out.get());
            ASSERT_TRUE(out.commit());
            EXPECT_EQ(out.path(), at(c.made));
            EXPECT_FALSE(fs::is_symlink(root / c.made));
            EXPECT_EQ(read_file(root / c.made), "listing");
        } else {
            EXPECT_EQ(error, fs::is_directory(c.target) ? EISDIR : EEXIST);
            EXPECT_EQ(out.reason(), fs::is_directory(c.target) ? "Is a directory"
                                    : fs::is_fifo(c.target)    ? "the name is a link to a pipe, not a file"
                                                            : "the name is a link to a device, not a file");
        }
        if (std::string(c.link) != (c.made ? c.made : "")) {
            EXPECT_EQ(fs::read_symlink(root / c.link), c.target) << "the link stays as it was";
        }
    }
    EXPECT_EQ(read_file(root / "victim"), "precious");
    EXPECT_FALSE(fs::exists(root / "nowhere"));
    EXPECT_TRUE(fs::is_empty(root / "dir"));
    EXPECT_TRUE(fs::is_fifo(root / "fifo"));
}

TEST_F(OutputFileTest, RefusedWhereNoFileCanBeMade)
{
    fs::create_directory(root / "MAIN.kav");
    ASSERT_EQ(::mkfifo(at("PIPE.lst").c_str(), 0600), 0);
    OutputFile out;
    EXPECT_FALSE(out.open(at("MAIN.kav")));
    EXPECT_FALSE(out.open(at("PIPE.lst"))) << "a pipe, or a device, is not replaced by a file";
    EXPECT_EQ(out.reason(), "the name is a pipe, not a file");
    EXPECT_FALSE(out.open(at("no/such/folder/x.hex")));
    EXPECT_FALSE(out.open(""));
    EXPECT_FALSE(out.commit());
    EXPECT_TRUE(fs::is_directory(root / "MAIN.kav"));
    EXPECT_TRUE(fs::is_fifo(root / "PIPE.lst"));

    if (::geteuid() == 0)
        return; // root may write anything: the rest is for other users
    write_file(root / "ro.hex", "old");
    ::chmod((root / "ro.hex").c_str(), 0444);
    EXPECT_FALSE(out.open(at("ro.hex"))) << "a file that may not be written is not replaced";
    ::chmod(root.c_str(), 0555);
    EXPECT_FALSE(out.open(at("new.hex"))) << "a folder that takes no file";
    ::chmod(root.c_str(), 0755);
    EXPECT_EQ(read_file(root / "ro.hex"), "old");
}

// Every write past the limit fails; the old file stays and nothing is left.
// The commit says why: the reason of the first write that failed, though
// the writer's own calls failed for other reasons after it and nothing
// was left to write at the commit.
TEST_F(OutputFileTest, FailedWriteKeepsTheOldFileAndItsReason)
{
    write_file(root / "T.hex", "old");
    const auto before = names();
    const int result = full_disk::run_limited(8192, [&] {
        OutputFile out;
        if (!out.open(at("T.hex")))
            return 2;
        fill(out, 20000);
        std::fflush(out.get());
        ::access(at("missing").c_str(), F_OK); // errno is ENOENT now
        if (out.commit())
            return 0;
        return errno == EFBIG && out.error() == EFBIG ? 1 : 3;
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(read_file(root / "T.hex"), "old");
    EXPECT_EQ(names(), before);
}

// A dead writer's temporary of the output goes before the output is
// written, so that its space is free for the new file: on a full disk the
// write that follows it goes through, and a write that fails all the same
// leaves none of it.
TEST_F(OutputFileTest, DeadWritersTemporaryGoesBeforeTheWrite)
{
    const std::string dead = std::to_string(test_processes::ended_process());
    const std::string left = ".T.hex.kav5-temp." + dead + ".0a1b2c";
    write_file(root / "T.hex", "old");
    const auto before = names();
    write_file(root / left, std::string(20000, 'x'));
    const int result = full_disk::run_limited(8192, [&] {
        OutputFile out;
        if (!out.open(at("T.hex")))
            return 2;
        fill(out, 20000);
        return out.commit() ? 0 : 1;
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(read_file(root / "T.hex"), "old");
    EXPECT_EQ(names(), before);

    full_disk::SmallDisk disk(64 * 1024);
    if (disk.path.empty())
        GTEST_SKIP() << disk.why;
    write_file(disk.path / "T.hex", "old");
    write_file(disk.path / left, std::string(40 * 1024, 'x'));
    OutputFile out;
    ASSERT_TRUE(out.open((disk.path / "T.hex").string()));
    fill(out, 40 * 1024);
    EXPECT_TRUE(out.commit()) << std::strerror(out.error());
    EXPECT_EQ(fs::file_size(disk.path / "T.hex"), 40u * 1024);
    EXPECT_FALSE(fs::exists(disk.path / left));
}

// A program killed halfway through a file leaves the old file and no
// trace of the new one.
TEST_F(OutputFileTest, KilledWriterLeavesTheOldFile)
{
    write_file(root / "T.hex", "old");
    const auto before = names();
    const int result = full_disk::run_limited(
        8192,
        [&] {
            OutputFile out;
            if (!out.open(at("T.hex")))
                return 2;
            fill(out, 20000);
            out.commit();
            return 0;
        },
        true);
    EXPECT_EQ(result, 128 + SIGXFSZ);
    EXPECT_EQ(read_file(root / "T.hex"), "old");
    EXPECT_EQ(names(), before);
}

TEST_F(OutputFileTest, FullDiskKeepsTheOldFile)
{
    full_disk::SmallDisk disk(64 * 1024);
    if (disk.path.empty())
        GTEST_SKIP() << disk.why;
    write_file(disk.path / "T.hex", "old");
    OutputFile out;
    ASSERT_TRUE(out.open((disk.path / "T.hex").string()));
    fill(out, 200000);
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(read_file(disk.path / "T.hex"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(disk.path), fs::directory_iterator()), 1);
}

// Without /proc an unnamed file could not be given a name: the output is
// then a hidden file beside the old one from the start, and goes the same
// way.
TEST_F(OutputFileTest, NamedTemporaryFileWithoutProc)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "hiding /proc in a mount namespace needs root";
    write_file(root / "T.hex", "old");
    const auto before = names();
    const int result = full_disk::run_limited(RLIM_INFINITY, [&] {
        if (!hide_proc())
            return 9;
        {
            OutputFile dropped;
            if (!dropped.open(at("T.hex")) || names().size() != before.size() + 1)
                return 3;
        }
        if (names() != before)
            return 4;
        OutputFile out;
        if (!out.open(at("T.hex")))
            return 5;
        std::fputs("new", out.get());
        return out.commit() ? 0 : 6;
    });
    if (result == 9)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(root / "T.hex"), "new");
    EXPECT_EQ(names(), before);
}

// A writer killed while its temporary file has a name (here from the
// start, as without /proc; with /proc, between naming it and renaming it)
// leaves it beside the output, complete or not: the next writer of that
// output removes it when it opens the output.
TEST_F(OutputFileTest, KilledWritersTemporaryGoesWhenTheOutputIsNextOpened)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "hiding /proc in a mount namespace needs root";
    write_file(root / "T.hex", "old");
    const auto before = names();
    const int result = full_disk::run_limited(RLIM_INFINITY, [&] {
        if (!hide_proc())
            return 9;
        OutputFile out;
        if (!out.open(at("T.hex")))
            return 5;
        fill(out, 100000);
        std::fflush(out.get());
        ::raise(SIGKILL);
        return 0;
    });
    if (result == 9)
        GTEST_SKIP() << "no mount namespace here";
    ASSERT_EQ(result, 128 + SIGKILL);
    ASSERT_EQ(names().size(), before.size() + 1) << "the killed writer's temporary file";

    OutputFile out;
    ASSERT_TRUE(out.open(at("T.hex")));
    std::fputs("new", out.get());
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(read_file(root / "T.hex"), "new");
    EXPECT_EQ(names(), before);
}

// Only a dead writer's temporary of this output goes: a live writer's
// stays, and so does whatever only looks like a temporary (another name,
// another pattern, a number no process can have, a folder, a link, a file
// in another folder). A name without the mark stays, whatever number it
// holds: it is a user's.
TEST_F(OutputFileTest, OnlyDeadWritersTemporariesOfTheOutputGo)
{
    const std::string dead = std::to_string(test_processes::ended_process());
    const test_processes::LiveProcess live;
    ASSERT_GT(live.pid, 0);
    const std::string alive = std::to_string(live.pid);
    const std::string mark = ".T.hex.kav5-temp.";
    write_file(root / "victim", "precious");
    const std::vector<std::string> gone = {mark + dead + ".0a1b2c", mark + dead + ".ffffff"};
    const std::vector<std::string> kept_files = {
        mark + alive + ".0a1b2c",                 // a live writer's, being written
        mark + dead + ".0A1B2C",                  // upper-case digits
        mark + dead + ".0a1b2",                   // five digits
        mark + dead + ".0a1b2c3",                 // seven
        mark + dead + "x.0a1b2c",                 // no pid
        mark + ".0a1b2c",                         // no pid
        mark + "0" + dead + ".0a1b2c",            // a leading zero
        mark + "20240105.0a1b2c",                 // no process can have that number
        mark + "99999999999.0a1b2c",              // nor that
        mark.substr(1) + dead + ".0a1b2c",        // not hidden
        ".U.hex.kav5-temp." + dead + ".0a1b2c",   // another output's
        ".T.he.kav5-temp." + dead + ".0a1b2c",    // another output's
        ".T.hex.kav5-temp.x." + dead + ".0a1b2c", // the output T.hex.kav5-temp.x's
        ".T.hex." + dead + ".0a1b2c",             // no mark: a user's
        ".T.hex.20240105.0a1b2c",                 // a user's
    };
    for (const std::string& name : gone)
        write_file(root / name, "a dead writer's");
    for (const std::string& name : kept_files)
        write_file(root / name, "kept");
    const std::string folder = mark + dead + ".abcdef";
    const std::string link = mark + dead + ".fedcba";
    fs::create_directory(root / folder);
    fs::create_symlink(root / "victim", root / link);
    fs::create_directory(root / "sub");
    write_file(root / "sub" / (mark + dead + ".0a1b2c"), "another folder's");

    OutputFile out;
    ASSERT_TRUE(out.open(at("T.hex")));
    ASSERT_TRUE(out.commit());
    for (const std::string& name : gone)
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / name))) << name;
    for (const std::string& name : kept_files)
        EXPECT_EQ(read_file(root / name), "kept") << name;
    EXPECT_TRUE(fs::is_directory(root / folder));
    EXPECT_TRUE(fs::is_symlink(root / link));
    EXPECT_EQ(read_file(root / "victim"), "precious");
    EXPECT_TRUE(fs::exists(root / "sub" / (mark + dead + ".0a1b2c")));
}

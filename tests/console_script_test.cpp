// Whole programs under KAV5_CONSOLE=script: keys from the script reach the
// program as the keyboard gives them, held back by "wait" for a time of the
// program's, counted in looks; a frame per key and one at exit; a script
// that runs out ends the program with status 3 and its last screen, a bad
// one with status 2 before the program starts. (The demo's own screens:
// console_demo_test.)
#include "script_run.h"
#include "support/full_disk.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using script_run::Result;

const fs::path kDemo = fs::path(KAV_BINARY_DIR) / "tests" / "console_demo";
const fs::path kProbe = fs::path(KAV_BINARY_DIR) / "tests" / "key_probe";
const fs::path kHelp = fs::path(KAV_BINARY_DIR) / "helpview" / "kav5help";

struct ScriptedRun : ::testing::Test {
    script_run::TempDir dir;
};

TEST_F(ScriptedRun, KeysReachTheProgramWithTheirFlagsAfterTheirWaits)
{
    const Result r = script_run::run(kProbe, {}, "Alt+F3\nwait 5\nShift+a\ntext x \n# end\nwait 1000\nEsc\n",
                                     dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    // The key word, the flags it came with, and the looks made before it came.
    EXPECT_EQ(r.out, "6A00 8 0\n"
                     "1E41 2 5\n"
                     "2D78 0 0\n"
                     "3920 0 0\n"
                     "011B 0 1000\n");
    EXPECT_EQ(r.err, "");
}

// A wait counts the program's time, whatever the program spends it on
// between its looks: a look is a microsecond, and so is each microsecond of
// a delay, of the link (the board running meanwhile) and of a time slice
// given away. So a wait ends after as long a time of the program's whether
// it looks for keys often or seldom.
TEST_F(ScriptedRun, AWaitCountsTheProgramsTimeBetweenItsLooks)
{
    const struct {
        const char* between; // the probe's argument: what it does between its looks
        const char* wait;
        const char* looks; // the probe's line for the key: how often it looked first
    } cases[] = {
        {"", "wait 30000", "2D78 0 30000"},  // looks alone
        {"delay", "wait 30000", "2D78 0 3"}, // 10 ms a look
        {"link", "wait 30000", "2D78 0 3"},  // a read that runs the board 10 ms
        {"slice", "wait 3000", "2D78 0 3"},  // 1 ms a look
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.between);
        const std::vector<std::string> args =
            *c.between ? std::vector<std::string>{c.between} : std::vector<std::string>{};
        const Result r = script_run::run(kProbe, args, std::string(c.wait) + "\nx\nEsc\n", dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.looks) + "\n011B 0 0\n");
    }
}

TEST_F(ScriptedRun, EachKeyTakenWritesTheScreenItAnsweredAndExitWritesTheLast)
{
    const Result r = script_run::run(kProbe, {"wait"}, "F1\ntext ab\nEsc\n", dir.path);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.frames.size(), 5u) << r.screen;
    const char* headers[] = {"=== key F1 (line 1)", "=== key a (line 2)", "=== key b (line 2)",
                             "=== key Esc (line 3)", "=== exit 0"};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.frames[i].header, headers[i]);
        EXPECT_EQ(r.frames[i].rows.size(), 25u);
        EXPECT_EQ(r.frames[i].attrs.size(), 25u);
        EXPECT_EQ(r.frames[i].rows[0], "Keys, waited for:");
        // Each key's frame shows the lines of the keys before it, not its own.
        EXPECT_EQ(r.frames[i].rows[1 + i], "");
        EXPECT_EQ(r.frames[i].cursor, "cursor row " + std::to_string(2 + i) + " col 1 normal");
    }
    EXPECT_EQ(r.frames[4].rows[1], "3B00 0 0");
    EXPECT_EQ(r.frames[4].rows[4], "011B 0 0");
    EXPECT_EQ(r.frames[4].attr(0, 0), 0x07);
}

TEST_F(ScriptedRun, ScriptThatRunsOutEndsWithStatus3AndTheLastScreen)
{
    // Waiting for a key with none left.
    Result r = script_run::run(kDemo, {}, "F1\n", dir.path);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "key script ended\n");
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_EQ(r.frames[1].header, "=== exit 3");
    EXPECT_TRUE(r.frames[1].shows("Key 0x3B00 shift 0"));

    // Looking for a key without end; the plain lines so far are kept.
    r = script_run::run(kProbe, {}, "x\n", dir.path);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "key script ended\n");
    EXPECT_EQ(r.out, "2D78 0 0\n");
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_EQ(r.frames[1].header, "=== exit 3");
    EXPECT_EQ(r.frames[1].rows[1], "2D78 0 0");

    // Looking with delays between: the delays count towards a wait and
    // towards the bound.
    r = script_run::run(kProbe, {"delay"}, "wait 30000\nx\n", dir.path);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "2D78 0 3\n");

    // An empty script.
    r = script_run::run(kProbe, {"wait"}, "", dir.path);
    EXPECT_EQ(r.status, 3);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0].rows[0], "Keys, waited for:");
}

// The exit frame of a script that ran out shows the screen its last key
// left, not what the program's way back to main puts away (a pop-up).
TEST_F(ScriptedRun, ScriptThatRunsOutInAPopUpEndsWithThePopUpShown)
{
    const Result r = script_run::run(kHelp, {}, "d\n", dir.path);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "key script ended\n");
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_EQ(r.frames[1].header, "=== exit 3");
    EXPECT_TRUE(r.frames[1].shows("F8 : Singlestep")) << r.screen;
}

TEST_F(ScriptedRun, BadScriptOrSettingEndsTheProgramBeforeItStarts)
{
    // Key files that are no regular file of at most 1 MiB: a device that
    // never ends, a FIFO that no one writes, a file one byte too large.
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    const std::string comments(1 << 20, '#');
    script_run::write_text(dir.path / "large", comments + "\n");
    const struct {
        std::string keys;
        std::vector<std::pair<std::string, std::string>> env;
        std::string err;
    } cases[] = {
        {"F1\n\nCtrl+Foo\nEsc\n", {}, (dir.path / "keys").string() + ":3: unknown key \"Ctrl+Foo\"\n"},
        {"Esc\n",
         {{"KAV5_ROWS", "twenty"}},
         "KAV5_ROWS: \"twenty\" is not a number of rows from 25 to 999\n"},
        {"Esc\n",
         {{"KAV5_KEYS", "missing"}},
         "KAV5_KEYS: cannot read \"missing\": No such file or directory\n"},
        {"Esc\n", {{"KAV5_KEYS", "."}}, "KAV5_KEYS: cannot read \".\": Is a directory\n"},
        {"Esc\n", {{"KAV5_KEYS", "/dev/zero"}}, "KAV5_KEYS: cannot read \"/dev/zero\": not a regular file\n"},
        {"Esc\n", {{"KAV5_KEYS", "fifo"}}, "KAV5_KEYS: cannot read \"fifo\": not a regular file\n"},
        {"Esc\n", {{"KAV5_KEYS", "large"}}, "KAV5_KEYS: cannot read \"large\": larger than 1 MiB\n"},
        // A bad line reaches the terminal with its controls escaped.
        {std::string("Esc\n\x1b[2J\0x\n", 11),
         {},
         (dir.path / "keys").string() + ":2: unknown key \"\\x1b[2J\\0x\"\n"},
        {"Esc\n", {{"KAV5_KEYS", ""}}, "KAV5_CONSOLE=script needs KAV5_KEYS\n"},
        {"Esc\n",
         {{"KAV5_SCREEN", "no/such/folder/screen"}},
         "KAV5_SCREEN: cannot write \"no/such/folder/screen\": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        script_run::Options o;
        o.env = c.env;
        const Result r = script_run::run(kProbe, {}, c.keys, dir.path, o);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.frames.empty());
    }
}

// A key file of 1 MiB, the most there may be, is read whole.
TEST_F(ScriptedRun, KeyFileOfTheLargestSizeIsRead)
{
    const std::string keys = "a\nEsc\n";
    const Result r =
        script_run::run(kProbe, {}, keys + std::string((1 << 20) - keys.size() - 1, '#') + "\n", dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1E61 0 0\n011B 0 0\n");
}

// A screen file that does not take a frame whole (a full disk; a file-size
// limit, its signal fatal as a shell leaves it, or ignored) ends the run at
// that frame with the reason and status 2, whatever the program's own
// status: a record cut short is no success. The key's frame fails as the
// program takes the key, which it then never gets.
TEST_F(ScriptedRun, ScreenFileThatCannotBeWrittenEndsTheRunWithStatus2)
{
    const std::string keys = "a\nb\nEsc\n";
    const Result whole = script_run::run(kProbe, {}, keys, dir.path);
    ASSERT_EQ(whole.status, 0);
    ASSERT_EQ(whole.out, "1E61 0 0\n3062 0 0\n011B 0 0\n");
    const fs::path screen = dir.path / "screen";
    const std::size_t second_key = whole.screen.find("=== key b");
    const std::size_t exit_frame = whole.screen.find("=== exit 0");
    ASSERT_NE(second_key, std::string::npos);
    ASSERT_NE(exit_frame, std::string::npos);
    const std::string too_large =
        std::string("KAV5_SCREEN: cannot write \"") + screen.c_str() + "\": File too large\n";
    const struct {
        const char* what;
        const char* screen;
        rlim_t limit; // 0: none
        bool signal_kills;
        std::string out, err;
    } cases[] = {
        {"a full disk", "/dev/full", 0, false, "",
         "KAV5_SCREEN: cannot write \"/dev/full\": No space left on device\n"},
        {"a limit inside a key's frame", nullptr, second_key + 100, true, "1E61 0 0\n", too_large},
        {"a limit inside a key's frame, its signal ignored", nullptr, second_key + 100, false, "1E61 0 0\n",
         too_large},
        {"a limit inside the exit frame", nullptr, exit_frame + 100, true, whole.out, too_large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.screen && !fs::exists(c.screen))
            continue; // no /dev/full here
        script_run::Options o;
        if (c.screen)
            o.env = {{"KAV5_SCREEN", c.screen}};
        const pid_t pid = script_run::start(kProbe, {}, keys, dir.path, o, [&] {
            if (c.limit)
                full_disk::limit_file_size(c.limit, c.signal_kills);
        });
        const Result r = script_run::finish(pid, dir.path);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.out);
        if (c.limit) {
            EXPECT_EQ(r.screen.size(), c.limit) << "written up to the limit, then nothing";
        }
    }
}

// A symbolic link planted where the screen file goes is refused before the
// program starts, never written through.
TEST_F(ScriptedRun, ScreenFileNameHoldingALinkIsRefused)
{
    const fs::path victim = dir.path / "victim";
    script_run::write_text(victim, "precious");
    fs::create_symlink(victim, dir.path / "planted");
    script_run::Options o;
    o.env = {{"KAV5_SCREEN", "planted"}};
    const Result r = script_run::run(kProbe, {}, "a\nEsc\n", dir.path, o);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "KAV5_SCREEN: cannot write \"planted\": Too many levels of symbolic links\n");
    EXPECT_EQ(script_run::read_text(victim), "precious");
    EXPECT_TRUE(fs::is_symlink(dir.path / "planted"));
}

TEST_F(ScriptedRun, RowsSetTheTerminalHeight)
{
    const struct {
        int rows, screen;
    } cases[] = {{25, 25}, {30, 25}, {43, 43}, {50, 50}, {60, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        script_run::Options o;
        o.rows = c.rows;
        const Result r = script_run::run(kProbe, {"tall"}, "F1\nEsc\n", dir.path, o);
        EXPECT_EQ(r.status, 0);
        ASSERT_EQ(r.frames.size(), 3u);
        for (const script_run::Frame& f : r.frames) {
            EXPECT_EQ(f.rows.size(), static_cast<size_t>(c.screen));
            EXPECT_EQ(f.attrs.size(), static_cast<size_t>(c.screen));
        }
        EXPECT_EQ(r.frames[2].rows[2], "011B 0 0");
    }
}

} // namespace

// KAV_HLL as a process under a key script, beside KAV5LOAD on a virtual
// board kept in a state file of the test's own: KAV5LOAD loads and starts
// the source-line program, KAV_HLL follows it pass by pass (screens compared
// with a reviewed file and with the model's cycle), picks up another COFF
// program on R, and ends with its own message and a non-zero status on
// each failure.
#include "file_text.h"
#include "saved_board.h"
#include "script_background.h"
#include "support/coff_fixture.h"
#include "vboard/hll_program.h"
#include "vboard/models.h"
#include "vboard/residency.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test_files::read_file;
using test_files::write_file;

const fs::path kApps = fs::path(KAV_BINARY_DIR) / "KAV5APPS";
const fs::path kScreens = fs::path(KAV_SOURCE_DIR) / "tests" / "fixtures" / "script";
const fs::path kFixtures = fs::path(KAV_SOURCE_DIR) / "tests" / "fixtures" / "kav";

// The line KAV_HLL marks for a PC of the model's cycle, from the program's
// description: a function's start shows its opening line (its .bf line), a
// PC in or after a later row the line before the row's.
int line_for(uint32_t pc)
{
    for (const vboard::HllFunction& f : vboard::kHllFunctions) {
        if (pc < f.start || pc >= f.end)
            continue;
        if (pc == f.start)
            return f.begin;
        int line = -1;
        for (const vboard::HllRow& row : f.rows)
            if (row.address <= pc)
                line = row.line - 1;
        return line;
    }
    return -1;
}

std::string status_row(uint32_t pc, const char* file, int line)
{
    char text[80];
    std::snprintf(text, sizeof text, "PC:%08x -> %s  line:%d  ", pc, file, line);
    return text;
}

// A second program with C source, loaded while KAV_HLL runs: one function
// whose every word branches to itself, so that a halt always finds the PC
// at its start. Its source ends its lines with CR LF and holds a line of
// 200 characters above the line the PC marks.
constexpr uint32_t kOtherStart = 0x809C00;

coff_fixture::Bytes other_program()
{
    using namespace coff_fixture;
    Section text{".text", kOtherStart, 8, true, {}, 0, 0x20, {}};
    for (uint32_t i = 0; i < 8; ++i)
        text.data.push_back(0x60000000 | (kOtherStart + i));
    // .bf at line 4; rows at lines 5 and 6, stored relative to it.
    text.lines = {{"_other", 0, 0}, {"", kOtherStart, 1}, {"", kOtherStart + 2, 2}};
    Program p;
    p.entry = kOtherStart;
    p.sections = {text};
    p.symbols = {
        {".file", 0, 0, -2, 0, 103, {aux_file("OTHER.C")}},
        {"_other", 0, static_cast<int32_t>(kOtherStart), 1, 0x24, 2, {aux_zero()}},
        {".bf", 0, static_cast<int32_t>(kOtherStart), 1, 0, 101, {aux_bf(4)}},
    };
    return build(p);
}

const std::string kOtherSource = "/* OTHER.C  loaded while KAV_HLL runs */\r\n"
                                 "/*" + std::string(196, '=') + "*/\r\n"
                                 "int other(void)\r\n"
                                 "{\r\n"
                                 "    for (;;)\r\n"
                                 "        ;\r\n"
                                 "}\r\n";

struct HllProcess : ::testing::Test {
    script_run::TempDir tmp;
    fs::path dir = tmp.path;
    std::string state = (dir / "board.state").string();

    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        fs::copy_file(kApps / "HLLDEMO.OUT", dir / "HLLDEMO.OUT");
        fs::copy_file(kApps / "HLLDEMO.C", dir / "HLLDEMO.C");
    }

    std::vector<std::pair<std::string, std::string>> link_env() const
    {
        return {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", state}};
    }

    // KAV5LOAD with no keyboard, its console detached onto a file: it may
    // run while KAV_HLL's key script and screen file are in use here.
    int load(const std::string& file)
    {
        script_run::Detached how;
        how.env = link_env();
        return script_run::run_detached(kApps / "kav5load", {file}, dir, dir / "load.out", how).status;
    }

    script_run::Result hll(const std::string& keys, const std::vector<std::string>& args = {})
    {
        script_run::Options o;
        o.env = link_env();
        return script_run::run(kApps / "kav_hll", args, keys, dir, o);
    }


    // KAV_HLL started in the background, for a test that acts on the board
    // while it runs.
    pid_t start_hll(const std::string& keys)
    {
        script_run::Options o;
        o.env = link_env();
        return script_run::start(kApps / "kav_hll", {}, keys, dir, o);
    }

    script_run::Result finish(pid_t pid) { return script_run::finish(pid, dir); }

    void first_key_taken() { script_run::wait_for_screen(dir, "=== key "); }

    // Stops the background run between two claims of the port: the board's
    // lock is held until the run has stopped, so that it holds no claim
    // while stopped.
    void stop_between_claims(pid_t pid)
    {
        Board b;
        ASSERT_TRUE(open_board(b));
        vboard::lock_state_file(b.file);
        ::kill(pid, SIGSTOP);
        int status = 0;
        ::waitpid(pid, &status, WUNTRACED);
        vboard::unlock_state_file(b.file);
    }

    using Board = vboard_test::SavedBoard;
    bool open_board(Board& b) { return b.open(state); }
};

// A pass at speed 3 in the program's time: its halt and run (a pause of
// 10 ms), then three pauses of 10 ms, about 41 ms in all.
const std::string kPass = "wait 40000\n";

// One key a pass: each key arrives at the first look of a pass.
std::string one_pass_keys(int passes)
{
    std::string keys;
    for (int i = 0; i < passes; ++i)
        keys += kPass + "Space\n";
    return keys;
}

TEST_F(HllProcess, FollowsTheProgramThatKav5LoadStarted)
{
    // Loaded through a path longer than the record's old 19 characters; the
    // COFF file and its C source named in lower case, as a file system that
    // keeps case may hold them, while the record and the COFF file's own
    // file symbol name them in upper case.
    fs::create_directories(dir / "a_rather_long_folder");
    fs::rename(dir / "HLLDEMO.OUT", dir / "a_rather_long_folder" / "hlldemo.out");
    fs::rename(dir / "HLLDEMO.C", dir / "hlldemo.c");
    ASSERT_EQ(load("a_rather_long_folder/HLLDEMO.OUT"), 0) << read_file(dir / "load.out");
    ASSERT_NE(read_file(dir / "DASMFILE.FIL").find("A_RATHER_LONG_FOLDER/HLLDEMO.OUT"), std::string::npos);

    const int passes = static_cast<int>(vboard::kHllCycle.size()) + 2;
    const script_run::Result r =
        hll(one_pass_keys(passes) + kPass + "KP+\nwait 50000\nKP-\n" + kPass + "q\n");
    EXPECT_EQ(r.status, 0) << r.screen;
    ASSERT_EQ(r.frames.size(), static_cast<std::size_t>(passes + 4));

    // Every pass halts the program once: the PCs follow the model's cycle
    // from wherever the start-up's own halt left it.
    const std::string first = r.frames[0].rows.at(24);
    std::size_t at = vboard::kHllCycle.size();
    for (std::size_t k = 0; k < vboard::kHllCycle.size(); ++k)
        if (first.rfind(status_row(vboard::kHllCycle[k], "HLLDEMO.C", line_for(vboard::kHllCycle[k])), 0) == 0)
            at = k;
    ASSERT_LT(at, vboard::kHllCycle.size()) << first;
    const std::string source = read_file(dir / "hlldemo.c");
    for (int i = 0; i < passes; ++i) {
        SCOPED_TRACE("pass " + std::to_string(i + 1));
        const script_run::Frame& f = r.frames[static_cast<std::size_t>(i)];
        const uint32_t pc = vboard::kHllCycle[(at + static_cast<std::size_t>(i)) % vboard::kHllCycle.size()];
        const int line = line_for(pc);
        EXPECT_EQ(f.rows.at(24).rfind(status_row(pc, "HLLDEMO.C", line), 0), 0u) << f.rows.at(24);
        EXPECT_EQ(f.rows.at(23), std::string(24, '-'));
        // The whole 22-line source fits the window; the PC's line alone is
        // marked, on blue.
        for (int row = 0; row < 22; ++row) {
            const bool marked = row + 1 == line;
            EXPECT_EQ(f.rows.at(static_cast<std::size_t>(row)).rfind(">> ", 0) == 0, marked) << row;
            EXPECT_EQ(f.attr(row, 0) >> 4, marked ? 1 : 0) << row;
        }
    }
    EXPECT_TRUE(r.frames[static_cast<std::size_t>(passes)].shows("speed:3"));
    EXPECT_TRUE(r.frames[static_cast<std::size_t>(passes + 1)].shows("speed:4"));
    EXPECT_TRUE(r.frames[static_cast<std::size_t>(passes + 2)].shows("speed:3"));
    script_run::expect_screen_file(r, kScreens / "kav_hll_follow.screen");

    // Q leaves the program running under the kernel for the next program.
    Board b;
    ASSERT_TRUE(open_board(b));
    EXPECT_EQ(b.file.board->run, vboard::RunState::Running);
    EXPECT_EQ(vboard::attached_model(*b.file.board), vboard::ModelId::Hll);
}

TEST_F(HllProcess, RAfterAnotherLoadFollowsTheNewProgram)
{
    const coff_fixture::Bytes other = other_program();
    write_file(dir / "OTHER.OUT", std::string(other.begin(), other.end()));
    write_file(dir / "OTHER.C", kOtherSource);
    ASSERT_EQ(load("HLLDEMO.OUT"), 0) << read_file(dir / "load.out");

    // The R key waits long enough (some 2000 passes) for the test to stop
    // KAV_HLL between two claims of the port and let KAV5LOAD load the other
    // program.
    const pid_t pid =
        start_hll(kPass + "Space\nwait 80000000\nR\n" + kPass + "Space\n" + kPass + "Space\nq\n");
    first_key_taken();
    stop_between_claims(pid);
    const bool stopped_in_time = read_file(dir / "screen").find("=== key R") == std::string::npos;
    const int loaded = load("OTHER.OUT");
    ::kill(pid, SIGCONT);
    const script_run::Result r = finish(pid);
    ASSERT_TRUE(stopped_in_time) << "R came before the other program was loaded";
    ASSERT_EQ(loaded, 0) << read_file(dir / "load.out");
    EXPECT_EQ(r.status, 0) << r.screen;
    ASSERT_EQ(r.frames.size(), 6u) << r.screen;

    // Before R the first program's table cannot place the new PC; the pass
    // after R shows the new program at its start, its opening line marked.
    EXPECT_EQ(r.frames[1].rows.at(0), ">> No HLL cross reference found for current PC <<");
    EXPECT_EQ(r.frames[1].rows.at(24).rfind(status_row(kOtherStart, "No File", 0), 0), 0u) << r.frames[1].rows.at(24);
    const script_run::Frame& f = r.frames[2];
    EXPECT_EQ(f.rows.at(0), "   /* OTHER.C  loaded while KAV_HLL runs */");
    EXPECT_EQ(f.rows.at(1), "   /*" + std::string(74, '=')); // one row, cut to fit
    EXPECT_EQ(f.rows.at(2), "   int other(void)");
    EXPECT_EQ(f.rows.at(3), ">> {");
    EXPECT_EQ(f.attr(3, 0) >> 4, 1);
    EXPECT_EQ(f.rows.at(4), "       for (;;)");
    EXPECT_EQ(f.rows.at(5), "           ;");
    EXPECT_EQ(f.rows.at(6), "   }");
    EXPECT_EQ(f.rows.at(7), "");
    EXPECT_EQ(f.rows.at(24).rfind(status_row(kOtherStart, "OTHER.C", 4), 0), 0u) << f.rows.at(24);
    const auto window = [](const script_run::Frame& frame) {
        return std::vector<std::string>(frame.rows.begin(), frame.rows.begin() + 24);
    };
    EXPECT_EQ(window(r.frames[3]), window(f)) << "the line stays: no redraw";
    EXPECT_EQ(read_file(dir / "DASMFILE.FIL"), "OTHER.OUT   Last COFF file loaded into KAV5D\n");
}

TEST_F(HllProcess, FollowsBesideTheDebuggerThatRunsTheProgram)
{
    // KAV5D loads the program and runs it free, polling for its stop, while
    // KAV_HLL halts and resumes it pass by pass: each halt is answered and
    // the run sent again inside one claim of the port, so the debugger never
    // sees the program stop and ends its run only by its own key.
    script_run::Options o;
    o.env = link_env();
    const pid_t debugger = script_run::start(fs::path(KAV_BINARY_DIR) / "debugger" / "kav5d", {},
                                             "Esc\ntext LOAD HLLDEMO.OUT\nEnter\ntext RUNF\nEnter\n"
                                             "wait 5000000\nEsc\nwait 10000\ntext QUIT\nEnter\n",
                                             dir, o);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (bool running = false; !running && std::chrono::steady_clock::now() < give_up;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Board b;
        ASSERT_TRUE(open_board(b));
        running = vboard::attached_model(*b.file.board) == vboard::ModelId::Hll &&
                  vboard::peek(*b.file.board, vboard::kContextAddress + vboard::kCtxFreeRun) == 1;
    }
    // Its own folder for its key script and screen: the debugger's are in use.
    const fs::path follower = dir / "follower";
    fs::create_directories(follower);
    fs::copy_file(dir / "HLLDEMO.C", follower / "HLLDEMO.C");
    fs::copy_file(dir / "DASMFILE.FIL", follower / "DASMFILE.FIL");
    fs::copy_file(dir / "HLLDEMO.OUT", follower / "HLLDEMO.OUT");
    const script_run::Result r =
        script_run::run(kApps / "kav_hll", {}, one_pass_keys(4) + kPass + "q\n", follower, o);
    const script_run::Result d = script_run::finish(debugger, dir);
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_EQ(d.status, 0) << d.screen;
    ASSERT_EQ(r.frames.size(), 6u) << r.screen;

    // Consecutive PCs of the model's cycle, pass after pass.
    std::size_t at = vboard::kHllCycle.size();
    for (std::size_t k = 0; k < vboard::kHllCycle.size(); ++k)
        if (r.frames[0].rows.at(24).rfind(status_row(vboard::kHllCycle[k], "HLLDEMO.C", line_for(vboard::kHllCycle[k])), 0) == 0)
            at = k;
    ASSERT_LT(at, vboard::kHllCycle.size()) << r.frames[0].rows.at(24);
    for (std::size_t i = 0; i < 5; ++i) {
        const uint32_t pc = vboard::kHllCycle[(at + i) % vboard::kHllCycle.size()];
        EXPECT_EQ(r.frames[i].rows.at(24).rfind(status_row(pc, "HLLDEMO.C", line_for(pc)), 0), 0u)
            << r.frames[i].rows.at(24);
    }
    // The debugger's Esc made the next halt: its CPU window shows the PC
    // after KAV_HLL's last.
    char pc_text[32];
    std::snprintf(pc_text, sizeof pc_text, "PC   %08x", vboard::kHllCycle[(at + 5) % vboard::kHllCycle.size()]);
    bool shown = false;
    for (const script_run::Frame& f : d.frames)
        shown = shown || (f.header.find("key Q") != std::string::npos && f.shows(pc_text));
    EXPECT_TRUE(shown) << pc_text << "\n" << d.screen;
}

// Whether another program holds the board's lock now: the test's own try
// for it fails. A lock it gets is given back at once.
bool lock_held_elsewhere(const std::string& state)
{
    const int fd = ::open(state.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// The switches that say the host is no multitasking one leave the board's
// lock alone: while KAV_HLL follows the program, its exchanges with the
// board hold the lock, so that no other program's words come between.
TEST_F(HllProcess, TheBoardsLockHoldsWhateverTheSwitchesSay)
{
    ASSERT_EQ(load("HLLDEMO.OUT"), 0) << read_file(dir / "load.out");
    for (const char* word : {"NOMTASK", "MTASK=0", "WIN=0"}) {
        SCOPED_TRACE(word);
        script_run::Options o;
        o.env = link_env();
        // Q comes long after the test has ended the run.
        const pid_t pid =
            script_run::start(kApps / "kav_hll", {word}, kPass + "Space\nwait 1000000000\nq\n", dir, o);
        first_key_taken(); // past the start-up, whose opening of the board locks it too
        // Each pass holds the lock for its run word's 10 ms pause: a look
        // every millisecond finds it without keeping a processor busy.
        bool held = false;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!held && std::chrono::steady_clock::now() < give_up) {
            held = lock_held_elsewhere(state);
            if (!held)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(held) << "KAV_HLL never held the board's lock";
        ::kill(pid, SIGTERM); // it ends once the exchange under way is over
        EXPECT_EQ(finish(pid).status, 128 + SIGTERM);
    }
}

struct Failure {
    const char* what;
    std::function<void(HllProcess&)> setup;
    std::vector<std::string> rows; // the exit frame's first rows
};

TEST_F(HllProcess, EachFailureShowsItsMessageAndEndsNonZero)
{
    write_file(dir / "PROG.KAV", read_file(kFixtures / "PROG.KAV"));
    const std::vector<Failure> cases = {
        {"no record", [](HllProcess&) {}, {"No file is presently being debugged"}},
        {"a list file in the record", [](HllProcess& t) { ASSERT_EQ(t.load("PROG.KAV"), 0); },
         {"", " Cannot debug non-COFF files"}},
        {"the recorded file gone",
         [](HllProcess& t) {
             ASSERT_EQ(t.load("HLLDEMO.OUT"), 0);
             fs::rename(t.dir / "HLLDEMO.OUT", t.dir / "HLLDEMO.SAV");
         },
         {"HLLDEMO.out File not found"}},
        {"the source file gone",
         [](HllProcess& t) {
             fs::rename(t.dir / "HLLDEMO.SAV", t.dir / "HLLDEMO.OUT");
             ASSERT_EQ(t.load("HLLDEMO.OUT"), 0);
             fs::rename(t.dir / "HLLDEMO.C", t.dir / "HLLDEMO.BAK");
         },
         {"Abnormal application exit"}},
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.what);
        c.setup(*this);
        const script_run::Result r = hll("wait 10\nq\n");
        EXPECT_EQ(r.status, 1) << r.screen;
        ASSERT_FALSE(r.frames.empty());
        const script_run::Frame& exit = r.frames.back();
        ASSERT_TRUE(exit.is_exit()) << r.screen;
        for (std::size_t row = 0; row < c.rows.size(); ++row)
            EXPECT_EQ(exit.rows.at(row), c.rows[row]) << row;
        EXPECT_EQ(exit.rows.at(c.rows.size()), "");
    }
}

TEST_F(HllProcess, ALinkDroppedWhileFollowingFailsThePcRead)
{
    ASSERT_EQ(load("HLLDEMO.OUT"), 0) << read_file(dir / "load.out");
    const pid_t pid = start_hll(kPass + "Space\nwait 80000000\nq\n");
    first_key_taken();
    {
        // Between two claims of the port the link goes dead for good.
        Board b;
        ASSERT_TRUE(open_board(b));
        vboard::lock_state_file(b.file);
        b.file.board->faults.dead_after_words = static_cast<int64_t>(b.file.board->words_moved);
        vboard::unlock_state_file(b.file);
        const script_run::Result r = finish(pid);
        EXPECT_EQ(r.status, 1) << r.screen;
        ASSERT_EQ(r.frames.size(), 2u) << r.screen;
        ASSERT_TRUE(r.frames[1].is_exit());
        // The PC read's first word fails: its text follows the status row,
        // through standard output, and the console wraps it at column 80
        // and scrolls.
        const std::vector<std::string>& rows = r.frames[1].rows;
        std::size_t status = rows.size();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].rfind("PC:", 0) == 0)
                status = i;
        ASSERT_LT(status + 3, rows.size()) << r.screen;
        const std::string wrapped = rows[status] + std::string(80 - rows[status].size(), ' ') + rows[status + 1];
        const std::string message = "  speed:3Host I/O xmit error, 0xC4 OR'd with IE?";
        ASSERT_GE(wrapped.size(), message.size());
        EXPECT_EQ(wrapped.substr(wrapped.size() - message.size()), message);
        EXPECT_EQ(rows[status + 2], "getmem() has crashed!");
        EXPECT_EQ(rows[status + 3], "");
    }
}

TEST_F(HllProcess, AKeyDuringAFailingStartUpEndsWithStatusZero)
{
    // No board answers at LPT2; the key comes while the start-up tries again.
    const script_run::Result r = hll("wait 1500000\nSpace\n", {"LPT2"});
    EXPECT_EQ(r.status, 0) << r.screen;
    ASSERT_FALSE(r.frames.empty());
    EXPECT_TRUE(r.frames.back().shows("TESTING KRV550K5x KAV RESET AT PORT 0x278 (LPT2)")) << r.screen;
}

} // namespace

// The programs as processes, as a user meets them in a terminal and
// without one: Ctrl+C (a key like the others under the debugger; elsewhere
// the terminal's interrupt, which gives the terminal back and leaves the
// board whole), a stop from elsewhere and Ctrl+Z at a prompt continued
// from a shell, an ending signal while the DOS shell holds the terminal,
// the cursor after a box under the terminal types of tmux and screen, the
// highlights on a terminal without colours, a terminal made too small for
// the screen, a start-up failure shown once the screen is given back, the
// board's state file cut short during a run, and,
// without a terminal, the reason a program ends. The terminal cases run in
// tmux and are skipped where it is not installed.
#include "file_text.h"
#include "saved_board.h"
#include "script_run.h"
#include "tmux_pane.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test_files::read_file;
using test_files::write_file;

const fs::path kApps = fs::path(KAV_BINARY_DIR) / "KAV5APPS";
const fs::path kDebugger = fs::path(KAV_BINARY_DIR) / "debugger" / "kav5d";
const fs::path kAssembler = fs::path(KAV_BINARY_DIR) / "assembler" / "kav5a";
const fs::path kTarget = fs::path(KAV_BINARY_DIR) / "target";

constexpr const char* KEYS_ENDED = "end of input while waiting for a key\n";

struct Terminal : ::testing::Test {
    script_run::TempDir temp; // removed after the pane ends
    const fs::path dir = temp.path;
    tmux_pane::Pane pane{"kav_terminal"};

    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        fs::copy_file(kApps / "K5X.KAV", dir / "K5X.KAV");
    }

    std::string state() const { return (dir / "board.state").string(); }
    std::string link() const { return "KAV5_LINK=vboard KAV5_VBOARD_STATE=" + state() + " "; }

    // Runs the command line in the pane, in the test's folder.
    void start(const std::string& command) { pane.start("cd " + dir.string() + " && " + command); }

    std::string wait_for(const std::string& text) { return pane.wait_for(text); }
    void keys(const std::string& k) { pane.keys(k); }

    // Escape alone, not taken for Alt with the key that follows: that waits
    // until `gone`, what the Escape ends, has left the screen.
    void escape(const std::string& gone) { pane.escape_until_gone(gone); }

    // Waits up to five seconds for the board to be as asked.
    bool board_becomes(const std::function<bool(const vboard::Board&)>& wanted)
    {
        for (int i = 0; i < 250; ++i) {
            vboard_test::SavedBoard b;
            if (b.open(state()) && wanted(*b))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The debugger started with `variables` as a job of a login bash in the
    // pane, up to its screen; its process id.
    pid_t debugger_in_login_shell(const std::string& variables);

    bool cursor_becomes(bool visible)
    {
        for (int i = 0; i < 100; ++i) {
            if (pane.cursor_visible() == visible)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

bool running(const vboard::Board& b) { return b.run == vboard::RunState::Running; }

// Under the debugger Ctrl+C is a key: the command line drops it, and during
// a run it stops the program as any key does; the debugger goes on, also
// when Ctrl+C comes while it has given the terminal to another program.
TEST_F(Terminal, DebuggerTakesCtrlCAsAKey)
{
    if (!tmux_pane::Pane::available())
        GTEST_SKIP() << "tmux is not installed";
    write_file(dir / "FOREVER.ASM", "        .start  \"code\",0x809900\n        .sect   \"code\"\n        .entry\n"
                                    "loop    ADDI    1,R0\n        BR      loop\n        .end\n");
    const std::string assemble = "cd '" + dir.string() + "' && '" + kAssembler.string() + "' FOREVER > kav5a.out 2>&1";
    ASSERT_EQ(std::system(assemble.c_str()), 0) << read_file(dir / "kav5a.out");

    start(link() + kDebugger.string());
    wait_for("CMD> KRV550K5x KAV Ready");
    escape("KAV Ready");
    keys("-l LOAD");
    keys("C-c");
    keys("-l ' FOREVER'");
    wait_for("\u2551LOAD FOREVER");
    keys("Enter");
    wait_for("\u2551 LOAD FOREVER");
    keys("F5");
    ASSERT_TRUE(board_becomes(running));
    keys("C-c");
    EXPECT_TRUE(board_becomes([](const vboard::Board& b) { return !running(b); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string s = pane.screen();
    EXPECT_NE(s.find("DISASSEMBLY"), std::string::npos) << s;
    EXPECT_EQ(s.find("EXIT="), std::string::npos) << s;

    // Nor while the terminal is the shell's, after the assembler it ran.
    keys("-l 'KAV5A NOPE'");
    keys("Enter");
    wait_for("Hit Enter to return to KAV5D");
    keys("C-c");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    keys("Enter");
    wait_for("DISASSEMBLY");

    keys("-l QUIT");
    keys("Enter");
    s = wait_for("EXIT=0");
    EXPECT_NE(s.find("KRV550K5x KAV Debugger - goodbye"), std::string::npos) << s;
}

// The newest child of `parent`, -1 for none.
pid_t child_of(pid_t parent)
{
    const std::string child = tmux_pane::shell("pgrep -n -P " + std::to_string(parent));
    return child.empty() ? -1 : static_cast<pid_t>(std::atol(child.c_str()));
}

// The program that the pane's shell runs.
pid_t pane_program(const tmux_pane::Pane& pane)
{
    return child_of(static_cast<pid_t>(
        std::atol(tmux_pane::shell(pane.tmux("list-panes -t p -F '#{pane_pid}'")).c_str())));
}

pid_t Terminal::debugger_in_login_shell(const std::string& variables)
{
    start("PS1='kav> ' bash --norc --noprofile -i");
    wait_for("kav>");
    keys("-l '" + variables + link() + kDebugger.string() + "'");
    keys("Enter");
    wait_for("CMD> KRV550K5x KAV Ready");
    escape("KAV Ready");
    return child_of(pane_program(pane));
}

bool stopped(pid_t pid)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
}

// Waits up to `seconds` for `what`, looking every 20 ms.
bool until(const std::function<bool()>& what, int seconds = 30)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < give_up) {
        if (what())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// In the other programs Ctrl+C ends the program, with the terminal given
// back and the board whole: an interrupt that comes in the middle of an
// exchange with the board waits for the exchange's end. KAV_HLL reads the
// PC of the program it follows, halting it and letting it run again inside
// one guarded exchange; the board holds KAV_HLL right after the halt until
// the interrupt comes, and then it must leave neither the kernel halfway
// through a command nor that program halted.
TEST_F(Terminal, CtrlCEndsAToolWithTheTerminalBackAndTheBoardWhole)
{
    if (!tmux_pane::Pane::available())
        GTEST_SKIP() << "tmux is not installed";
    fs::copy_file(kApps / "HLLDEMO.OUT", dir / "HLLDEMO.OUT");
    fs::copy_file(kApps / "HLLDEMO.C", dir / "HLLDEMO.C");
    script_run::Detached how;
    how.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", state()}};
    ASSERT_EQ(script_run::run_detached(kApps / "kav5load", {"HLLDEMO.OUT"}, dir, dir / "load.out", how).status, 0)
        << read_file(dir / "load.out");

    start("trap true INT; " + link() + (kApps / "kav_hll").string()); // the shell outlives the interrupt
    wait_for("HLLDEMO.C  line:");
    vboard_test::SavedBoard b;
    ASSERT_TRUE(b.open(state())) << b.error;
    b->faults.hold_next_halt = true;
    // Watched on this mapping, read through volatile as another process
    // changes it: opening the file anew would wait for the lock that the
    // held program keeps, and clear the faults.
    const volatile vboard::Board& v = *b;
    ASSERT_TRUE(until([&] { return v.faults.holding.raw != 0 && v.run == vboard::RunState::Halted; }, 60));
    keys("C-c");

    const std::string s = wait_for("EXIT=130");
    EXPECT_EQ(s.find("HLLDEMO.C  line:"), std::string::npos) << s; // the shell's screen again
    EXPECT_EQ(b->run, vboard::RunState::Running);
    EXPECT_EQ(b->phase, vboard::KernelPhase::Command);
    EXPECT_EQ(b->rx_bytes, 0);
    EXPECT_EQ(b->tx_units, 0);
}

// Another program cuts the board's state file short while the debugger
// runs a program (truncate -s 0 during F5): the debugger ends with status
// 1, the terminal the shell's again, and says which file it lost; no bus
// error.
TEST_F(Terminal, AStateFileCutShortDuringARunEndsTheDebuggerWithAMessage)
{
    if (!tmux_pane::Pane::available())
        GTEST_SKIP() << "tmux is not installed";
    fs::copy_file(kApps / "SAMPLE.KAV", dir / "SAMPLE.KAV");
    // Wide enough for the message on one row.
    pane.start("cd " + dir.string() + " && " + link() + kDebugger.string(), 160, 25);
    wait_for("CMD> KRV550K5x KAV Ready");
    escape("KAV Ready");
    keys("-l 'LOAD SAMPLE'");
    keys("Enter");
    wait_for("\u2551 LOAD SAMPLE");
    keys("F5");
    ASSERT_TRUE(board_becomes(running));
    fs::resize_file(state(), 0);

    const std::string s = wait_for("EXIT=1");
    EXPECT_NE(
        s.find("Virtual board state file " + state() + ": cut short while this program used it\nEXIT=1"),
        std::string::npos)
        << s;
    EXPECT_EQ(s.find("DISASSEMBLY"), std::string::npos) << s; // the shell's screen again
}

// The process that `parent` started last, or -1.
// The debugger as a job of an interactive shell. Stopped from elsewhere
// (SIGSTOP, which it never sees), the shell writes its lines over the
// screen and keeps the terminal in its own modes; at `fg` the debugger
// takes back its modes and draws its screen whole, and a key acts at once.
// Stopped with Ctrl+Z while it waits for a key after another program, it
// writes its prompt again at `fg`.
TEST_F(Terminal, ContinuedAfterAnyStopTheDebuggerTakesItsTerminalBack)
{
    if (!tmux_pane::Pane::available())
        GTEST_SKIP() << "tmux is not installed";
    if (std::system("command -v bash >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "bash is not installed";
    const pid_t debugger = debugger_in_login_shell("");
    ASSERT_GT(debugger, 0);
    auto fg = [&] {
        wait_for("Stopped");
        keys("-l fg");
        keys("Enter");
    };

    ::kill(debugger, SIGSTOP);
    fg();
    std::string s;
    for (int i = 0; i < 100 && (s = pane.screen()).find("Stopped") != std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(s.find("Stopped"), std::string::npos) << s;
    EXPECT_NE(s.find("DISASSEMBLY"), std::string::npos) << s;
    keys("M-1"); // F1, which acts only in the program's modes
    wait_for(" COMMANDS ");
    escape(" COMMANDS ");

    keys("-l 'KAV5A NOPE'");
    keys("Enter");
    wait_for("Hit Enter to return to KAV5D");
    keys("C-z");
    fg();
    for (int i = 0; i < 100; ++i) {
        s = pane.screen();
        const std::size_t stop = s.rfind("Stopped");
        if (stop != std::string::npos && s.find("Hit Enter to return to KAV5D", stop) != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(s.find("Hit Enter to return to KAV5D", s.rfind("Stopped")), std::string::npos) << s;
    keys("Enter");
    wait_for("DISASSEMBLY");
    keys("-l QUIT");
    keys("Enter");
    wait_for("KAV Debugger - goodbye");
}

// Ended by a signal while the shell of DOS holds the terminal, the debugger
// leaves the cursor where that shell left it: what the debugger's own
// shell writes next stands on a line of its own, under the child's text.
TEST_F(Terminal, AnEndingSignalDuringDosLeavesTheCursorWhereTheChildLeftIt)
{
    if (!tmux_pane::Pane::available())
        GTEST_SKIP() << "tmux is not installed";
    write_file(dir / "child.sh", "#!/bin/sh\necho the first line of the child\necho its last line\nexec sleep 60\n");
    fs::permissions(dir / "child.sh", fs::perms::owner_all);
    start("COMSPEC=./child.sh " + link() + kDebugger.string());
    wait_for("CMD> KRV550K5x KAV Ready");
    escape("KAV Ready");
    keys("-l DOS");
    keys("Enter");
    wait_for("its last line");
    const pid_t debugger = pane_program(pane);
    ASSERT_GT(debugger, 0);
    ::kill(debugger, SIGTERM);
    const std::string s = wait_for("EXIT=143");
    const std::size_t child = s.find("Type EXIT when you want to return to KAV5D\nthe first line of the child\n"
                                     "its last line\n");
    ASSERT_NE(child, std::string::npos) << s;
    const std::size_t shell = s.find("EXIT=143", child);
    EXPECT_TRUE(shell != std::string::npos && s[shell - 1] == '\n') << s;
}

// The foreground process group of the terminal of process `pid`, as its
// stat file tells (the field after its terminal's number); -1 when unknown.
pid_t terminal_foreground(pid_t pid)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(paren + 1));
    std::string state;
    long parent = 0, group = 0, session = 0, tty = 0, foreground = -1;
    fields >> state >> parent >> group >> session >> tty >> foreground;
    return fields ? static_cast<pid_t>(foreground) : -1;
}

// The debugger a job of a login bash, DOS's bash at its prompt or running
// a job that reads (cat > f), and the debugger stopped from another
// terminal: by SIGTSTP, or by SIGSTOP and then a SIGCONT that finds it in
// the background. The child's job stops with the debugger, so that what is
// typed meanwhile reaches the login shell alone and the file holds what was
// typed to it; the debugger never takes the terminal from the login shell;
// one fg brings the job back with the DOS shell alive at its prompt, and
// after QUIT the login shell is still there. Only a SIGTSTP lets the
// debugger see which of the job's groups held the terminal, in which modes:
// after a stop it never saw, the DOS shell gets the terminal in the modes
// the login shell left, finds its job stopped at the terminal, and its own
// fg brings the job back.
TEST_F(Terminal, AStopFromElsewhereDuringDosTakesTheChildsJobWithIt)
{
    if (!tmux_pane::Pane::available())
        GTEST_SKIP() << "tmux is not installed";
    std::string bash = tmux_pane::shell("command -v bash");
    if (bash.empty())
        GTEST_SKIP() << "bash is not installed";
    bash.pop_back();
    struct Case {
        const char* name;
        bool stop_then_continue; // SIGSTOP, then SIGCONT once the login shell has the terminal
        bool reading;            // a job of the DOS shell reads the terminal meanwhile
    };
    const Case cases[] = {
        {"SIGTSTP, DOS at its prompt", false, false},
        {"SIGTSTP, a DOS job reading", false, true},
        {"SIGSTOP then SIGCONT, DOS at its prompt", true, false},
        {"SIGSTOP then SIGCONT, a DOS job reading", true, true},
    };
    write_file(dir / ".bashrc", "PS1='dos> '\n"); // the DOS shell's, its HOME the test's folder
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"f", "login.txt"})
            fs::remove(dir / name);
        const pid_t debugger = debugger_in_login_shell("HOME=" + dir.string() + " COMSPEC=" + bash + " ");
        ASSERT_GT(debugger, 0);
        const pid_t login = pane_program(pane);
        // The terminal is the debugger's only when the login shell gave it.
        bool given = true, taken = false;
        auto foreground = [&] {
            const pid_t group = terminal_foreground(login);
            taken = taken || (group == debugger && !given);
            return group;
        };

        keys("-l DOS");
        keys("Enter");
        wait_for("dos>");
        const pid_t child = child_of(debugger);
        ASSERT_GT(child, 0);
        ASSERT_TRUE(until([&] { return foreground() == child; })) << "the DOS shell did not get the terminal";
        pid_t reader = 0;
        if (c.reading) {
            keys("-l 'cat > f'");
            keys("Enter");
            ASSERT_TRUE(until([&] { return (reader = child_of(child)) > 0 && foreground() == reader; }));
            keys("-l line1");
            keys("Enter");
            ASSERT_TRUE(until([&] { return read_file(dir / "f") == "line1\n"; }));
        }

        // The terminal's modes as the job has them.
        std::string tty = tmux_pane::shell(pane.tmux("display -p -t p '#{pane_tty}'"));
        if (!tty.empty() && tty.back() == '\n')
            tty.pop_back();
        auto modes = [&] { return tmux_pane::shell("stty -g < " + tty); };
        const std::string job_modes = modes();
        given = false;
        if (c.stop_then_continue) {
            ::kill(debugger, SIGSTOP);
            ASSERT_TRUE(until([&] { return stopped(debugger) && foreground() == login; }))
                << "the login shell did not take the terminal";
            ::kill(debugger, SIGCONT);
        } else {
            ::kill(debugger, SIGTSTP);
        }
        auto job_stopped = [&] {
            return stopped(debugger) && stopped(child) && (!reader || stopped(reader));
        };
        EXPECT_TRUE(until([&] { return job_stopped() && foreground() == login; }))
            << "the job did not stop with the debugger, the login shell at the terminal\n"
            << pane.screen();
        keys("-l 'echo typed-at-login > login.txt'");
        keys("Enter");
        EXPECT_TRUE(until([&] { return read_file(dir / "login.txt") == "typed-at-login\n"; }))
            << "the login shell did not get the line\n"
            << pane.screen();
        EXPECT_TRUE(job_stopped()) << "the job ran on";
        EXPECT_EQ(foreground(), login);

        given = true;
        keys("-l fg");
        keys("Enter");
        if (c.reading && c.stop_then_continue) {
            EXPECT_TRUE(until([&] { return foreground() == child && stopped(reader); }))
                << "the DOS shell did not find its job stopped\n"
                << pane.screen();
            keys("-l fg");
            keys("Enter");
        }
        const pid_t holder = reader ? reader : child;
        EXPECT_TRUE(until([&] { return foreground() == holder && !stopped(holder) && !stopped(debugger); }))
            << "fg did not bring the job back\n"
            << pane.screen();
        if (!c.stop_then_continue) {
            EXPECT_EQ(modes(), job_modes) << "the job got the terminal back in other modes";
        }
        if (c.reading) {
            keys("-l line2");
            keys("Enter");
            keys("C-d");
            EXPECT_TRUE(until([&] { return foreground() == child; }));
        }
        EXPECT_EQ(read_file(dir / "f"), c.reading ? "line1\nline2\n" : "");
        keys("-l 'echo alive-$((6*7))'");
        keys("Enter");
        wait_for("alive-42");
        keys("-l exit");
        keys("Enter");
        wait_for("DISASSEMBLY");
        keys("-l QUIT");
        keys("Enter");
        wait_for("KAV Debugger - goodbye");
        keys("-l 'echo login-$((6*7))'");
        keys("Enter");
        wait_for("login-42");
        EXPECT_FALSE(taken) << "the debugger took the terminal from the login shell";
        if (HasFailure())
            break;
    }
}

// Ended by a signal while it waits for Enter after EDIT's editor, or once
// the editor has returned and its screen is back, the debugger leaves the
// prompt's line as it was: the login shell's "Terminated" stands on a line
// of its own.
TEST_F(Terminal, TerminatedStandsOnALineOfItsOwnAfterEdit)
{
    if (!tmux_pane::Pane::available())
        GTEST_SKIP() << "tmux is not installed";
    if (std::system("command -v bash >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "bash is not installed";
    for (bool returned : {false, true}) {
        SCOPED_TRACE(returned ? "after the editor returned" : "at the prompt");
        const pid_t debugger = debugger_in_login_shell("VISUAL=true ");
        ASSERT_GT(debugger, 0);
        keys("-l 'EDIT t.txt'");
        keys("Enter");
        wait_for("Hit Enter to return to KAV5D");
        if (returned) {
            keys("Enter");
            wait_for("DISASSEMBLY");
        }
        ::kill(debugger, SIGTERM);
        const std::string s = wait_for("Terminated");
        EXPECT_NE(s.find("\nHit Enter to return to KAV5D\nTerminated\n"), std::string::npos) << s;
    }
}

// A debugger that no shell with job control started (here sh -c, in the
// group of its session's leader) is never stopped with a child that
// stops: nobody would continue it. The child goes on at once.
TEST_F(Terminal, AChildThatStopsGoesOnWhereNoShellCouldContinueTheDebugger)
{
    if (!tmux_pane::Pane::available())
        GTEST_SKIP() << "tmux is not installed";
    write_file(dir / "stopper.sh", "#!/bin/sh\nkill -TSTP $$\necho after the stop\n");
    fs::permissions(dir / "stopper.sh", fs::perms::owner_all);
    start("VISUAL=./stopper.sh " + link() + kDebugger.string() + "; echo EXIT=$?");
    wait_for("CMD> KRV550K5x KAV Ready");
    escape("KAV Ready");
    keys("-l 'EDIT t.txt'");
    keys("Enter");
    const std::string s = wait_for("Hit Enter to return to KAV5D");
    EXPECT_NE(s.find("after the stop"), std::string::npos) << s;
    keys("Enter");
    wait_for("DISASSEMBLY");
    keys("-l QUIT");
    keys("Enter");
    wait_for("EXIT=0");
}

// After a box the cursor comes back, also where the terminal's
// very-visible capability alone does not show it.
TEST_F(Terminal, CursorComesBackAfterABox)
{
    if (!tmux_pane::Pane::available())
        GTEST_SKIP() << "tmux is not installed";
    for (const char* term : {"tmux-256color", "screen-256color"}) {
        SCOPED_TRACE(term);
        start(std::string("TERM=") + term + " " + link() + kDebugger.string());
        wait_for("CMD> KRV550K5x KAV Ready");
        escape("KAV Ready");
        EXPECT_TRUE(cursor_becomes(true));
        keys("F1");
        wait_for(" COMMANDS ");
        EXPECT_TRUE(cursor_becomes(false));
        escape(" COMMANDS ");
        EXPECT_TRUE(cursor_becomes(true));
        keys("Insert"); // the normal shape of insert mode
        keys("-l x");
        wait_for("\u2551x");
        EXPECT_TRUE(cursor_becomes(true));
        keys("BSpace");
        keys("-l QUIT");
        keys("Enter");
        wait_for("EXIT=0");
    }
}

// On a terminal without colours (a vt100 has bold, underline and reverse
// video) every highlight keeps an attribute: a coloured background is
// reverse video, a bright foreground bold, and red is also underlined, so
// that a breakpoint row is told from the program counter's.
TEST_F(Terminal, WithoutColoursEveryHighlightKeepsAnAttribute)
{
    if (!tmux_pane::Pane::available())
        GTEST_SKIP() << "tmux is not installed";
    fs::copy_file(kTarget / "SAMPLE.KAV", dir / "SAMPLE.KAV");
    start("TERM=vt100 " + link() + kDebugger.string());
    wait_for("CMD> KRV550K5x KAV Ready");
    escape("KAV Ready");
    for (const char* line : {"LOAD SAMPLE", "SB 0x809a02", "STEP"}) {
        keys(std::string("-l '") + line + "'");
        keys("Enter");
    }
    wait_for("PC   00809a01");

    struct Look {
        const char* what;
        const char* text;
        bool bold, underline, reverse;
    };
    auto expect_looks = [&](const std::vector<Look>& looks) {
        const std::string capture = pane.screen(true);
        const auto rows = tmux_pane::styled_rows(capture);
        for (const Look& l : looks) {
            SCOPED_TRACE(l.what);
            const tmux_pane::StyledRow cells = tmux_pane::styled_text(rows, l.text);
            ASSERT_FALSE(cells.empty()) << "\"" << l.text << "\" is not on the screen:\n" << pane.screen();
            for (const tmux_pane::StyledCell& c : cells)
                if (c.bold != l.bold || c.underline != l.underline || c.reverse != l.reverse) {
                    ADD_FAILURE() << "\"" << c.text << "\" of \"" << l.text << "\" is"
                                  << (c.bold ? "" : " not") << " bold," << (c.underline ? "" : " not")
                                  << " underlined," << (c.reverse ? "" : " not") << " reversed:\n"
                                  << capture;
                    break;
                }
        }
    };
    expect_looks({
        {"the program counter's row", "round    LDI @table,AR0", true, false, true},
        {"a breakpoint row", "LDI 0,R0", true, true, true},
        {"a plain row", "LDI 1,R1", false, false, false},
        {"a register that changed", "00809a01", true, false, false},
        {"a register that did not", "00809eff", false, false, false},
        {"the active window's frame", " COMMAND ", true, false, false},
        {"an inactive window's frame", "EMORY", false, false, false},
        {"the status line", "CMD>", true, false, true},
        {"a key of the key bar", "F10", true, false, false},
        {"the key bar's words", "FStep", false, false, false},
    });

    keys("-l frobnicate");
    keys("Enter");
    wait_for("Bad expression");
    expect_looks({{"an error", "Bad expression", true, true, true}});

    escape("Bad expression");
    keys("-l HELP");
    keys("Enter");
    wait_for(" COMMANDS ");
    expect_looks({
        {"a box's text", "KAV5D, the debugger", true, false, true},
        {"a box's frame", "\u2550 COMMANDS \u2550", true, false, true},
    });
    escape(" COMMANDS ");
    keys("-l QUIT");
    keys("Enter");
    wait_for("EXIT=0");
}

// The screen's text on one line, its rows joined by a blank, so that a
// sentence wrapped over rows reads whole.
std::string joined(const std::string& screen)
{
    std::string out;
    for (char c : screen) {
        if (c == '\n')
            c = ' ';
        if (c != ' ' || (!out.empty() && out.back() != ' '))
            out += c;
    }
    return out;
}

// A terminal made smaller than the screen shows what the program needs
// instead of a part of the screen, and the keys typed meanwhile wait;
// large enough again, it shows the whole screen and the keys arrive. So
// while the debugger waits for a command, with a box open, while a program
// runs (down to a terminal too small for the sentence itself) and in the
// tall layout, whose screen needs its 50 rows; a tool that fills only 25
// of its 50 needs 25.
TEST_F(Terminal, ATerminalTooSmallSaysWhatTheProgramNeeds)
{
    if (!tmux_pane::Pane::available())
        GTEST_SKIP() << "tmux is not installed";
    fs::copy_file(kTarget / "SAMPLE.KAV", dir / "SAMPLE.KAV");
    const std::string needs_25 = "This program needs a terminal of at least 80 columns and 25 rows; ";
    auto shrink = [&](int cols, int rows, const std::string& says) {
        pane.resize(cols, rows);
        std::string s;
        for (int i = 0; i < 200 && joined(s = pane.screen()).find(says) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_NE(joined(s).find(says), std::string::npos) << s;
        EXPECT_EQ(s.find("DISASSEMBLY"), std::string::npos) << s;
    };
    start(link() + kDebugger.string());
    wait_for("CMD> KRV550K5x KAV Ready");
    escape("KAV Ready");

    shrink(60, 20, needs_25 + "this one has 60 columns and 20 rows.");
    keys("-l x");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(pane.screen().find("\u2551x"), std::string::npos) << pane.screen(); // not typed blind
    pane.resize(80, 25);
    // The screen comes back top to bottom: the key bar, its last row, once
    // there, the whole of it is.
    wait_for("F10FStep");
    std::string s = wait_for("\u2551x");
    EXPECT_NE(s.find("DISASSEMBLY"), std::string::npos) << s;
    keys("BSpace");

    keys("F1");
    wait_for(" COMMANDS ");
    shrink(79, 25, needs_25 + "this one has 79 columns and 25 rows.");
    pane.resize(80, 25);
    s = wait_for(" COMMANDS ");
    EXPECT_NE(s.find("DISASSEMBLY"), std::string::npos) << s;
    escape(" COMMANDS ");

    keys("-l 'LOAD SAMPLE'");
    keys("Enter");
    keys("F5");
    wait_for("CPU Running");
    shrink(80, 24, needs_25 + "this one has 80 columns and 24 rows.");
    shrink(12, 3, "This program needs a");
    pane.resize(80, 25);
    s = wait_for("CPU Running");
    EXPECT_NE(s.find("DISASSEMBLY"), std::string::npos) << s;
    escape("CPU Running"); // stops the run
    keys("-l QUIT");
    keys("Enter");
    wait_for("EXIT=0");

    pane.start("cd " + dir.string() + " && " + link() + kDebugger.string(), 100, 50);
    wait_for("CMD> KRV550K5x KAV Ready");
    escape("KAV Ready");
    shrink(
        100, 40,
        "This program needs a terminal of at least 80 columns and 50 rows; this one has 100 columns and 40 rows.");
    pane.resize(100, 50);
    s = wait_for("F10FStep");
    EXPECT_NE(s.find("DISASSEMBLY"), std::string::npos) << s;
    keys("-l QUIT");
    keys("Enter");
    wait_for("EXIT=0");

    // A tool started in a tall terminal fills only the top of its screen:
    // a shorter terminal that still shows all of it is not too small.
    fs::copy_file(kApps / "KAVDTMF.KAV", dir / "KAVDTMF.KAV");
    pane.start("cd " + dir.string() + " && " + link() + (kApps / "kav_dtmf").string(), 100, 50);
    wait_for("xmit=dac");
    pane.resize(80, 25);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    s = wait_for("xmit=dac");
    EXPECT_EQ(s.find("This program needs"), std::string::npos) << s;
    shrink(80, 24, needs_25 + "this one has 80 columns and 24 rows.");
}

// A link that cannot be opened ends the program before it shows anything
// of its own; the reason must be on the screen once the terminal is the
// shell's again.
TEST_F(Terminal, StartUpFailureIsShownAfterTheScreen)
{
    if (!tmux_pane::Pane::available())
        GTEST_SKIP() << "tmux is not installed";
    for (const fs::path& program : {kDebugger, kApps / "kav_dtmf", kApps / "kav_hll"}) {
        SCOPED_TRACE(program.filename().string());
        start("KAV5_LINK=ppdev:/dev/nonexist " + program.string());
        const std::string s = wait_for("EXIT=1");
        EXPECT_NE(s.find("/dev/nonexist"), std::string::npos) << s;
    }
    // A state file that the virtual board refuses, likewise.
    write_file(dir / "notes.txt", "the user's notes\n");
    start("KAV5_LINK=vboard KAV5_VBOARD_STATE=notes.txt " + kDebugger.string());
    const std::string s = wait_for("EXIT=1");
    EXPECT_NE(s.find("Virtual board state file notes.txt: not a board state file"), std::string::npos) << s;
    EXPECT_EQ(read_file(dir / "notes.txt"), "the user's notes\n");
}

// ---- Without a terminal ------------------------------------------------------------

// Standard input no terminal and at its end: a program that would wait for
// a key says that none can come, on a line of its own at the end of its
// plain output, and ends with status 1 — in its main loop and in the link
// start-up's retries alike.
TEST(WithoutATerminal, EveryInteractiveProgramSaysWhyItEnds)
{
    struct Case {
        const char* program;
        std::vector<const char*> files; // beside the kernel, from the build
        bool kernel;                    // false: the program alone, away from its kernel
    };
    const Case cases[] = {
        {"kav_dtmf", {"KAVDTMF.KAV"}, true},
        {"kav_sg", {"KAVSG.KAV", "SINE_SG.KAV"}, true},
        {"kav_pwm", {"KAVPWM.KAV"}, true},
        {"kav_wav", {"KAVWAV.KAV"}, true},
        {"eeburn", {}, true},
        {"kav_osc", {"KAVOSC.KAV"}, true},
        {"signal", {"FFT1024.KAV"}, true},
        {"spec_512", {"SPEC512.KAV"}, true},
        {"kav_dtmf", {}, false},
        {"kav_hll", {}, false},
        {"eeburn", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + (c.kernel ? "" : " without its kernel"));
        script_run::TempDir temp;
        const fs::path& dir = temp.path;
        fs::path program = kApps / c.program;
        if (c.kernel) {
            fs::copy_file(kApps / "K5X.KAV", dir / "K5X.KAV");
            for (const char* f : c.files)
                fs::copy_file(kApps / f, dir / f);
        } else {
            fs::create_directory(dir / "bin");
            fs::copy_file(program, dir / "bin" / c.program);
            program = dir / "bin" / c.program;
        }
        script_run::Detached how;
        how.env = {{"KAV5_LINK", "vboard"},
                   {"KAV5_VBOARD_STATE", (dir / "board.state").string()},
                   {"KAV5_GRAPHICS", "headless:" + dir.string()}};
        how.errors_too = true;
        how.timeout_seconds = 60;
        const script_run::Outcome r = script_run::run_detached(program, {}, dir, dir / "out", how);
        EXPECT_EQ(r.status, 1) << r.out;
        const std::size_t at = r.out.find(KEYS_ENDED);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_TRUE(at == 0 || r.out[at - 1] == '\n') << r.out;           // a line of its own
        EXPECT_EQ(r.out.rfind(KEYS_ENDED), at) << r.out;                    // said once
        EXPECT_EQ(r.out.find_first_not_of("\r\n", at + std::string(KEYS_ENDED).size()), std::string::npos)
            << r.out; // the last thing said
    }
}

// Without a terminal a tool writes its panel as plain lines once at its
// start, whatever keys are typed ahead (KAV_SG's start takes two of them),
// and once after each key it acts on; the line ends of its input are no
// keys.
TEST(WithoutATerminal, AToolWritesItsPanelOnceAtItsStartAndOnceAfterEachKey)
{
    struct Case {
        const char* program;
        std::vector<const char*> files;
        const char* input;
        int status;
        const char* panel_row; // a row the panel has once
        std::size_t panels;
    };
    const Case cases[] = {
        {"kav_pwm", {"KAVPWM.KAV"}, "", 1, "T0 prd", 1},
        {"kav_pwm", {"KAVPWM.KAV"}, "q\n", 0, "T0 prd", 1},
        {"kav_sg", {"KAVSG.KAV", "SINE_SG.KAV"}, "", 1, "TIM0", 1},
        {"kav_sg", {"KAVSG.KAV", "SINE_SG.KAV"}, "1\n2\n3\n", 1, "TIM0", 2},
        {"kav_dtmf", {"KAVDTMF.KAV"}, "", 1, "TIM0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " reading " + ::testing::PrintToString(std::string(c.input)));
        script_run::TempDir temp;
        const fs::path& dir = temp.path;
        fs::copy_file(kApps / "K5X.KAV", dir / "K5X.KAV");
        for (const char* f : c.files)
            fs::copy_file(kApps / f, dir / f);
        write_file(dir / "typed", c.input);
        script_run::Detached how;
        how.in = dir / "typed";
        how.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", (dir / "board.state").string()}};
        how.timeout_seconds = 60;
        const script_run::Outcome r = script_run::run_detached(kApps / c.program, {}, dir, dir / "out", how);
        EXPECT_EQ(r.status, c.status) << r.out;
        std::size_t panels = 0;
        for (std::size_t at = r.out.find(c.panel_row); at != std::string::npos;
             at = r.out.find(c.panel_row, at + 1))
            ++panels;
        EXPECT_EQ(panels, c.panels) << r.out;
    }
}

} // namespace

// The virtual board's time between programs, as a user meets it: a program
// that kav5load or kav5d leaves running on the board runs on while no
// program holds the board, and the debugger started after it shows how far
// it got. Each program runs as its own process on a state file of the
// test's own; the debugger runs under a key script, where the time between
// programs counts as the whole second that the board runs on at most.
#include "file_text.h"
#include "script_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kAssembler = fs::path(KAV_BINARY_DIR) / "assembler" / "kav5a";
const fs::path kLoader = fs::path(KAV_BINARY_DIR) / "KAV5APPS" / "kav5load";
const fs::path kDebugger = fs::path(KAV_BINARY_DIR) / "debugger" / "kav5d";

// Counts R1 down from `count`, then stores 0x1234 at 0x809B80 and loops at
// `stop` (0x809A06). A round of the count takes 5 cycles: a million rounds
// are a fifth of a second of board time, ten million two seconds.
std::string program(const std::string& count)
{
    return "        .start  \"code\",0x809a00\n"
           "        .start  \"data\",0x809b80\n"
           "        .sect   \"data\"\n"
           "result  .word   0\n"
           "count   .word   " +
           count +
           "\n"
           "        .sect   \"code\"\n"
           "        .entry\n"
           "start   LDI     0x80,DP\n"
           "        LDI     @count,R1\n"
           "work    SUBI    1,R1\n"
           "        BNZ     work\n"
           "        LDI     0x1234,R0\n"
           "        STI     R0,@result\n"
           "stop    BR      stop\n";
}

// The debugger's keys: past the banner, the memory at the result shown, out.
const std::string kLook = "Esc\ntext MEM 0x809B80\nEnter\ntext QUIT\nEnter\n";

struct BoardTimeProcess : ::testing::Test {
    script_run::TempDir temp;
    const fs::path dir = temp.path;

    std::vector<std::pair<std::string, std::string>> board_env() const
    {
        return {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", (dir / "board.state").string()}};
    }

    void assemble(const std::string& name, const std::string& count)
    {
        test_files::write_file(dir / (name + ".ASM"), program(count));
        script_run::Detached how;
        ASSERT_EQ(script_run::run_detached(kAssembler, {name}, dir, dir / "kav5a.out", how).status, 0);
    }

    script_run::Outcome kav5load(const std::vector<std::string>& args)
    {
        script_run::Detached how;
        how.env = board_env();
        return script_run::run_detached(kLoader, args, dir, dir / "kav5load.out", how);
    }

    script_run::Result kav5d(const std::string& keys)
    {
        script_run::Options o;
        o.env = board_env();
        return script_run::run(kDebugger, {}, keys, dir, o);
    }

    // The screen the debugger showed with the memory at the result: the
    // one the QUIT's first key came to.
    script_run::Frame looked()
    {
        const script_run::Result r = kav5d(kLook);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const script_run::Frame& f : r.frames)
            if (f.header.rfind("=== key Q ", 0) == 0)
                return f;
        ADD_FAILURE() << "no frame of the key Q";
        return {};
    }
};

// The first words of the memory window's first row, and the PC's cell.
const char* const kStored = "809b80   00001234";
const char* const kNotStored = "809b80   00000000";
const char* const kPcAtStop = "PC   00809a06";

// kav5load's LOAD and BOOT and the debugger's End each leave the program
// running; the next program finds it as far on as the board's time took
// it: its work done, the result stored and the PC in its last loop.
TEST_F(BoardTimeProcess, AProgramLeftRunningHasRunOnWhenTheNextStarts)
{
    struct Case {
        const char* what;
        std::vector<std::string> loader; // kav5load's arguments; none: the debugger's End
        bool shows_pc;                   // a boot leaves no kernel: the debugger boots a fresh one
    };
    const std::vector<Case> cases = {
        {"kav5load M.kav", {"M.kav"}, true},
        {"kav5load M BOOT", {"M", "BOOT"}, false},
        {"kav5d's End while it runs", {}, true},
    };
    assemble("M", "1000000");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "board.state");
        if (c.loader.empty()) {
            const script_run::Result r = kav5d("Esc\ntext LOAD M\nEnter\nF5\nEnd\n");
            ASSERT_EQ(r.status, 0) << r.err;
            ASSERT_TRUE(r.frames.back().shows("KAV5D exited normaly with application running"));
        } else {
            const script_run::Outcome o = kav5load(c.loader);
            ASSERT_NE(o.out.find("WITH NO ERROR"), std::string::npos) << o.out;
        }
        const script_run::Frame f = looked();
        EXPECT_TRUE(f.shows(kStored)) << f.text();
        if (c.shows_pc) {
            EXPECT_TRUE(f.shows(kPcAtStop)) << f.text();
        }
    }
}

// A program that needs more than the second the board runs on is where
// that second leaves it: still counting, nothing stored; and under a key
// script the same on every run, whatever the wall clock did.
TEST_F(BoardTimeProcess, TheBoundHoldsTheSameOnEveryScriptedRun)
{
    assemble("M", "10000000");
    std::vector<std::string> screens;
    for (int run = 0; run < 2; ++run) {
        fs::remove(dir / "board.state");
        ASSERT_NE(kav5load({"M.kav"}).out.find("LOADED WITH NO ERROR"), std::string::npos);
        const script_run::Frame f = looked();
        EXPECT_TRUE(f.shows(kNotStored)) << f.text();
        EXPECT_TRUE(f.shows("PC   00809a02") || f.shows("PC   00809a03")) << f.text(); // in the count
        EXPECT_FALSE(f.shows("F1 0000000000")) << f.text();                            // counted some
        screens.push_back(f.text());
    }
    EXPECT_EQ(screens[0], screens[1]);
}

} // namespace

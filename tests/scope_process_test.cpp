// The scope programs as processes on the virtual board, their console
// detached onto files or scripted, their graphics headless: exit statuses,
// the LED prompt, the PNG frames written as keys are taken against reviewed
// ones (KAV5_UPDATE_SCREENS=1 writes them instead), and the board the
// program leaves running.
#include "png_frame.h"
#include "vboard/models.h"
#include "vboard/residency.h"
#include "file_text.h"
#include "saved_board.h"
#include "script_run.h"
#include "tmux_pane.h"
#include "xvfb.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test_files::read_file;
using test_files::write_file;

const fs::path kApps = fs::path(KAV_BINARY_DIR) / "KAV5APPS";

using script_run::Outcome;

struct ScopeProcess : ::testing::Test {
    fs::path dir;
    test_files::TempFolder folder;
    std::string state;

    void SetUp() override
    {
        ASSERT_TRUE(folder.make("scope_process_test_"));
        dir = folder.path;
        state = (dir / "board.state").string();
        fs::create_directories(dir / "frames");
    }

    void TearDown() override { folder.remove(); }

    void stand_in(const char* name) { fs::copy_file(kApps / name, dir / name); }

    // Runs a program in the test's folder with the given keyboard input.
    Outcome run(const std::string& program, const std::string& keys, bool scripted = false)
    {
        write_file(dir / "keys", keys);
        std::string error;
        EXPECT_TRUE(vboard_test::unpaced_board(state, &error)) << error;
        script_run::Detached how;
        how.in = dir / "keys";
        how.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", state}};
        if (scripted) {
            how.env.insert(how.env.end(), {{"KAV5_CONSOLE", "script"},
                                           {"KAV5_KEYS", "keys"},
                                           {"KAV5_SCREEN", "screen.txt"},
                                           {"KAV5_FRAMES", (dir / "frames").string()}});
            how.unset = {"KAV5_GRAPHICS"};
        } else {
            how.env.emplace_back("KAV5_GRAPHICS", "headless:" + (dir / "frames").string());
            how.unset = {"KAV5_CONSOLE"};
        }
        return script_run::run_detached(kApps / program, {}, dir, dir / "out", how);
    }

    using Board = vboard_test::SavedBoard;
    bool open_board(Board& b) { return b.open(state); }

    fs::path frame(int n) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", n);
        return dir / "frames" / name;
    }
};

const fs::path kExpected = fs::path(KAV_SOURCE_DIR) / "tests/fixtures/scope";

// The keys of a script: the first after the start-up and some frames, each
// other after some frames more (a frame cycle of KAV_OSC takes 7.7 ms of the
// program's time, one of SPEC_256 3.5 ms).
std::string script_of(const std::vector<std::string>& keys, long first_wait, long key_wait)
{
    std::string s = "wait " + std::to_string(first_wait) + "\n";
    for (const std::string& k : keys)
        s += k + "\nwait " + std::to_string(key_wait) + "\n";
    return s;
}

TEST_F(ScopeProcess, QLeavesTheKernelAndTheTargetRunningForTheNextProgram)
{
    stand_in("KAVTEST.KAV");
    const Outcome test = run("kav_test", "\rq");
    EXPECT_EQ(test.status, 0) << test.out;
    EXPECT_NE(test.out.find("Verify that the LED is alternating colors from RED-YELLOW-GREEN\n\n"
                            "When finished hit the ENTER key\n\nThis will cause the LED to stop "
                            "changing color\nand a sawtooth ramp signal should appear on the screen\n"
                            "The signal ringing is normal"),
              std::string::npos)
        << test.out;
    EXPECT_TRUE(fs::exists(dir / "frames" / "frame-000001.png"));
    {
        Board b;
        ASSERT_TRUE(open_board(b));
        EXPECT_TRUE(b.file.board->kernel_running);
        EXPECT_EQ(vboard::attached_model(*b.file.board), vboard::ModelId::KavTest);
        EXPECT_NE(vboard::peek(*b.file.board, 0x809800), 0u); // the model runs: 2 or 1
    }

    stand_in("KAVOSC.KAV");
    const Outcome osc = run("kav_osc", "q");
    EXPECT_EQ(osc.status, 0) << osc.out;
    Board b;
    ASSERT_TRUE(open_board(b));
    EXPECT_TRUE(b.file.board->kernel_running);
    EXPECT_EQ(vboard::attached_model(*b.file.board), vboard::ModelId::KavOsc);
}

// Whether the state file's header names the process as the board's holder:
// the program that ended did so inside an exchange, as the next program
// to take the board sees it.
bool named_holder(const std::string& state, pid_t pid)
{
    const std::string header = read_file(state).substr(0, 64);
    const int32_t id = pid;
    for (std::size_t at = 0; at + sizeof id <= header.size(); at += sizeof id)
        if (std::memcmp(header.data() + at, &id, sizeof id) == 0)
            return true;
    return false;
}

// Q, and input that ends while nobody could press Q, come while the
// frame's strobe holds the board: the program lets it go on its way out,
// and the next program finds no exchange cut off.
TEST_F(ScopeProcess, TheBoardIsLetGoAtTheEnd)
{
    struct Case {
        const char* program;
        const char* standin;
        const char* keys;
        int status;
    };
    const Case cases[] = {
        {"kav_test", "KAVTEST.KAV", "\rq", 0},
        {"kav_osc", "KAVOSC.KAV", "q", 0},
        {"spec_256", "SPEC256.KAV", "q", 0},
        {"kav_osc", "KAVOSC.KAV", "", 1},
        {"spec_256", "SPEC256.KAV", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + (*c.keys ? " Q" : " input ended"));
        if (!fs::exists(dir / c.standin))
            stand_in(c.standin);
        const Outcome r = run(c.program, c.keys);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_FALSE(named_holder(state, r.pid));
    }
}

TEST_F(ScopeProcess, AScriptedRowOfKeysGivesTheReviewedScreenAndBlock)
{
    stand_in("KAVOSC.KAV");
    const std::string keys =
        script_of({"1", "2", "3", "4", "5", "6", "F1", "PgUp", "T", "E", "Home", "q"}, 530000, 160000);
    const Outcome osc = run("kav_osc", keys, true);
    EXPECT_EQ(osc.status, 0) << osc.out;
    // The screen Q arrived on: the trace (loopback off: the input near 0)
    // and the status texts, the panel showing every setting the keys changed.
    png_frame::expect_frame(frame(12), kExpected / "kav_osc_script_q.png");
    Board b;
    ASSERT_TRUE(open_board(b));
    const vboard::Board& board = *b.file.board;
    EXPECT_EQ(vboard::peek(board, 0x809904), 0xF7u);
    EXPECT_EQ(vboard::peek(board, 0x809902), uint32_t(11 << 9 | 10 << 2));
    EXPECT_EQ(vboard::peek(board, 0x809903), 0x1C3Au);
    EXPECT_EQ(vboard::peek(board, 0x809905), 1u);
    EXPECT_EQ(vboard::peek(board, 0x808028), 1u);
}

TEST_F(ScopeProcess, FramesShowTheTraceTheKeysArrivedOn)
{
    // Each program's trace as its keys arrived, and the frame written as Q
    // closes the graphics the same picture: the program erases the trace
    // before it reads a key, and Q closes at once.
    struct Case {
        const char* program;
        const char* standin;
        std::vector<std::string> keys;
        long first_wait, key_wait; // for script_of
        int q_frame;               // the frame of Q
        const char* expected;
    };
    std::vector<std::string> right_48(48, "Right");
    right_48.emplace_back("q");
    const Case cases[] = {
        // The LED prompt's Enter is a text-mode key: no frame.
        {"kav_test", "KAVTEST.KAV", {"Enter", "Home", "q"}, 200000, 160000, 2, "kav_test_trace.png"},
        // 8601.6 uS delay: samples 384-511, then the zeros past the frame
        // along the zero line.
        {"kav_osc", "KAVOSC.KAV", right_48, 530000, 160000, 49, "kav_osc_past_frame.png"},
        {"spec_256", "SPEC256.KAV", {"Home", "q"}, 322000, 72000, 2, "spec_256_trace.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        fs::remove_all(dir / "frames");
        fs::create_directories(dir / "frames");
        fs::remove(state);
        if (!fs::exists(dir / c.standin))
            stand_in(c.standin);
        const Outcome r = run(c.program, script_of(c.keys, c.first_wait, c.key_wait), true);
        EXPECT_EQ(r.status, 0) << r.out;
        png_frame::expect_frame(frame(c.q_frame), kExpected / c.expected);
        ASSERT_TRUE(fs::exists(frame(c.q_frame + 1)));
        EXPECT_FALSE(fs::exists(frame(c.q_frame + 2)));
        EXPECT_EQ(read_file(frame(c.q_frame + 1)), read_file(frame(c.q_frame)));
    }
}

TEST_F(ScopeProcess, WithoutADisplayTheGraphicsStartFails)
{
    // No display, or one with no server: the scope screen's graphics error
    // and status 1, where SDL would have opened a window nobody sees and
    // the program would have run on until killed.
    if (xvfb::console_graphics_device())
        GTEST_SKIP() << "SDL would show the window on this console's graphics device";
    stand_in("KAVOSC.KAV");
    for (const std::string& display : {std::string(), xvfb::unused_display()}) {
        SCOPED_TRACE(display);
        write_file(dir / "keys", "");
        script_run::Detached how;
        how.in = dir / "keys";
        how.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", state}, {"KAV5_GRAPHICS", "window"}};
        how.unset = {"KAV5_CONSOLE", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
        if (display.empty())
            how.unset.emplace_back("DISPLAY");
        else
            how.env.emplace_back("DISPLAY", display);
        how.timeout_seconds = 60;
        const Outcome r = script_run::run_detached(kApps / "kav_osc", {}, dir, dir / "out", how);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("Graphics error: Cannot open a graphics window: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Press any key to halt:"), std::string::npos) << r.out;
    }
}

TEST_F(ScopeProcess, TheTerminalBesideTheWindowIsClearedAgainAfterARestart)
{
    // KAV_OSC and SPEC_256 clear the text screen before they open graphics
    // again: the terminal beside the window must show that, not the restart
    // message. The restart comes from replies garbled for a while.
    if (!tmux_pane::Pane::available())
        GTEST_SKIP() << "tmux is not installed";
    xvfb::Server x;
    if (!x.start())
        GTEST_SKIP() << x.error;
    const std::string message = "Communications are being reinitialized";
    auto with_board = [&](auto act) {
        Board b;
        ASSERT_TRUE(open_board(b)) << b.error;
        vboard::lock_state_file(b.file);
        act(*b.file.board);
        vboard::unlock_state_file(b.file);
    };
    for (const auto& [program, standin] : {std::pair{"kav_osc", "KAVOSC.KAV"}, std::pair{"spec_256", "SPEC256.KAV"}}) {
        SCOPED_TRACE(program);
        fs::remove(state);
        if (!fs::exists(dir / standin))
            stand_in(standin);
        tmux_pane::Pane pane("scope_restart");
        pane.start("cd " + dir.string() + " && DISPLAY=" + x.display + " KAV5_LINK=vboard KAV5_VBOARD_STATE=" + state +
                   " KAV5_GRAPHICS=window " + (kApps / program).string());
        uint64_t frames = 0;
        for (int i = 0; i < 400 && frames < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            if (fs::exists(state))
                with_board([&](vboard::Board& b) { frames = vboard::model_jobs(b); });
        }
        ASSERT_GE(frames, 3u) << pane.screen();
        with_board([](vboard::Board& b) { b.faults.garbled_reply = true; });
        pane.wait_for(message);
        with_board([](vboard::Board& b) { b.faults.garbled_reply = false; });
        std::string screen = pane.screen();
        for (int i = 0; i < 200 && screen.find(message) != std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            screen = pane.screen();
        }
        EXPECT_EQ(screen.find(message), std::string::npos) << screen;
        EXPECT_EQ(screen.find(standin), std::string::npos) << screen;
        pane.stop();
    }
}

TEST_F(ScopeProcess, FailuresEndWithANonZeroStatus)
{
    // No stand-in in the folder.
    const Outcome missing = run("spec_256", "q");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("SPEC256.KAV "), std::string::npos) << missing.out;

    // Standard input ended: nobody can ever press Q.
    stand_in("SPEC256.KAV");
    const Outcome ended = run("spec_256", "");
    EXPECT_EQ(ended.status, 1) << ended.out;

    // A key ends the LED prompt's program only through Q.
    stand_in("KAVTEST.KAV");
    EXPECT_EQ(run("kav_test", "").status, 1);
}

} // namespace

// SIGNAL and SPEC_512 as processes: each in a folder with its stand-in, on
// a virtual board kept in a state file, keys from the scripted console and
// graphics headless. The PNG frames written as keys are taken are compared
// with reviewed ones (KAV5_UPDATE_SCREENS=1 writes them instead); R and Q
// are checked against the board the program leaves.
#include "png_frame.h"
#include "saved_board.h"
#include "script_run.h"
#include "vboard/models.h"
#include "vboard/residency.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kApps = fs::path(KAV_BINARY_DIR) / "KAV5APPS";
const fs::path kExpected = fs::path(KAV_SOURCE_DIR) / "tests/fixtures/spectrum";

// The keys, with time for frames to pass before the first and between the
// others: enough before the first for the smoothed frequency to settle
// (SPEC_512 moves it only one eighth of the way), and about two frames
// between the others (a frame takes some 80 ms of the program's time).
std::string keys(const std::vector<std::string>& names, long first, long between)
{
    std::string s = "wait " + std::to_string(first) + "\n";
    for (const std::string& k : names)
        s += k + "\nwait " + std::to_string(between) + "\n";
    return s;
}

std::string signal_keys(const std::vector<std::string>& names) { return keys(names, 5341000, 156000); }
std::string spec_512_keys(const std::vector<std::string>& names) { return keys(names, 5213000, 153000); }

struct SpectrumProcess : ::testing::Test {
    script_run::TempDir temp;
    fs::path dir = temp.path;

    // On a board whose pacing is off, unless `paced`.
    script_run::Result run(const char* program, const char* standin, const std::string& script, bool paced = false)
    {
        if (standin)
            fs::copy_file(kApps / standin, dir / standin);
        script_run::Options o;
        o.env = {{"KAV5_LINK", "vboard"},
                 {"KAV5_VBOARD_STATE", (dir / "board").string()},
                 {"KAV5_FRAMES", (dir / "frames").string()}};
        fs::create_directories(dir / "frames");
        std::string error;
        if (!paced) {
            EXPECT_TRUE(vboard_test::unpaced_board((dir / "board").string(), &error)) << error;
        }
        return script_run::run(kApps / program, {}, script, dir, o);
    }
    fs::path frame(int n) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", n);
        return dir / "frames" / name;
    }
    int frames() const
    {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir / "frames"))
            n += e.path().extension() == ".png";
        return n;
    }
    // The PNG frame written as key n was taken, against a reviewed frame.
    void expect_frame(int n, const std::string& expected) const
    {
        png_frame::expect_frame(frame(n), kExpected / expected);
    }

    using Board = vboard_test::SavedBoard;
    // Opens the board the program left: the kernel, the processor and the
    // transform program's model must still run.
    void expect_left_running(Board& b, vboard::ModelId model) const
    {
        ASSERT_TRUE(b.open((dir / "board").string())) << b.error;
        EXPECT_TRUE(b.file.board->kernel_running);
        EXPECT_EQ(b.file.board->run, vboard::RunState::Running);
        EXPECT_EQ(vboard::attached_model(*b.file.board), model);
        EXPECT_GT(b.file.board->model.jobs, 0u);
    }
    static uint32_t peek(const Board& b, uint32_t address) { return vboard::peek(*b.file.board, address); }
};

TEST_F(SpectrumProcess, SignalInPulseAndClockMode)
{
    // Frame 1 shows the start (pulse mode, the tone at bin 115, 5.014 kHz);
    // frame 6, as P is taken: 2-frame averaging, synchronous, TA 11 (the
    // tone at bin 126), clock mode and TIM0 0, which there means 12.5 MHz,
    // the smoothed frequency still on its way back from the frames averaged
    // over the change; frame 7, as Q is taken: pulse mode, where TIM0 0
    // became 1 (12.5 MHz again, the tone in place).
    const script_run::Result r =
        run("signal", "FFT1024.KAV", signal_keys({"a", "3", "F1", "c", "Ins", "p", "q"}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(frames(), 8); // one a key, one as Q closes the graphics
    expect_frame(1, "signal_pulse.png");
    expect_frame(6, "signal_clock.png");
    expect_frame(7, "signal_pulse_tim0.png");
    EXPECT_TRUE(fs::exists(dir / "FFT1024.hex"));

    // Q leaves the kernel and the model running, with the settings of the
    // last key written.
    Board b;
    expect_left_running(b, vboard::ModelId::Fft1024);
    EXPECT_EQ(peek(b, 0x808020), 0x2C1u);
    EXPECT_EQ(peek(b, 0x808028), 1u);
    EXPECT_EQ(peek(b, 0x808038), 1u);
    EXPECT_EQ(peek(b, 0x809E02), 11u * 512 + 10 * 4);
    EXPECT_EQ(peek(b, 0x809E03), 14u * 512 + 14 * 4 + 2);
    EXPECT_EQ(peek(b, 0x809E04), 0x23u);
    EXPECT_EQ(peek(b, 0x809E01), 0x23u);
}

TEST_F(SpectrumProcess, SignalSwitchesItsGraphicsOffAndOn)
{
    const script_run::Result r =
        run("signal", "FFT1024.KAV", keys({"a", "c", "g", "F1", "g", "q"}, 563000, 2079000));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(r.frames.size(), 7u);
    // With graphics off the panel and the frequency are on the text screen.
    const script_run::Frame& text = r.frames[3];
    EXPECT_TRUE(text.shows("[Q]uit [R]eset [A]vg(2)  Hz/div= 566.76           [Ins]/[Del] TIM0=01"))
        << text.text();
    EXPECT_TRUE(text.shows("F1:F2   TA   = 10         Fdac=22321.43           T0_ctrl 000003c1 Clk"));
    EXPECT_EQ(text.rows.at(10), "Frq=  4.992 khz") << text.text(); // bin 229 at 22321.43 Hz
    EXPECT_EQ(text.rows.at(7), "");
    // Graphics on again: a fresh grid, the bars and ticks built anew.
    expect_frame(5, "signal_graphics_on.png");
    EXPECT_TRUE(r.frames.back().is_exit());
}

TEST_F(SpectrumProcess, RRestartsAndReloads)
{
    struct Case {
        const char* program;
        const char* standin;
        vboard::ModelId model;
        std::string keys; // Q once the restart is over
    };
    const Case cases[] = {
        {"signal", "FFT1024.KAV", vboard::ModelId::Fft1024,
         "wait 5341000\nF1\nwait 156000\nr\nwait 1323000\nq\n"},
        {"spec_512", "SPEC512.KAV", vboard::ModelId::Spec512,
         "wait 5213000\nF1\nwait 153000\nr\nwait 1319000\nq\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        fs::remove_all(dir / "frames");
        fs::remove(dir / "board");
        const script_run::Result r = run(c.program, c.standin, c.keys);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_EQ(r.frames.size(), 4u); // F1, R, Q and the exit
        // The message stays on the text screen under the reopened graphics;
        // R has no error text after the colon.
        EXPECT_EQ(r.frames[2].rows.at(0), std::string(c.standin) + ":") << r.frames[2].text();
        EXPECT_EQ(r.frames[2].rows.at(1), "Communications are being reinitialized");
        EXPECT_EQ(frames(), 5); // F1, R, the close for the restart, Q and its close
        Board b;
        expect_left_running(b, c.model);
        // The settings kept their values and were written after the reload.
        EXPECT_EQ(peek(b, 0x809E02), 11u * 512 + 10 * 4);
    }
}

TEST_F(SpectrumProcess, TheRestartMessageStartsOnALineOfItsOwn)
{
    // Graphics off: the frequency line on row 11 leaves the cursor after
    // its text; the message goes below it.
    const script_run::Result r =
        run("signal", "FFT1024.KAV", "wait 563000\ng\nwait 2079000\nr\nwait 3242000\nq\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(r.frames.size(), 4u);
    const script_run::Frame& q = r.frames[2];
    EXPECT_EQ(q.rows.at(10), "Frq=  5.014 khz") << q.text();
    EXPECT_EQ(q.rows.at(11), "FFT1024.KAV:") << q.text();
    EXPECT_EQ(q.rows.at(12), "Communications are being reinitialized") << q.text();
}

TEST_F(SpectrumProcess, Spec512ShowsEachControlBitInItsLegend)
{
    // Control 0x03 at the start; 0xBF after 1, 3, 4, 5, 6 (+12 dB,
    // synchronous, AUXIN, loopback, filter); 0xFF after 2; 0x7F after 1.
    const script_run::Result r =
        run("spec_512", "SPEC512.KAV", spec_512_keys({"1", "3", "4", "5", "6", "2", "1", "q"}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(frames(), 9);
    expect_frame(1, "spec_512_start.png");
    expect_frame(6, "spec_512_bf.png");
    expect_frame(7, "spec_512_ff.png");
    expect_frame(8, "spec_512_7f.png");
    Board b;
    expect_left_running(b, vboard::ModelId::Spec512);
    EXPECT_EQ(peek(b, 0x809E04), 0x7Fu);
    EXPECT_EQ(peek(b, 0x809E07), 0x7Fu);
}

TEST_F(SpectrumProcess, AScriptedRunIsTheSameOnAPacedBoard)
{
    // The board paces its frames in real time, but a program under a key
    // script takes none: its frames are those of an unpaced board.
    const script_run::Result r = run("spec_512", "SPEC512.KAV", spec_512_keys({"q"}), true);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    expect_frame(1, "spec_512_start.png");
    Board b;
    ASSERT_TRUE(b.open((dir / "board").string())) << b.error;
    EXPECT_TRUE(b->model.pacing);
}

TEST_F(SpectrumProcess, Spec512AveragingAndTheTimer)
{
    // 4-frame averaging; TIM0 1 + 1 + 2 (the repeated Del accelerates) - 1
    // (Ins, another key, at step 2 / 4 held up to 1) = 3; TB 15: Fdac
    // 13888.89, Fadc 14880.95, the tone settled at bin 172, 4.999 kHz.
    const script_run::Result r = run(
        "spec_512", "SPEC512.KAV", spec_512_keys({"a", "a", "Del", "Del", "F3"}) + "Ins\nwait 5220000\nq\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    expect_frame(7, "spec_512_keys.png");
}

// Without a terminal and with standard input at its end no key can ever
// end the link start-up's retries: a program beside no kernel file ends
// after the first failed attempt, with a failure status.
TEST_F(SpectrumProcess, ALinkThatCannotStartEndsWhenNoKeyCanCome)
{
    for (const char* program : {"signal", "spec_512"}) {
        SCOPED_TRACE(program);
        fs::copy_file(kApps / program, dir / program, fs::copy_options::overwrite_existing);
        script_run::Detached how;
        how.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", (dir / "board").string()}};
        how.unset = {"KAV5_CONSOLE"};
        how.errors_too = true;
        how.timeout_seconds = 60;
        const script_run::Outcome r = script_run::run_detached(dir / program, {}, dir, dir / "out", how);
        EXPECT_EQ(r.status, 1);
        const std::string& out = r.out;
        const size_t first = out.find("K5X.KAV was not found");
        EXPECT_NE(first, std::string::npos) << out;
        EXPECT_EQ(out.find("K5X.KAV was not found", first + 1), std::string::npos) << "retried:\n" << out;
    }
}

TEST_F(SpectrumProcess, AMissingTargetProgramEndsWithAFailure)
{
    for (const char* program : {"signal", "spec_512"}) {
        const script_run::Result r = run(program, nullptr, "q\n");
        EXPECT_NE(r.status, 0) << program;
        const std::string name = std::string(program) == "signal" ? "FFT1024.KAV " : "SPEC512.KAV ";
        EXPECT_NE((r.out + r.screen).find(name), std::string::npos) << r.out << r.screen;
    }
}

} // namespace

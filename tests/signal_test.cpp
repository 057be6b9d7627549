// SIGNAL's own parts: the trend report and where its text stays, the panel's
// rates in pulse and clock mode, the texts with graphics off and the G key,
// the keys C, P and Ins/Del's bound, and the HEX cache of the transform
// program. The shared display is spectrum_test's.
#include "KAV5APPS/signal.h"

#include "COMMON/loadfile.h"
#include "COMMON/msgs.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/graphics.h"
#include "spectrum_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

using namespace common;
using spectrum::buffers;
using spectrum::state;
using spectrum_test::Display;
namespace fs = std::filesystem;

namespace {

struct Signal : ::testing::Test {
    void SetUp() override { Display::open(kav_signal::VARIANT); }
    void TearDown() override { Display::close(); }

    static void flat(int value) { Display::flat(value); }
    static int lit(int x0, int y0, int x1, int y1) { return Display::lit(x0, y0, x1, y1); }
};

TEST_F(Signal, TheTrendAndTheSmoothedFrequency)
{
    state.Fadc = 1024000.0f; // 1 kHz per bin
    flat(0);
    buffers.spectrum[100] = 60;
    EXPECT_EQ(spectrum::Peak_Analysis(), spectrum::Trend::Up); // from 0
    const float first = state.freq;
    EXPECT_FLOAT_EQ(state.avg_freq, first / 2);
    EXPECT_EQ(spectrum::Peak_Analysis(), spectrum::Trend::Up);
    EXPECT_FLOAT_EQ(state.avg_freq, first * 0.75f);
    state.avg_freq = first;
    EXPECT_EQ(spectrum::Peak_Analysis(), spectrum::Trend::None);
    state.avg_freq = first * 1.1f;
    EXPECT_EQ(spectrum::Peak_Analysis(), spectrum::Trend::Down);
}

TEST_F(Signal, TheTrendTextStaysAfterTheMarker)
{
    kav_signal::Spec_Grid();
    state.Fadc = 44642.86f;
    flat(0);
    buffers.spectrum[100] = 60;
    const spectrum::Trend trend = spectrum::Peak_Analysis();
    ASSERT_EQ(trend, spectrum::Trend::Up);
    spectrum::Draw_Spectrum(trend);
    EXPECT_GT(lit(97 + 150, 261, 97 + 150 + 8 * 9, 268), 20); // "Going up!"
    EXPECT_GT(lit(97, 261, 97 + 8 * 10, 268), 20);            // "^   x.xxx "
    spectrum::Draw_Spectrum();                              // the next cycle clears it
    EXPECT_EQ(lit(97 + 150 + 8 * 3, 261, 97 + 150 + 8 * 9, 268), 0);
}

TEST_F(Signal, PanelRatesInPulseAndClockMode)
{
    struct Case {
        uint32_t ctrl, tim0;
        uint32_t shown_tim0;
        double fdac;
    };
    const Case cases[] = {
        {0x2C1, 0, 1, 1.0 / 8e-8 / 280},
        {0x2C1, 2, 2, 1.0 / 16e-8 / 280},
        {0x3C1, 0, 0, 12500000.0 / 280},
        {0x3C1, 1, 1, 1.0 / 1.6e-7 / 280},
    };
    for (const Case& c : cases) {
        state.T0_ctrl = c.ctrl;
        state.TIM0 = c.tim0;
        kav_signal::Draw_Panel();
        EXPECT_EQ(state.TIM0, c.shown_tim0);
        EXPECT_NEAR(state.Fdac, c.fdac, 0.01);
        EXPECT_NEAR(state.Fadc, c.fdac, 0.01); // RA, RB as TA, TB
        EXPECT_NEAR(state.hz_div, c.fdac * 0.5078125 / 20, 0.01);
    }
}

TEST_F(Signal, WithGraphicsOffTheTextsGoToTheTextScreen)
{
    state.graphics_on = 0;
    kav_signal::Spec_Grid();
    EXPECT_EQ(platform::graph_frame_buffer().width, 0); // no graphics opened
    state.avg_mode = 2;
    state.control = 0x23;
    kav_signal::Draw_Panel();
    state.avg_freq = 5.0137f;
    spectrum::Draw_Spectrum();
    spectrum::Peak_Hold();
    auto row = [](int r) {
        std::string s = platform::headless_line(r);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(row(0), "[Q]uit [R]eset [A]vg(4)  Hz/div=1133.51           [Ins]/[Del] TIM0=01");
    EXPECT_EQ(row(1), "F1:F2   TA   = 10         Fdac=44642.86           T0_ctrl 000002c1 Pls");
    EXPECT_EQ(row(2), "F3:F4   TB   = 14         Fadc=Fdac               [C/P] Clock/Pulse mode");
    EXPECT_EQ(row(3), "F5:F6   RA   = 10                                 T0 freq 12500000.00");
    EXPECT_EQ(row(4), "F7:F8   RB   = 14");
    EXPECT_EQ(row(5), "MEK CTRL: 00100011");
    EXPECT_EQ(row(6), " Use [1-6] keys");
    EXPECT_EQ(row(10), "Frq=  5.014 khz");
    EXPECT_EQ(row(7), "");
    EXPECT_EQ(platform::graph_frame_buffer().width, 0);
}

TEST_F(Signal, TheGraphicsKeySwitchesTheWindow)
{
    kav_signal::Spec_Grid();
    buffers.tick_y[5] = 3;
    platform::headless_push_key(0x2200);
    kav_signal::Signal_Keys();
    EXPECT_EQ(state.graphics_on, 0);
    EXPECT_EQ(platform::graph_frame_buffer().width, 0);
    EXPECT_NE(platform::headless_line(0).find("[Q]uit"), std::string::npos);
    platform::headless_push_key(0x2200);
    kav_signal::Signal_Keys();
    EXPECT_EQ(state.graphics_on, 1);
    EXPECT_EQ(platform::graph_frame_buffer().width, 640);
    EXPECT_EQ(buffers.tick_y[5], 128); // cleared, then the first tick at the bar
}

TEST_F(Signal, ClockPulseAndTheTimerBound)
{
    struct Case {
        uint32_t ctrl;
        int ins;           // Ins presses from TIM0 1
        uint32_t tim0;     // then, as the panel leaves it
    };
    const Case cases[] = {
        {0x2C1, 1, 1},     // pulse mode: 0 is shown as 1
        {0x2C1, 3, 1},
        {0x3C1, 1, 0},     // clock mode: 0 means 12.5 MHz and stays
        {0x3C1, 3, 0},
    };
    for (const Case& c : cases) {
        kav_signal::reset_signal();
        state.T0_ctrl = c.ctrl;
        Display::press(0x52, c.ins);
        EXPECT_EQ(state.TIM0, c.tim0) << std::hex << c.ctrl << " x" << c.ins;
    }
    kav_signal::reset_signal();
    Display::press(0x2E);
    EXPECT_EQ(state.T0_ctrl, 0x3C1u);
    Display::press(0x19);
    EXPECT_EQ(state.T0_ctrl, 0x2C1u);
}

// ---- The HEX cache -------------------------------------------------------------

struct SignalBoard : Signal {
    spectrum_test::Board board;
    fs::path dir;
    fs::path old_dir;

    void SetUp() override
    {
        Signal::SetUp();
        board.open();
        old_dir = fs::current_path();
        dir = test_files::make_temp_folder("signal_test_");
        ASSERT_FALSE(dir.empty());
        fs::current_path(dir);
    }
    void TearDown() override
    {
        fs::current_path(old_dir);
        fs::remove_all(dir);
        board.close();
        Signal::TearDown();
    }

    static void set_time(const fs::path& name, time_t when)
    {
        const struct timeval times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimes(name.c_str(), times), 0) << name;
    }
    static std::string read(const fs::path& name)
    {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(SignalBoard, TheHexCache)
{
    const fs::path standin = fs::path(KAV_BINARY_DIR) / "KAV5APPS" / "FFT1024.KAV";
    ASSERT_TRUE(fs::exists(standin));
    fs::copy_file(standin, dir / "FFT1024.KAV");
    // A good image to start from.
    ASSERT_EQ(Load_File("FFT1024.KAV", FILE2HEX), NO_ERR);
    // The conversion names the image "FFT1024.hex"; it is found ignoring case.
    const fs::path image = dir / "FFT1024.hex";
    ASSERT_TRUE(fs::exists(image));
    const std::string good = read(image);
    const time_t base = 1700000000; // an even second
    struct Case {
        const char* name;
        bool list;         // the list file is there
        bool image;        // the image is there
        time_t list_time;  // relative to the image's
        bool rebuilt;
        bool loads;
        bool damaged; // the image's blocks end before its words
    };
    const Case cases[] = {
        {"equal stamps", true, true, 0, true, true, false},
        {"list one unit older", true, true, -2, false, true, false},
        {"list newer", true, true, 60, true, true, false},
        {"list within the same unit", true, true, 1, true, true, false},
        {"no image", true, false, 0, true, true, false},
        {"no list file", false, true, 0, false, false, false},
        {"damaged image, list older", true, true, -2, true, true, true},
    };
    // A block of size 0 before the first section's line ends its blocks.
    std::string damaged = good;
    damaged.insert(damaged.find("Section Size") - 12, "0x00000000  Section Size\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(image);
        if (!c.list)
            fs::remove(dir / "FFT1024.KAV");
        else if (!fs::exists(dir / "FFT1024.KAV"))
            fs::copy_file(standin, dir / "FFT1024.KAV");
        if (c.image) {
            // A kept image keeps its old time; a rebuilt one has the time of now.
            std::ofstream(image, std::ios::binary) << (c.damaged ? damaged : good);
            set_time(image, base);
        }
        if (c.list)
            set_time("FFT1024.KAV", base + c.list_time);
        const MSGS rc = kav_signal::Load_Cached("FFT1024.KAV");
        EXPECT_EQ(rc == NO_ERR, c.loads) << Error_Strg(rc);
        ASSERT_TRUE(fs::exists(image));
        const auto hex_time = fs::last_write_time(image);
        const bool rewritten = std::chrono::file_clock::to_sys(hex_time) >
                               std::chrono::system_clock::from_time_t(base + 100);
        EXPECT_EQ(rewritten, c.rebuilt);
        EXPECT_EQ(read(image), good);
    }
}

// Beside two case twins of the image, neither of which is the image of the
// name, a newer list file is converted beside them and that image loaded:
// neither twin is deleted or written over.
TEST_F(SignalBoard, TheHexCacheBesideTwoImageTwins)
{
    fs::copy_file(fs::path(KAV_BINARY_DIR) / "KAV5APPS" / "FFT1024.KAV", dir / "FFT1024.KAV");
    const time_t base = 1700000000;
    for (const char* twin : {"fft1024.hex", "FFT1024.HEX"}) {
        std::ofstream(dir / twin, std::ios::binary) << "stale " << twin;
        set_time(dir / twin, base);
    }
    set_time("FFT1024.KAV", base + 60);
    const MSGS rc = kav_signal::Load_Cached("FFT1024.KAV");
    EXPECT_EQ(rc, NO_ERR) << Error_Strg(rc);
    for (const char* twin : {"fft1024.hex", "FFT1024.HEX"})
        EXPECT_EQ(read(dir / twin), std::string("stale ") + twin);
}

} // namespace

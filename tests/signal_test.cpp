// SIGNAL: the peak analysis and averaging, the bars and peak-hold ticks on
// headless graphics, the texts with graphics off, the HEX cache of the
// transform program and the frame exchange with a private virtual board.
#include "KAV5APPS/signal.h"

#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/loadstate.h"
#include "COMMON/startup.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/multiplex.h"
#include "platform/portio.h"
#include "platform/portio_vboard.h"
#include "script_run.h"
#include "vboard/models.h"
#include "vboard/vboard.h"

#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace common;
using kav_signal::buffers;
using kav_signal::state;
namespace fs = std::filesystem;

namespace {

struct Signal : ::testing::Test {
    void SetUp() override
    {
        platform::console_use_headless();
        platform::reset_graphics();
        platform::graphics_use_headless("");
        kav_signal::reset_signal();
    }
    void TearDown() override { platform::reset_graphics(); }

    static void flat(int value)
    {
        buffers.spectrum.fill(static_cast<int8_t>(value));
    }
    static int pixel(int x, int y)
    {
        const auto& fb = platform::graph_frame_buffer();
        return fb.pixels[static_cast<size_t>(y * fb.width + x)];
    }
    // The colour-15 or -12 pixels in a rectangle of the screen.
    static int lit(int x0, int y0, int x1, int y1)
    {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                n += pixel(x, y) != 0;
        return n;
    }
};

TEST_F(Signal, WeightsAndTheCentroid)
{
    EXPECT_EQ(kav_signal::bin_weight(0), 1.0f);
    EXPECT_EQ(kav_signal::bin_weight(8), 2.0f);
    EXPECT_EQ(kav_signal::bin_weight(-8), 0.5f);
    EXPECT_EQ(kav_signal::bin_weight(12), 3.0f);

    state.Fadc = 44642.86f;
    flat(5);
    kav_signal::Peak_Analysis();
    EXPECT_EQ(state.marker_x, -1);
    EXPECT_EQ(state.peak_value, 5);
    EXPECT_FLOAT_EQ(state.freq, static_cast<float>(2 * 44642.86 / 1024 * 0.001));

    // A peak at the last bin searched weighs 507..511 only.
    flat(0);
    buffers.spectrum[509] = 40;
    buffers.spectrum[510] = 16;
    buffers.spectrum[511] = 8;
    kav_signal::Peak_Analysis();
    EXPECT_EQ(state.marker_x, 506);
    EXPECT_EQ(state.weight[0], 1.0f);
    EXPECT_EQ(state.weight[2], 32.0f);
    EXPECT_EQ(state.weight[3], 4.0f);
    EXPECT_EQ(state.weight[4], 2.0f);
    const double centroid = (507 + 508 + 509 * 32.0 + 510 * 4.0 + 511 * 2.0) / 40.0;
    EXPECT_NEAR(state.freq, centroid * 44642.86 / 1024 * 0.001, 1e-4);

    // The first maximum wins.
    flat(0);
    buffers.spectrum[100] = 9;
    buffers.spectrum[300] = 9;
    kav_signal::Peak_Analysis();
    EXPECT_EQ(state.marker_x, 97);
}

TEST_F(Signal, TheTrendAndTheSmoothedFrequency)
{
    state.Fadc = 1024000.0f; // 1 kHz per bin
    flat(0);
    buffers.spectrum[100] = 60;
    EXPECT_EQ(kav_signal::Peak_Analysis(), kav_signal::Trend::Up); // from 0
    const float first = state.freq;
    EXPECT_FLOAT_EQ(state.avg_freq, first / 2);
    EXPECT_EQ(kav_signal::Peak_Analysis(), kav_signal::Trend::Up);
    EXPECT_FLOAT_EQ(state.avg_freq, first * 0.75f);
    state.avg_freq = first;
    EXPECT_EQ(kav_signal::Peak_Analysis(), kav_signal::Trend::None);
    state.avg_freq = first * 1.1f;
    EXPECT_EQ(kav_signal::Peak_Analysis(), kav_signal::Trend::Down);
}

TEST_F(Signal, AveragingRoundsDown)
{
    struct Case {
        int mode;
        std::vector<int> frames; // bin 0 of history buffers 0, 1, ...
        int expected;
    };
    const Case cases[] = {
        {0, {-1, 0}, -1}, {4, {7, 0}, 7},           {1, {-1, 0}, -1},
        {1, {3, 4}, 3},   {2, {-1, 0, 0, 0}, -1},   {2, {1, 1, 1, 2}, 1},
        {3, {100, 100, 100, 100, 100, 100, 100, 100}, 100}, // the sum leaves 8 bits
        {3, {-128, -128, -128, -128, -128, -128, -128, -127}, -128},
    };
    for (const Case& c : cases) {
        kav_signal::clear_buffers();
        state.avg_mode = static_cast<int16_t>(c.mode);
        for (size_t n = 0; n < c.frames.size(); ++n)
            buffers.history[n][0] = static_cast<int8_t>(c.frames[n]);
        kav_signal::Average_Frames();
        EXPECT_EQ(buffers.spectrum[0], c.expected) << c.mode;
    }
}

TEST_F(Signal, XorBarsEqualAFreshDrawing)
{
    kav_signal::Spec_Grid();
    for (int f = 0; f < 6; ++f) {
        for (int i = 0; i < kav_signal::BINS; ++i)
            buffers.spectrum[i] = static_cast<int8_t>((i * 7 + f * 31) % 200 - 70);
        kav_signal::Draw_Spectrum();
    }
    const std::vector<uint8_t> shown = platform::graph_frame_buffer().pixels;
    const auto last = buffers.spectrum;
    kav_signal::Spec_Grid();
    kav_signal::clear_buffers();
    buffers.spectrum = last;
    kav_signal::Draw_Spectrum();
    const auto& fresh = platform::graph_frame_buffer().pixels;
    ASSERT_EQ(shown.size(), fresh.size());
    EXPECT_TRUE(std::equal(shown.begin(), shown.begin() + 640 * 260, fresh.begin()));
}

TEST_F(Signal, ATickHoldsThenFallsToTheBar)
{
    kav_signal::Spec_Grid();
    platform::setfillstyle(platform::EMPTY_FILL, 0);
    platform::bar(0, 0, 639, 260); // no grid under the ticks
    buffers.spectrum.fill(0);
    buffers.spectrum[10] = 100; // top row 28
    kav_signal::Draw_Spectrum();
    kav_signal::Peak_Hold();
    EXPECT_EQ(buffers.tick_y[10], 28);
    buffers.spectrum[10] = 50; // top row 78
    std::vector<int> rows;
    for (int f = 0; f < 20; ++f) {
        kav_signal::Draw_Spectrum();
        kav_signal::Peak_Hold();
        rows.push_back(buffers.tick_y[10]);
    }
    const std::vector<int> expected = {28, 28, 28, 28, 28, 28, 28, 28, 34, 40, 46, 52, 58, 64, 70, 76,
                                       77, 78, 78, 78};
    EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + 20), expected);
    for (int f = 0; f < 3; ++f) {
        kav_signal::Draw_Spectrum();
        kav_signal::Peak_Hold();
    }
    EXPECT_EQ(buffers.tick_y[10], 78); // at the bar, it stays
    kav_signal::Draw_Spectrum();
    kav_signal::Peak_Hold();
    EXPECT_EQ(buffers.tick_y[10], 78);
    // The tick's three pixels in colour 12 on the row above the bar.
    EXPECT_EQ(pixel(9, 78), 12);
    EXPECT_EQ(pixel(10, 78), 12);
    EXPECT_EQ(pixel(10, 79), 15);
    EXPECT_EQ(pixel(10, 77), 0);
}

TEST_F(Signal, TheTrendTextStaysAfterTheMarker)
{
    kav_signal::Spec_Grid();
    state.Fadc = 44642.86f;
    flat(0);
    buffers.spectrum[100] = 60;
    const kav_signal::Trend trend = kav_signal::Peak_Analysis();
    ASSERT_EQ(trend, kav_signal::Trend::Up);
    kav_signal::Draw_Spectrum(trend);
    EXPECT_GT(lit(97 + 150, 261, 97 + 150 + 8 * 9, 268), 20); // "Going up!"
    EXPECT_GT(lit(97, 261, 97 + 8 * 10, 268), 20);            // "^   x.xxx "
    kav_signal::Draw_Spectrum();                              // the next cycle clears it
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
    kav_signal::Draw_Spectrum();
    kav_signal::Peak_Hold();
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

TEST_F(Signal, KeysAndTheirBounds)
{
    struct Case {
        int scan;
        int times;
        const char* what;
        int expected;
    };
    const Case cases[] = {
        {0x1E, 1, "avg", 1}, {0x1E, 4, "avg", 4}, {0x1E, 5, "avg", 1},
        {0x3B, 30, "TA", 31}, {0x3C, 30, "TA", 3}, {0x3D, 60, "TB", 63}, {0x3E, 5, "TB", 12},
        {0x3F, 1, "RA", 11}, {0x40, 1, "RA", 9}, {0x41, 1, "RB", 15}, {0x42, 3, "RB", 12},
        {0x02, 1, "control", 0x83}, {0x07, 1, "control", 0x07}, {0x04, 2, "control", 0x03},
        {0x52, 3, "TIM0", 1}, // pulse mode shows 0 as 1 {0x53, 3, "TIM0", 7}, {0x53, 20, "TIM0", 64},
        {0x2E, 1, "T0_ctrl", 0x3C1}, {0x19, 1, "T0_ctrl", 0x2C1},
    };
    for (const Case& c : cases) {
        kav_signal::reset_signal();
        for (int k = 0; k < c.times; ++k) {
            platform::headless_push_key(static_cast<uint16_t>(c.scan << 8));
            ASSERT_EQ(kav_signal::Signal_Keys(), 0);
        }
        const std::string w = c.what;
        const int got = w == "avg" ? state.avg_mode : w == "TA" ? state.TA : w == "TB" ? state.TB
                      : w == "RA" ? state.RA : w == "RB" ? state.RB : w == "control" ? state.control
                      : w == "TIM0" ? static_cast<int>(state.TIM0) : static_cast<int>(state.T0_ctrl);
        EXPECT_EQ(got, c.expected) << c.scan << " x" << c.times;
    }
    // In clock mode TIM0 stops at 0.
    kav_signal::reset_signal();
    state.T0_ctrl = 0x3C1;
    for (int k = 0; k < 3; ++k) {
        platform::headless_push_key(0x5200);
        kav_signal::Signal_Keys();
    }
    EXPECT_EQ(state.TIM0, 0u);
    kav_signal::reset_signal();
    platform::headless_push_key(0x1300);
    EXPECT_EQ(kav_signal::Signal_Keys(), 1);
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

// ---- The board -----------------------------------------------------------------

struct SignalBoard : Signal {
    std::unique_ptr<vboard::Board> board;
    fs::path dir;
    fs::path old_dir;

    void SetUp() override
    {
        Signal::SetUp();
        reset_startup();
        reset_kernel();
        reset_link();
        platform::reset_multiplex();
        platform::reset_portio();
        board = vboard::make_board(vboard::BoardKind::K51);
        vboard::start_kernel(*board);
        platform::use_board(*board);
        DEBUG_CTXT = vboard::kContextAddress;
        ASSERT_EQ(get_buswidth(), NO_ERR);
        old_dir = fs::current_path();
        dir = fs::temp_directory_path() / ("signal_test_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    void TearDown() override
    {
        fs::current_path(old_dir);
        fs::remove_all(dir);
        platform::reset_portio();
        Signal::TearDown();
    }

    uint32_t word(uint32_t address)
    {
        uint32_t w = 0xDEADBEEF;
        EXPECT_EQ(getmem(address, 1, &w), NO_ERR);
        return w;
    }
    void put(uint32_t address, uint32_t value) { ASSERT_EQ(putmem(address, 1, &value), NO_ERR); }

    // One strobe, acknowledge and exchange, as the frame cycle does them.
    void cycle(bool changed)
    {
        HPI_STRB(0);
        int polls = 0;
        while (!HPI_ACK())
            ASSERT_LT(++polls, 1000000);
        kav_signal::Rotate_History();
        ASSERT_EQ(kav_signal::Exchange_Frame(changed), NO_ERR);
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

TEST_F(SignalBoard, TheFirstFrameWritesTheSettingsThenOnlyTheFlag)
{
    const uint32_t addresses[] = {0x808020, 0x808028, 0x808024, 0x808038, 0x808034,
                                  0x809E01, 0x809E02, 0x809E03, 0x809E04};
    for (uint32_t a : addresses)
        put(a, 0x5A5A);
    vboard::attach_model(*board, vboard::ModelId::Fft1024);
    kav_signal::Draw_Panel();
    cycle(true);
    EXPECT_EQ(word(0x808020), 0x2C1u);
    EXPECT_EQ(word(0x808028), 1u);
    EXPECT_EQ(word(0x808038), 1u);
    EXPECT_EQ(word(0x809E02), 0x1428u);
    EXPECT_EQ(word(0x809E03), 0x1C3Au);
    EXPECT_EQ(word(0x809E04), 3u);
    EXPECT_EQ(word(0x809E01), 3u);
    // Later frames leave the settings alone.
    for (uint32_t a : addresses)
        put(a, 0x77);
    cycle(false);
    cycle(false);
    for (uint32_t a : addresses)
        EXPECT_EQ(word(a), 0x77u) << std::hex << a;
    for (uint32_t a : addresses)
        put(a, 0x5A5A);
    // TB <= TA: the B word first.
    state.TA = 14;
    cycle(true);
    EXPECT_EQ(word(0x809E02), 0x1C3Au);
    EXPECT_EQ(word(0x809E03), 0x1C28u);
}

TEST_F(SignalBoard, TheModelsToneShowsAtItsBin)
{
    kav_signal::Spec_Grid();
    fs::copy_file(fs::path(KAV_BINARY_DIR) / "KAV5APPS" / "FFT1024.KAV", dir / "FFT1024.KAV");
    HALT_CPU();
    ASSERT_EQ(Load_File("FFT1024.KAV", LOAD), NO_ERR);
    RUN_CPU();
    kav_signal::Draw_Panel();
    cycle(true);
    for (int f = 0; f < 3; ++f) {
        kav_signal::Peak_Analysis();
        kav_signal::Average_Frames();
        kav_signal::Draw_Spectrum();
        kav_signal::Peak_Hold();
        cycle(false);
    }
    kav_signal::Peak_Analysis();
    EXPECT_EQ(state.marker_x, 115 - 3);
    EXPECT_NEAR(state.freq, 115 * 44642.86 / 1024 / 1000, 0.01);
    // F5: RA 11 lowers the receive rate (asynchronous), the tone's bin rises.
    platform::headless_push_key(0x3F00);
    kav_signal::Signal_Keys();
    cycle(true);
    cycle(false); // the frame computed with the new settings
    kav_signal::Average_Frames();
    kav_signal::Peak_Analysis();
    const int moved = static_cast<int>(std::lround(5000.0 * 1024 / state.Fadc));
    EXPECT_NE(moved, 115);
    EXPECT_EQ(state.marker_x, moved - 3);
}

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
    };
    const Case cases[] = {
        {"equal stamps", true, true, 0, true, true},
        {"list one unit older", true, true, -2, false, true},
        {"list newer", true, true, 60, true, true},
        {"list within the same unit", true, true, 1, true, true},
        {"no image", true, false, 0, true, true},
        {"no list file", false, true, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(image);
        if (!c.list)
            fs::remove(dir / "FFT1024.KAV");
        else if (!fs::exists(dir / "FFT1024.KAV"))
            fs::copy_file(standin, dir / "FFT1024.KAV");
        if (c.image) {
            // A kept image keeps its old time; a rebuilt one has the time of now.
            std::ofstream(image, std::ios::binary) << good;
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

// ---- The programs as processes ----------------------------------------------

struct SpectrumProcess : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("spectrum_process_" + std::to_string(::getpid()));
    void SetUp() override
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    script_run::Result run(const char* program, const char* standin, const std::string& keys)
    {
        fs::copy_file(fs::path(KAV_BINARY_DIR) / "KAV5APPS" / standin, dir / standin);
        script_run::Options o;
        o.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", (dir / "board").string()}};
        return script_run::run(fs::path(KAV_BINARY_DIR) / "KAV5APPS" / program, {}, keys, dir, o);
    }
    int frames() const
    {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir))
            n += e.path().extension() == ".png";
        return n;
    }
};

TEST_F(SpectrumProcess, SignalSwitchesItsGraphicsOffAndOn)
{
    const script_run::Result r = run("signal", "FFT1024.KAV", "a\nF1\nc\ng\ng\nq\n");
    EXPECT_EQ(r.status, 0);
    ASSERT_GE(r.frames.size(), 6u);
    // After the first G the panel is on the text screen.
    EXPECT_TRUE(r.frames[4].shows("[Q]uit [R]eset [A]vg(2)  Hz/div= 566.76")) << r.frames[4].text();
    EXPECT_TRUE(r.frames[4].shows("T0_ctrl 000003c1 Clk"));
    EXPECT_TRUE(r.frames.back().is_exit());
    EXPECT_GE(frames(), 5);
    EXPECT_TRUE(fs::exists(dir / "FFT1024.hex"));
}

TEST_F(SpectrumProcess, Spec512RunsAndQuits)
{
    const script_run::Result r = run("spec_512", "SPEC512.KAV", "a\n1\nIns\nq\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.frames.back().is_exit());
    EXPECT_GE(frames(), 4);
}

TEST_F(SpectrumProcess, AMissingTargetProgramEndsWithAFailure)
{
    script_run::Options o;
    o.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", (dir / "board").string()}};
    const script_run::Result r =
        script_run::run(fs::path(KAV_BINARY_DIR) / "KAV5APPS" / "signal", {}, "q\n", dir, o);
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.screen).find("FFT1024.KAV "), std::string::npos) << r.out << r.screen;
}

} // namespace

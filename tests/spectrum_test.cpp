// The spectrum display that SIGNAL and SPEC_512 share, run with each
// program's variant: the peak search and centroid at the frame's edges, the
// smoothing, the averaging, the XOR bars and the peak-hold ticks on headless
// graphics, the accelerated key steps and bounds, and the settings and
// frames exchanged with a private virtual board running the stand-ins.
#include "KAV5APPS/signal.h"
#include "KAV5APPS/spec_512.h"
#include "platform/console_testing.h"
#include "spectrum_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using spectrum::buffers;
using spectrum::state;
using spectrum_test::Display;

namespace {

struct Program {
    const char* name;
    const spectrum::Variant* variant;
};

std::string name_of(const ::testing::TestParamInfo<Program>& p)
{
    return p.param.name;
}

const Program kPrograms[] = {{"SIGNAL", &kav_signal::VARIANT}, {"SPEC_512", &spec_512::VARIANT}};

struct Shared : ::testing::TestWithParam<Program> {
    const spectrum::Variant& v = *GetParam().variant;
    int bins = v.bins;
    void SetUp() override { Display::open(v); }
    void TearDown() override { Display::close(); }
};

TEST(SpectrumWeights, EightUnitsPerFactorOfTwo)
{
    EXPECT_EQ(spectrum::bin_weight(0), 1.0f);
    EXPECT_EQ(spectrum::bin_weight(8), 2.0f);
    EXPECT_EQ(spectrum::bin_weight(-8), 0.5f);
    EXPECT_EQ(spectrum::bin_weight(12), 3.0f);
    EXPECT_EQ(spectrum::bin_weight(127), std::ldexp(1.0f + 7.0f / 8, 15));
    EXPECT_EQ(spectrum::bin_weight(-128), 1.0f / 65536);
}

TEST_P(Shared, AFlatSpectrumPeaksAtBinTwo)
{
    state.Fadc = 44642.86f;
    Display::flat(5);
    spectrum::Peak_Analysis();
    EXPECT_EQ(state.marker_x, -1);
    EXPECT_EQ(state.peak_value, 5);
    const float freq = static_cast<float>(2 * 44642.86 / v.points * 0.001);
    EXPECT_FLOAT_EQ(state.freq, freq);
    // avg_freq starts at 0 and moves half way (SPEC_512: one eighth).
    EXPECT_FLOAT_EQ(state.avg_freq, freq / static_cast<float>(v.smoothing));
    spectrum::Peak_Analysis();
    const double left = 1 - 1 / v.smoothing;
    EXPECT_FLOAT_EQ(state.avg_freq, static_cast<float>(freq * (1 - left * left)));
}

TEST_P(Shared, APeakAtTheLastBinSearchedReadsNoBinOutsideTheFrame)
{
    state.Fadc = 44642.86f;
    const int last = bins - 3; // 509, SPEC_512 253
    Display::flat(0);
    buffers.spectrum[last] = 40;
    buffers.spectrum[last + 1] = 16;
    buffers.spectrum[last + 2] = 8;
    // Whatever lies past the frame must not count: the rest of SPEC_512's
    // buffer, and for SIGNAL the history buffer after the spectrum.
    for (int i = bins; i < spectrum::MAX_BINS; ++i)
        buffers.spectrum[i] = 120;
    buffers.history[0][0] = 120;
    buffers.history[0][1] = 120;
    spectrum::Peak_Analysis();
    EXPECT_EQ(state.marker_x, last - 3);
    EXPECT_EQ(state.peak_value, 40);
    const std::array<float, 5> weights = {1.0f, 1.0f, 32.0f, 4.0f, 2.0f};
    EXPECT_EQ(state.weight, weights);
    const double centroid = (last - 2 + last - 1 + last * 32.0 + (last + 1) * 4.0 + (last + 2) * 2.0) / 40.0;
    EXPECT_NEAR(state.freq, centroid * 44642.86 / v.points * 0.001, 1e-4);

    // The first maximum wins.
    Display::flat(0);
    buffers.spectrum[100] = 9;
    buffers.spectrum[200] = 9;
    spectrum::Peak_Analysis();
    EXPECT_EQ(state.marker_x, 97);
}

TEST_P(Shared, AveragingRoundsTowardsMinusInfinity)
{
    struct Case {
        int mode;
        std::vector<int> frames; // one bin of history buffers 0, 1, ...
        int expected;
    };
    const Case cases[] = {
        {0, {-1, 0}, -1},
        {4, {7, 0}, 7},
        {1, {-1, 0}, -1},
        {1, {3, 4}, 3},
        {2, {-1, 0, 0, 0}, -1},
        {2, {1, 1, 1, 2}, 1},
        {3, {100, 100, 100, 100, 100, 100, 100, 100}, 100}, // the sum leaves 8 bits
        {3, {-128, -128, -128, -128, -128, -128, -128, -127}, -128},
    };
    for (const Case& c : cases) {
        for (int bin : {0, bins - 1}) {
            spectrum::clear_buffers();
            state.avg_mode = static_cast<int16_t>(c.mode);
            for (size_t n = 0; n < c.frames.size(); ++n)
                buffers.history[n][static_cast<size_t>(bin)] = static_cast<int8_t>(c.frames[n]);
            spectrum::Average_Frames();
            EXPECT_EQ(buffers.spectrum[static_cast<size_t>(bin)], c.expected) << c.mode << " bin " << bin;
        }
    }
}

TEST_P(Shared, XorBarsEqualAFreshDrawing)
{
    v.grid();
    for (int f = 0; f < 6; ++f) {
        for (int i = 0; i < bins; ++i)
            buffers.spectrum[i] = static_cast<int8_t>((i * 7 + f * 31) % 200 - 70);
        spectrum::Draw_Spectrum();
    }
    const std::vector<uint8_t> shown = platform::graph_frame_buffer().pixels;
    const auto last = buffers.spectrum;
    v.grid();
    spectrum::clear_buffers();
    buffers.spectrum = last;
    spectrum::Draw_Spectrum();
    const auto& fresh = platform::graph_frame_buffer().pixels;
    ASSERT_EQ(shown.size(), fresh.size());
    EXPECT_TRUE(std::equal(shown.begin(), shown.begin() + 640 * 260, fresh.begin()));
    EXPECT_FALSE(std::equal(shown.begin(), shown.end(), std::vector<uint8_t>(shown.size()).begin()));
}

TEST_P(Shared, ATickHoldsEightFramesThenFallsToTheBar)
{
    v.grid();
    platform::setviewport(0, 0, 639, 349, 1);
    platform::setfillstyle(platform::EMPTY_FILL, 0);
    platform::bar(0, 0, 639, 260); // no grid under the ticks
    platform::setwritemode(platform::XOR_PUT);
    Display::flat(0);
    buffers.spectrum[10] = 100; // top row 28
    spectrum::Draw_Spectrum();
    spectrum::Peak_Hold();
    EXPECT_EQ(buffers.tick_y[10], 28);
    buffers.spectrum[10] = 50; // top row 78
    std::vector<int> rows;
    for (int f = 0; f < 22; ++f) {
        spectrum::Draw_Spectrum();
        spectrum::Peak_Hold();
        rows.push_back(buffers.tick_y[10]);
    }
    // Eight frames at the top, then 6 rows a frame, then 1, then at the bar.
    const std::vector<int> expected = {28, 28, 28, 28, 28, 28, 28, 28, 34, 40, 46,
                                       52, 58, 64, 70, 76, 77, 78, 78, 78, 78, 78};
    EXPECT_EQ(rows, expected);
    // The tick's three pixels in colour 12 on the row above the bar; nothing
    // left on the rows it passed.
    EXPECT_EQ(Display::pixel(9, 78), 12);
    EXPECT_EQ(Display::pixel(11, 78), 12);
    EXPECT_EQ(Display::pixel(10, 78), 12);
    EXPECT_EQ(Display::pixel(10, 79), 15);
    EXPECT_EQ(Display::lit(0, 20, 30, 77), 0);
    // A bar that rises above the tick takes it along at once.
    buffers.spectrum[10] = 120;
    spectrum::Draw_Spectrum();
    spectrum::Peak_Hold();
    EXPECT_EQ(buffers.tick_y[10], 8);
}

TEST_P(Shared, RepeatedKeysAccelerateAndAnotherKeyDividesByFour)
{
    v.grid();
    struct Step {
        int scan;
        int times;
        int step; // after the presses
        uint32_t tim0;
    };
    // Del raises TIM0 by the step: 1, 2, 3, 4 make 1 + 10; F1 (another key)
    // acts with 4 / 4; Del again with 1 / 4, held up to 1.
    const Step steps[] = {
        {0x53, 4, 4, 11}, {0x3B, 1, 1, 11}, {0x53, 1, 1, 12}, {0x53, 2, 3, 17},
        {0x3B, 1, 1, 17}, {0x52, 3, 3, 11}, {0x31, 1, 1, 11}, {0x52, 1, 1, 10},
    };
    for (const Step& s : steps) {
        Display::press(s.scan, s.times);
        EXPECT_EQ(state.step, s.step) << std::hex << s.scan;
        EXPECT_EQ(state.TIM0, s.tim0) << std::hex << s.scan;
    }
    // The step stops at 200; TIM0 at 64 and at the program's lower bound.
    Display::press(0x53, 250);
    EXPECT_EQ(state.step, 200);
    EXPECT_EQ(state.TIM0, 64u);
    Display::press(0x52, 1);
    EXPECT_EQ(state.TIM0, 64u - 50u); // 200 / 4
    // Down to the lower bound: SPEC_512's 1; SIGNAL's 0, which its panel
    // shows as 1 in pulse mode.
    Display::press(0x52, 3);
    EXPECT_EQ(state.TIM0, 1u);
}

TEST_P(Shared, KeysAndTheirBounds)
{
    struct Case {
        int scan;
        int times;
        int16_t spectrum::State::*field;
        int expected;
    };
    const Case cases[] = {
        {0x1E, 1, &spectrum::State::avg_mode, 1}, {0x1E, 3, &spectrum::State::avg_mode, 3},
        {0x1E, 4, &spectrum::State::avg_mode, 4}, {0x1E, 5, &spectrum::State::avg_mode, 1},
        {0x3B, 30, &spectrum::State::TA, 31},     {0x3C, 30, &spectrum::State::TA, 3},
        {0x3D, 60, &spectrum::State::TB, 63},     {0x3E, 5, &spectrum::State::TB, 12},
        {0x3F, 1, &spectrum::State::RA, 11},      {0x40, 8, &spectrum::State::RA, 3},
        {0x41, 50, &spectrum::State::RB, 63},     {0x42, 3, &spectrum::State::RB, 12},
        {0x02, 1, &spectrum::State::control, 0x83}, {0x03, 1, &spectrum::State::control, 0x43},
        {0x04, 1, &spectrum::State::control, 0x23}, {0x05, 1, &spectrum::State::control, 0x13},
        {0x06, 1, &spectrum::State::control, 0x0B}, {0x07, 1, &spectrum::State::control, 0x07},
        {0x04, 2, &spectrum::State::control, 0x03}, {0x31, 1, &spectrum::State::control, 0x03},
    };
    v.grid();
    for (const Case& c : cases) {
        spectrum::reset(v);
        Display::press(c.scan, c.times);
        EXPECT_EQ(state.*c.field, c.expected) << std::hex << c.scan << " x" << c.times;
    }
    spectrum::reset(v);
    platform::headless_push_key(0x1300);
    EXPECT_EQ(spectrum::Spectrum_Keys(), 1); // R asks for the restart
    EXPECT_EQ(state.TA, 10);
}

INSTANTIATE_TEST_SUITE_P(Programs, Shared, ::testing::ValuesIn(kPrograms), name_of);

// ---- The board -----------------------------------------------------------------

struct OnTheBoard : Shared {
    spectrum_test::Board board;
    void SetUp() override
    {
        Shared::SetUp();
        board.open();
    }
    void TearDown() override
    {
        board.close();
        Shared::TearDown();
    }
};

TEST_P(OnTheBoard, TheFirstFrameWritesTheSettingsLaterFramesOnlyTheFlag)
{
    const std::vector<uint32_t> addresses = {0x808020, 0x808028, 0x808024, 0x808038, 0x808034,
                                             0x809E01, 0x809E02, 0x809E03, 0x809E04, 0x809E07};
    board.put_all(addresses, 0x5A5A);
    board.put(0x809E00, 0x5A5A);
    vboard::attach_model(*board.board, v.timer0_control ? vboard::ModelId::Fft1024 : vboard::ModelId::Spec512);
    v.panel();
    spectrum_test::Board::cycle(true);
    const bool signal = v.timer0_control;
    EXPECT_EQ(board.word(0x808020), signal ? 0x2C1u : 0x5A5Au);
    EXPECT_EQ(board.word(0x808028), 1u);
    EXPECT_EQ(board.word(0x808024), 0u);
    EXPECT_EQ(board.word(0x808038), 1u);
    EXPECT_EQ(board.word(0x808034), 0u);
    EXPECT_EQ(board.word(0x809E02), 0x1428u); // TB > TA: the A word first
    EXPECT_EQ(board.word(0x809E03), 0x1C3Au);
    EXPECT_EQ(board.word(0x809E04), 3u);
    EXPECT_EQ(board.word(0x809E01), signal ? 3u : 0x5A5Au);
    EXPECT_EQ(board.word(0x809E07), signal ? 0x5A5Au : 3u);
    EXPECT_NE(board.word(0x809E00), 0x5A5Au); // the host's 2, or the model's next 1

    // Later frames write only +0.
    board.put_all(addresses, 0x77);
    spectrum_test::Board::cycle(false);
    spectrum_test::Board::cycle(false);
    for (uint32_t a : addresses)
        EXPECT_EQ(board.word(a), 0x77u) << std::hex << a;

    // TB <= TA: the B word first.
    state.TA = 14;
    spectrum_test::Board::cycle(true);
    EXPECT_EQ(board.word(0x809E02), 0x1C3Au);
    EXPECT_EQ(board.word(0x809E03), 0x1C28u);
}

// The bin of the model's 5 kHz tone at the current receive rate.
int tone_bin(const spectrum::Variant& v)
{
    return static_cast<int>(std::lround(5000.0 * v.points / state.Fadc));
}

// Settings written, then frames until the smoothed frequency has settled:
// the marker stands at the tone and shows its frequency.
void expect_tone_settled(const spectrum::Variant& v, int bin)
{
    spectrum_test::Board::cycle(true);
    for (int f = 0; f < 150; ++f)
        spectrum_test::Board::shown_cycle();
    spectrum::Peak_Analysis();
    EXPECT_EQ(state.marker_x, bin - 3);
    EXPECT_NEAR(state.avg_freq, bin * state.Fadc / v.points / 1000, 1e-3);
}

TEST_P(OnTheBoard, TheModelsToneShowsAtItsBinAndMovesAfterF1)
{
    const bool signal = v.timer0_control;
    board.run_standin(v.target_file);
    v.grid();
    v.panel();
    EXPECT_EQ(tone_bin(v), signal ? 115 : 57);
    expect_tone_settled(v, tone_bin(v));

    // F1 raises TA, which sets the transmit rate: with asynchronous
    // receiving the tone stays where it is.
    Display::press(0x3B);
    EXPECT_EQ(state.TA, 11);
    EXPECT_EQ(tone_bin(v), signal ? 115 : 57);
    expect_tone_settled(v, tone_bin(v));
    // Synchronous (key 3), the receive rate follows TA: the tone moves.
    Display::press(0x04);
    Display::press(0x3B);
    EXPECT_EQ(state.TA, 12);
    EXPECT_EQ(state.Fadc, state.Fdac);
    EXPECT_EQ(tone_bin(v), signal ? 138 : 69);
    expect_tone_settled(v, tone_bin(v));
}

INSTANTIATE_TEST_SUITE_P(Programs, OnTheBoard, ::testing::ValuesIn(kPrograms), name_of);

} // namespace

// The scope engine as KAV_TEST builds it, on headless graphics: key steps
// and clamps, derived fields, trigger level, scaling, the XOR trace and the
// lamp, and the start screen against a reviewed frame.
#include "scope_fixture.h"

#include <cstring>

using namespace scope;
using scope_fixture::press;

namespace {

// Each key() call queues one scan code and runs Scope_Keys once, so a test sees the state and
// return value from exactly that key.
struct ScopeEngine : scope_fixture::EngineScreen {
    int key(int scan)
    {
        press(scan);
        return Scope_Keys();
    }
    // x counts from the graph area's left edge, 81 columns into the buffer, so negative x down to
    // -81 reaches the panel on its left; the index is row-major, y * width + 81 + x.
    uint8_t pixel(int x, int y) // graph-area coordinates
    {
        const platform::FrameBuffer& fb = platform::graph_frame_buffer();
        return fb.pixels[static_cast<size_t>(y) * fb.width + 81 + x];
    }
    // A full copy of the pixels, so a before/after comparison catches a change anywhere on the
    // screen.
    std::vector<uint8_t> screen() { return platform::graph_frame_buffer().pixels; }
};

TEST_F(ScopeEngine, RepeatedKeysAccelerateAndOtherKeysDivideTheStep)
{
    struct Step { int scan; int step; };
    // The step traced: repeats of one key add 1 (0x49 runs 1..10); a new key takes the old step /
    // 4 with a floor of 1, so 10 / 4 gives 2, 3 / 4 gives 1 on 0x1E, and 2 / 4 gives 1 on 0x49
    // again.
    const Step table[] = {
        {0x49, 1},                                       // first key: 1 / 4 -> 1
        {0x49, 2}, {0x49, 3}, {0x49, 4}, {0x49, 5}, {0x49, 6},
        {0x49, 7}, {0x49, 8}, {0x49, 9}, {0x49, 10},
        {0x51, 2},                                       // another key: 10 / 4
        {0x51, 3}, {0x1E, 1}, {0x1E, 2}, {0x49, 1},
    };
    for (const Step& s : table) {
        key(s.scan);
        EXPECT_EQ(state.step, s.step) << std::hex << s.scan;
        EXPECT_EQ(state.last_key, s.scan);
    }
    // 0x1E is new here (1 / 4 floors to 1), then 249 repeats would reach 250; the step is expected
    // to stop at 200.
    for (int i = 0; i < 250; ++i)
        key(0x1E);
    EXPECT_EQ(state.step, 200);
}

TEST_F(ScopeEngine, AnUnknownKeyChangesOnlyTheStepAndLastKey)
{
    SCOPE_STATE before = state;
    const std::vector<uint8_t> shown = screen();
    // Set on both copies, so the equality below would fail if the key clamped the level.
    state.level = 150; // out of range: must not be clamped
    before.level = 150;
    EXPECT_EQ(key(0x1E), 0);
    // step and last_key are the only fields allowed to differ, and step is copied because its
    // value depends on the keys before.
    before.step = state.step;
    before.last_key = 0x1E;
    EXPECT_TRUE(before == state);
    EXPECT_EQ(screen(), shown);
}

// R (0x13) returns 1, leaves the out-of-range level and Tprd alone and does not redraw.
TEST_F(ScopeEngine, RRestartsWithoutClampingOrRedrawing)
{
    state.level = 150;
    state.Tprd = 99;
    const std::vector<uint8_t> shown = screen();
    EXPECT_EQ(key(0x13), 1);
    EXPECT_EQ(state.level, 150);
    EXPECT_EQ(state.Tprd, 99u);
    EXPECT_EQ(screen(), shown);
}

TEST_F(ScopeEngine, SettingsStopAtTheirBounds)
{
    struct Clamp {
        const char* what;
        void (*set)();
        int scan;
        double (*get)();
        double expected;
    };
    // Each row puts a field on or next to its bound, with a step big enough to overshoot where one
    // is used, and last_key equal to the key so it counts as a repeat. TA and RA stay within
    // 3..31, TB and RB within 12..63, T cycles AUTO, DC, NORM, and digits 3 and 1 flip bits 0x20
    // and 0x80 of 0x0B.
    const Clamp table[] = {
        {"level 100", [] { state.level = 99; state.step = 4; state.last_key = 0x49; }, 0x49,
         [] { return double(state.level); }, 100},
        {"level 0", [] { state.level = 1; state.step = 4; state.last_key = 0x51; }, 0x51,
         [] { return double(state.level); }, 0},
        {"Tprd 1", [] { state.Tprd = 2; state.step = 9; state.last_key = 0x52; }, 0x52,
         [] { return double(state.Tprd); }, 1},
        {"Tprd 64", [] { state.Tprd = 63; state.step = 9; state.last_key = 0x53; }, 0x53,
         [] { return double(state.Tprd); }, 64},
        {"hpos 0", [] { state.hpos = 0; }, 0x4B, [] { return double(state.hpos); }, 0},
        {"hpos 384", [] { state.hpos = 384; }, 0x4D, [] { return double(state.hpos); }, 384},
        {"vshift 5", [] { state.vshift = 4.99f; state.step = 100; state.last_key = 0x48; }, 0x48,
         [] { return double(state.vshift); }, 5.0},
        {"vshift -5", [] { state.vshift = -4.99f; state.step = 100; state.last_key = 0x50; }, 0x50,
         [] { return double(state.vshift); }, -5.0},
        {"TA 31", [] { state.TA = 31; }, 0x3B, [] { return double(state.TA); }, 31},
        {"TA 3", [] { state.TA = 3; }, 0x3C, [] { return double(state.TA); }, 3},
        {"TB 63", [] { state.TB = 63; }, 0x3D, [] { return double(state.TB); }, 63},
        {"TB 12", [] { state.TB = 12; }, 0x3E, [] { return double(state.TB); }, 12},
        {"RA 31", [] { state.RA = 31; }, 0x3F, [] { return double(state.RA); }, 31},
        {"RA 3", [] { state.RA = 3; }, 0x40, [] { return double(state.RA); }, 3},
        {"RB 63", [] { state.RB = 63; }, 0x41, [] { return double(state.RB); }, 63},
        {"RB 12", [] { state.RB = 12; }, 0x42, [] { return double(state.RB); }, 12},
        {"Home at 0.002", [] { state.vdiv = 1; }, 0x47, [] { return double(VOLTS_DIV[state.vdiv]); }, 0.002f},
        {"End at 2.0", [] { state.vdiv = 10; }, 0x4F, [] { return double(VOLTS_DIV[state.vdiv]); }, 2.0},
        {"Home", [] { state.vdiv = 9; }, 0x47, [] { return double(VOLTS_DIV[state.vdiv]); }, 0.5},
        {"T from AUTO", [] { state.mode = Mode::AUTO; }, 0x14, [] { return double(state.mode); }, double(Mode::DC)},
        {"T from DC", [] { state.mode = Mode::DC; }, 0x14, [] { return double(state.mode); }, double(Mode::NORM)},
        {"T from NORM", [] { state.mode = Mode::NORM; }, 0x14, [] { return double(state.mode); }, double(Mode::AUTO)},
        {"key 3", [] { state.control = 0x0B; }, 0x04, [] { return double(state.control); }, 0x2B},
        {"key 1", [] { state.control = 0x0B; }, 0x02, [] { return double(state.control); }, 0x8B},
        {"E", [] { state.edge = 0; }, 0x12, [] { return double(state.edge); }, 1},
    };
    for (const Clamp& c : table) {
        c.set();
        // None of these keys asks for a restart; in this suite only R returns 1.
        EXPECT_EQ(key(c.scan), 0) << c.what;
        EXPECT_EQ(c.get(), c.expected) << c.what;
    }
}

TEST_F(ScopeEngine, DerivedFieldsAndTheSynchronousPanel)
{
    // Defaults: 44642.9 Hz is 1 / (8e-8 * 280), and us_div is 26e6 / 44642.86, about 582.4.
    EXPECT_NEAR(state.Fsx, 44642.9, 0.05);
    EXPECT_NEAR(state.Fsr, 44642.9, 0.05);
    EXPECT_NEAR(state.us_div, 26e6 / 44642.86, 0.01);
    EXPECT_EQ(state.scale, 48);
    // A 16-entry histogram of the colour indexes in eight rows of the panel columns x = -81..-2.
    auto colours_in_rows = [this](int top) {
        std::vector<int> count(16);
        for (int y = top; y < top + 8; ++y)
            for (int x = -81; x < -1; ++x)
                ++count[pixel(x, y)];
        return count;
    };
    EXPECT_GT(colours_in_rows(280)[11], 0);
    EXPECT_EQ(colours_in_rows(280)[4], 0);

    state.RA = 20;
    state.hpos = 26;
    Show_Panel();
    // With RA 20, Fsr is expected at 1 / (8e-8 * 560), about 22321.4 Hz, half the default.
    EXPECT_NEAR(state.Fsr, 1.0 / (8e-8 * 560), 0.05);
    EXPECT_NEAR(state.us_delay, state.us_div, 0.01);
    // Key 3 flips control bit 0x20; afterwards Fsr equals Fsx and the panel rows switch from
    // colour 11 to colour 4.
    key(0x04); // synchronous
    EXPECT_EQ(state.Fsr, state.Fsx);
    for (int top : {280, 290}) {
        EXPECT_GT(colours_in_rows(top)[4], 0);
        EXPECT_EQ(colours_in_rows(top)[11], 0);
    }
}

TEST_F(ScopeEngine, TriggerLevelInEachMode)
{
    state.mode = Mode::DC;
    struct Dc { int level; int32_t word; };
    // In DC the level maps linearly from -32768 to 32767: 50 gives 0, 75 gives 16384, and 100
    // stops at 32767.
    for (const Dc& d : {Dc{0, -32768}, Dc{50, 0}, Dc{75, 16384}, Dc{100, 32767}}) {
        state.level = d.level;
        Trig_Level();
        EXPECT_EQ(state.trig_word, d.word) << d.level;
    }
    state.mode = Mode::AUTO;
    state.min = -100;
    state.max = 300;
    state.level = 50;
    // AUTO maps between min and max: -100 + 50% of 400 = 100.
    Trig_Level();
    EXPECT_EQ(state.trig_word, 100);
    state.mode = Mode::NORM;
    state.min = -32768;
    state.max = 32767;
    state.level = 100;
    Trig_Level();
    EXPECT_EQ(state.trig_word, 32767);
}

TEST_F(ScopeEngine, TheLevelMarkerOfDcAtTheTopSitsAtTheTop)
{
    // Static, so every sample past the 512 filled is zero.
    static int16_t frame[kFrameSamples];
    std::fill(frame, frame + 512, int16_t{1000});
    state.mode = Mode::DC;
    state.level = 100;
    state.lamp = 0;
    Draw_Trace(frame);
    // The marker is expected in row 3 with colour 14, and row 297 stays blank.
    EXPECT_EQ(pixel(10, 3), 14);
    EXPECT_EQ(pixel(10, 297), 0);
}

TEST_F(ScopeEngine, ScalingSaturates)
{
    // The product shifted right 13 and saturated: 22060 * 24374 >> 13 is 65636, clamped to 32767;
    // 1000 * 48 = 48000 >> 13 = 5; 8192 * 8192 >> 13 = 8192.
    EXPECT_EQ(Scale_Q13(22060, 24374), 32767);
    EXPECT_EQ(Scale_Q13(-22060, 24374), -32768);
    EXPECT_EQ(Scale_Q13(1000, 48), 5);
    EXPECT_EQ(Scale_Q13(-1000, 48), -6); // arithmetic shift rounds down
    EXPECT_EQ(Scale_Q13(8192, 8192), 8192);
}

TEST_F(ScopeEngine, DrawingAFrameTwiceRestoresTheScreen)
{
    static int16_t frame[kFrameSamples];
    // A ramp from -32768 in steps of 512, repeating every 128 samples.
    for (int i = 0; i < 512; ++i)
        frame[i] = static_cast<int16_t>((i % 128) * 512 - 32768);
    // The low bit of frame[0] is the lamp flag (see the lamp test); with state.lamp already 1 the
    // lamp is not redrawn, so only the trace is XORed in and back out.
    frame[0] |= 1;
    state.lamp = 1;
    for (int vdiv : {1, 9}) {
        for (int hpos : {0, 256, 384}) {
            state.vdiv = vdiv;
            state.hpos = static_cast<int16_t>(hpos);
            Show_Panel();
            const std::vector<uint8_t> before = screen();
            Draw_Trace(frame);
            EXPECT_NE(screen(), before);
            Draw_Trace(frame);
            EXPECT_EQ(screen(), before) << vdiv << " " << hpos;
        }
    }
}

TEST_F(ScopeEngine, PastTheFrameTheTraceRunsAlongTheZeroLine)
{
    static int16_t frame[kFrameSamples];
    // 3000 * 48 = 144000 >> 13 = 17; 3000 is even, so the lamp flag stays 0 as state.lamp is set.
    std::fill(frame, frame + 512, int16_t{3000}); // row 150 - 17
    const int row = 150 - Scale_Q13(3000, state.scale);
    state.lamp = 0;
    for (int hpos : {384, 256}) {
        SCOPED_TRACE(hpos);
        state.hpos = static_cast<int16_t>(hpos);
        const std::vector<uint8_t> before = screen();
        Draw_Trace(frame);
        // The frame's last sample (511) at x 2 (511 - hpos) + 1, then the
        // zeros past it over the graticule's zero line (green XOR white).
        const int end = 2 * (511 - hpos) + 1;
        EXPECT_EQ(pixel(end, row), 15);
        for (int x = end + 2; x <= 520; ++x)
            ASSERT_EQ(pixel(x, 150), 2 ^ 15) << x;
        Draw_Trace(frame);
        EXPECT_EQ(screen(), before);
    }
}

TEST_F(ScopeEngine, TheLampIsDrawnOnlyWhenTheFlagChanges)
{
    static int16_t frame[kFrameSamples];
    // On the first call the lamp is drawn: colour 4 at x 14, colour 0 at x 10 of row 10.
    Draw_Trace(frame); // first call: always drawn (lamp unknown)
    EXPECT_EQ(pixel(10, 10), 0);
    EXPECT_EQ(pixel(14, 10), 4);
    // Colour 5 is painted over the lamp; two draws with an unchanged flag must leave it there.
    platform::setcolor(5);
    platform::putpixel(10, 10, 5);
    Draw_Trace(frame);
    Draw_Trace(frame);
    EXPECT_EQ(pixel(10, 10), 5);
    // Setting the flag bit makes the next draw repaint the lamp, colour 12 at x 10.
    frame[0] = 1;
    Draw_Trace(frame);
    EXPECT_EQ(pixel(10, 10), 12);
    EXPECT_EQ(state.lamp, 1);
}

TEST_F(ScopeEngine, TheStartScreen)
{
    static int16_t frame[kFrameSamples];
    Trig_Level();
    Show_Scales(1);
    Draw_Trace(frame);
    // With KAV5_WRITE_FRAMES set the screen is written to the PNG instead of compared.
    scope_fixture::expect_frame("kav_test_start.png");
}

} // namespace

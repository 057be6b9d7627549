// The spectrum display of SIGNAL and SPEC_512: the transform program leaves
// log-magnitude bins on the board after every transform (8 units per factor
// of two); this shows them as XOR-drawn bars with falling peak-hold ticks,
// averages frames on request and tracks the strongest component by a
// five-bin centroid, smoothed from frame to frame.
#include "KAV5APPS/spectrum.h"

#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/msgs.h"
#include "COMMON/startup.h"
#include "KAV5APPS/app_start.h"
#include "KAV5APPS/scope_helpers.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/program_end.h"

#include <cstdio>
#include <cstring>
#include <utility>

using namespace common;

namespace spectrum {

namespace {

namespace keys = platform::scan;

// The display's state: the program's variant, its settings and buffers.
struct Display {
    // Null until reset is called, which must happen before anything calls variant().
    const Variant* variant = nullptr;
    State state;
    Buffers buffers;
};

// The one display; state and buffers below refer into it.
Display display;


// Written only for variants whose timer0_control is set.
constexpr uint32_t kTimer0Control = 0x808020;
constexpr uint32_t kTimer0Period = 0x808028;
constexpr uint32_t kTimer0Count = 0x808024;
constexpr uint32_t kTimer1Period = 0x808038;
constexpr uint32_t kTimer1Count = 0x808034;
constexpr int kMarkerRow = 261;

void Show_Trend(Trend trend)
{
    // Runs only in graphics mode; text mode shows just the frequency line.
    if (!state.graphics_on || trend == Trend::None)
        return;
    // Placed 150 pixels to the right of a marker in the left part, and otherwise 150 pixels to its
    // left.
    const int x = state.marker_x < 256 ? state.marker_x + 150 : state.marker_x - 150;
    Out_Text(x, kMarkerRow, trend == Trend::Up ? "Going up!" : "Going down!");
}

// The keys both programs know; false for any other.
bool shared_key(int scan)
{
    // A cycles avg_mode through 1, 2, 3, 4 and back to 1; any value outside 1 to 3 means one
    // frame. Other codes go to apply_mek_key, whose result says whether the key was used.
    switch (scan) {
    case keys::A:
        state.avg_mode = state.avg_mode >= 1 && state.avg_mode <= 3 ? state.avg_mode + 1 : 1;
        break;
    case keys::INS: state.TIM0 -= static_cast<uint32_t>(state.step); break;
    case keys::DEL: state.TIM0 += static_cast<uint32_t>(state.step); break;
    default:
        return kav5apps::apply_mek_key(scan, state.TA, state.TB, state.RA, state.RB, state.control);
    }
    return true;
}

// The lowest TIM0 value comes from the variant. TIM0 is read as signed, so a decrement that
// wrapped below zero, such as 2 minus 5, becomes -3 and is limited to that lowest value.
void bound()
{
    using kav5apps::Limit;
    state.TA = Limit(state.TA, int16_t{3}, int16_t{31});
    state.TB = Limit(state.TB, int16_t{12}, int16_t{63});
    state.RA = Limit(state.RA, int16_t{3}, int16_t{31});
    state.RB = Limit(state.RB, int16_t{12}, int16_t{63});
    state.TIM0 = static_cast<uint32_t>(Limit(static_cast<int32_t>(state.TIM0), variant().tim0_low, 64));
}

// The two MEK divider words in the order the transform program takes them.
std::array<uint32_t, 2> divider_words()
{
    const auto a = static_cast<int16_t>(state.TA * 512 + state.RA * 4);
    const auto b = static_cast<int16_t>(state.TB * 512 + state.RB * 4 + 2);
    const auto wa = static_cast<uint32_t>(static_cast<int32_t>(a));
    const auto wb = static_cast<uint32_t>(static_cast<int32_t>(b));
    if (state.TB > state.TA)
        return {wa, wb};
    return {wb, wa};
}

// Q may come while a frame's wait holds the board: the end of the program
// unwinds through that wait's section, which lets the board go.
[[noreturn]] void quit(int status)
{
    platform::closegraph();
    platform::_setcursortype(platform::_NORMALCURSOR);
    platform::console_shutdown();
    platform::end_program(status);
}

void restart_message(const char* reason)
{
    // Returns to text mode before the message is printed.
    platform::closegraph();
    // With graphics off the frequency line, or a former restart's last
    // line, leaves the cursor after its text: the message starts below.
    if (platform::wherex() != 1)
        console_print("\n");
    char text[200];
    // After R the reason is empty, so the line ends at the colon.
    std::snprintf(text, sizeof text, "%s: %s\n", variant().target_file, reason);
    console_print(text);
    console_print("Communications are being reinitialized");
    platform::delay(1000);
    (void)KAV_reset(); // the start-up that follows tests the board
}

// The acknowledge wait of one frame, keys handled meanwhile; 1 for R.
int wait_for_frame(bool* changed)
{
    // Holds the link section for the whole wait; it is released on return and also when quit
    // unwinds through here.
    const LinkGuard frame_section;
    HPI_STRB(0);
    int restart = 0;
    for (;;) {
        if (platform::kbhit()) {
            // Any key counts as a change, even one that applies no setting, and a later key's
            // result replaces an earlier one.
            restart = Spectrum_Keys();
            *changed = true;
        }
        // No key can ever come: nobody could end the program.
        if (platform::console_keys_ended())
            quit(1);
        if (HPI_ACK())
            break;
        // The wait has no time limit: only the acknowledge, Q or ended keys leave it.
        platform::delay(1);
    }
    return restart;
}

// Frames until R or a failing transfer: the text of the restart message.
const char* frame_cycle()
{
    // Starts as true so that the first exchange writes every setting.
    bool changed = true;
    for (;;) {
        // Each pass shows the frame read in the previous pass, then waits and reads the next one.
        const Trend trend = Peak_Analysis();
        Average_Frames();
        Draw_Spectrum(trend);
        Peak_Hold();
        if (wait_for_frame(&changed))
            return "";
        // Rotates before the read so that the new frame lands in row 0.
        Rotate_History();
        const MSGS rc = Exchange_Frame(changed);
        if (rc != NO_ERR)
            return Error_Strg(rc);
        changed = false;
    }
}

} // namespace

State& state = display.state;
Buffers& buffers = display.buffers;

void reset(const Variant& program)
{
    // Replaces the settings and buffers with their defaults. Only the variant's address is kept,
    // so the variant must outlive the display's use.
    display = Display{};
    display.variant = &program;
}

const Variant& variant()
{
    return *display.variant;
}

void clear_buffers()
{
    buffers = Buffers{};
}

// Value 0 gives the float 1.0 (bits 0x3F800000), each 8 more doubles it, -8 gives 0.5 and 4 gives
// 1.5, because value plus 1016 fills the exponent and the top mantissa bits. Every int8 value
// gives a positive weight.
float bin_weight(int value)
{
    const uint32_t v = static_cast<uint32_t>(value + 1016);
    const uint32_t bits = (v & 0x7FFF) << 20;
    float w;
    std::memcpy(&w, &bits, sizeof w);
    return w;
}

// Uses a 5% band around the average: with an average of 10.0, a reading above 10.5 is Up and one
// below about 9.524 is Down. The sound is stopped only inside the band.
Trend Check_Trend(float freq, float avg)
{
    if (freq > avg * 1.05f)
        return Trend::Up;
    if (freq < avg / 1.05f)
        return Trend::Down;
    platform::nosound();
    return Trend::None;
}

Trend Peak_Analysis()
{
    const Variant& v = variant();
    const auto& s = buffers.spectrum;
    // Bins 0 and 1 and the last two bins are never the peak, which keeps the five-bin centroid
    // inside the array; ties go to the lowest bin.
    int peak = 2;
    state.peak_value = s[2];
    for (int i = 3; i <= v.bins - 3; ++i)
        if (s[i] > state.peak_value) {
            state.peak_value = s[i];
            peak = i;
        }
    state.marker_x = static_cast<int16_t>(peak - 3);
    float sum = 0.0f, weighted = 0.0f;
    for (int k = 0; k < 5; ++k) {
        const int b = peak - 2 + k;
        state.weight[k] = bin_weight(s[b]);
        sum += state.weight[k];
        weighted += static_cast<float>(b) * state.weight[k];
    }
    // The centroid bin times Fadc over the transform's points, in thousands: a centroid of 64 with
    // Fadc 8000 and 512 points gives 1.000.
    state.freq = static_cast<float>(weighted / sum * state.Fadc / v.points * 0.001);
    // Compares against the average before this reading joins it.
    const Trend trend = v.trend ? Check_Trend(state.freq, state.avg_freq) : Trend::None;
    // With smoothing 8, an average of 1.000 and a reading of 1.800 give 1.100.
    state.avg_freq = static_cast<float>((state.avg_freq * (v.smoothing - 1.0) + state.freq) / v.smoothing);
    return trend;
}

void Average_Frames()
{
    // Modes 1 to 3 average the newest 2, 4 or 8 history rows. The shift divides and rounds down
    // for negative sums.
    int frames = 1, shift = 0;
    switch (state.avg_mode) {
    case 1: frames = 2; shift = 1; break;
    case 2: frames = 4; shift = 2; break;
    case 3: frames = 8; shift = 3; break;
    default: break;
    }
    const auto& h = buffers.history;
    for (int i = 0; i < variant().bins; ++i) {
        int16_t sum = 0;
        for (int n = 0; n < frames; ++n)
            sum = static_cast<int16_t>(sum + h[n][i]);
        buffers.spectrum[i] = static_cast<int8_t>(sum >> shift);
    }
}

void Out_Text(int x, int y, const char* text)
{
    if (state.graphics_on) {
        platform::outtextxy(x, y, text);
        return;
    }
    // Maps pixel positions to text positions: x=300 and y=100 give column 38, row 11. The marker
    // row 261 maps past 25 and is limited to row 25.
    const int column = kav5apps::Limit(x * 80 / 640 + 1, 1, 60);
    const int row = kav5apps::Limit(y * 25 / 250 + 1, 1, 25);
    platform::gotoxy(column, row);
    platform::cputs(text);
}

// Each of these wrappers does nothing when graphics are off.
void G_setwritemode(int mode)
{
    if (state.graphics_on)
        platform::setwritemode(mode);
}

void G_setviewport(int left, int top, int right, int bottom, int clip)
{
    if (state.graphics_on)
        platform::setviewport(left, top, right, bottom, clip);
}

void G_clearviewport()
{
    if (state.graphics_on)
        platform::clearviewport();
}

void G_setcolor(int color)
{
    if (state.graphics_on)
        platform::setcolor(color);
}

void open_graphics()
{
    int driver = platform::EGA, mode = platform::EGAHI;
    const int registered = platform::registerbgidriver(platform::EGAVGA_driver);
    platform::initgraph(&driver, &mode, "");
    // A failed driver registration reports its own negative code.
    const int rc = registered < 0 ? registered : platform::graphresult();
    if (rc == platform::grOk)
        return;
    char text[200];
    std::snprintf(text, sizeof text, "Graphics error: %s\n", platform::grapherrormsg(rc));
    console_print(text);
    console_print("Press any key to halt:");
    if (!platform::console_keys_ended())
        platform::getch();
    platform::console_shutdown();
    // Waits for a key only while keys can still come, then ends the program with status 1.
    platform::end_program(1);
}

void Draw_Spectrum(Trend trend)
{
    char text[40];
    // Without graphics, only the averaged frequency is written, at column 1, row 11.
    if (!state.graphics_on) {
        std::snprintf(text, sizeof text, "Frq=%7.3f khz", static_cast<double>(state.avg_freq));
        Out_Text(1, 100, text);
        return;
    }
    const Variant& v = variant();
    platform::setcolor(15);
    platform::setwritemode(platform::XOR_PUT);
    for (int i = 0; i < v.bins; ++i) {
        // Value 0 puts the bar top at row 128. A bar covers the rows below bar_top, so in XOR mode
        // only the rows between the old top and the new top are drawn: they are added when the bar
        // grows and erased when it shrinks.
        const int t = 128 - buffers.spectrum[i];
        const int b = buffers.bar_top[i];
        if (b < t)
            platform::line(i, b + 1, i, t);
        else if (b > t)
            platform::line(i, t + 1, i, b);
        buffers.bar_top[i] = static_cast<int16_t>(t);
    }
    platform::setfillstyle(platform::EMPTY_FILL, 0);
    // The empty fill paints the background, which wipes the previous marker.
    platform::bar(0, kMarkerRow, v.marker_right, 268);
    if (state.marker_x < v.marker_flip) {
        std::snprintf(text, sizeof text, v.marker_format, static_cast<double>(state.avg_freq));
        Out_Text(state.marker_x, kMarkerRow, text);
    } else {
        std::snprintf(text, sizeof text, "%7.3f ^", static_cast<double>(state.avg_freq));
        Out_Text(state.marker_x - 67, kMarkerRow, text);
    }
    // Written after the marker so that it stays until the next cycle's update.
    Show_Trend(trend);
}

void Peak_Hold()
{
    // In text mode the tick state is left untouched.
    if (!state.graphics_on)
        return;
    // Relies on the XOR mode that Draw_Spectrum set just before.
    platform::setcolor(12);
    for (int i = 0; i < variant().bins; ++i) {
        const int t = 128 - buffers.spectrum[i];
        int h = buffers.hold_count[i] + 1;
        int y = buffers.tick_y[i];
        // A tick moves once the bar passes it or its 8-frame hold runs out, and it is erased and
        // redrawn in XOR. A risen bar pulls it up and restarts the hold; otherwise it falls 6 rows
        // per frame, or 1 row once it is within 6 rows of the bar top.
        if (h > 8 || y > t) {
            platform::line(i - 1, y, i + 1, y);
            if (y >= t) {
                y = t;
                h = 0;
            } else if (y + 6 < t) {
                y += 6;
            } else {
                y += 1;
            }
            platform::line(i - 1, y, i + 1, y);
        }
        buffers.hold_count[i] = static_cast<int8_t>(h);
        buffers.tick_y[i] = static_cast<int16_t>(y);
    }
}

int Spectrum_Keys()
{
    if (platform::kbhit()) {
        const auto key = static_cast<uint16_t>(platform::bioskey(0));
        const int scan = platform::scan_of(key);
        // Repeating the same key raises the step by 1, and any other key quarters it (40 becomes
        // 10). The step stays within 1 to 200.
        state.step = static_cast<int16_t>(key == state.last_key ? state.step + 1 : state.step / 4);
        state.step = kav5apps::Limit(state.step, int16_t{1}, int16_t{200});
        state.last_key = key;
        if (scan == keys::Q)
            quit(0);
        if (scan == keys::R)
            return 1;
        // A key that neither part knows returns without calling bound or redrawing the panel.
        if (!shared_key(scan) && !variant().own_key(scan))
            return 0;
        bound();
    }
    // This line also runs when no key is pending, which draws the first panel.
    variant().panel();
    return 0;
}

void Rotate_History()
{
    auto& h = buffers.history;
    // Reuses the oldest row as row 0 for the next frame, so row n holds the frame read n passes
    // back.
    const auto oldest = h[HISTORY - 1];
    for (int n = HISTORY - 1; n > 0; --n)
        h[n] = h[n - 1];
    h[0] = oldest;
}

MSGS Exchange_Frame(bool changed)
{
    const Variant& v = variant();
    // Settings go out only after a start or after keys. The first failing write returns its code.
    if (changed) {
        const auto words = divider_words();
        const uint32_t control = static_cast<uint32_t>(static_cast<int32_t>(state.control));
        const std::pair<uint32_t, uint32_t> writes[] = {
            {kTimer0Control, state.T0_ctrl},      {kTimer0Period, state.TIM0},
            {kTimer0Count, state.timer_count},    {kTimer1Period, state.TIM0},
            {kTimer1Count, state.timer_count},    {SPECTRUM_BLOCK + 2, words[0]},
            {SPECTRUM_BLOCK + 3, words[1]},       {SPECTRUM_BLOCK + 4, control},
            {SPECTRUM_BLOCK + v.control_copy, control},
        };
        for (const auto& [address, value] : writes) {
            if (address == kTimer0Control && !v.timer0_control)
                continue;
            const MSGS rc = putmem(address, 1, &value);
            if (rc != NO_ERR)
                return rc;
        }
    }
    // Sized for MAX_BINS, so a variant's bins must not exceed it. Each word packs four signed
    // bins, lowest byte first: 0x00FF10F8 gives -8, 16, -1 and 0.
    std::array<uint32_t, MAX_BINS / 4> frame{};
    const int words = v.bins / 4;
    const MSGS rc = getmem(v.frame_address, words, frame.data());
    if (rc != NO_ERR)
        return rc;
    for (int k = 0; k < words; ++k)
        for (int j = 0; j < 4; ++j)
            buffers.history[0][4 * k + j] = static_cast<int8_t>(frame[k] >> (8 * j));
    const uint32_t done = 2;
    (void)putmem(SPECTRUM_BLOCK, 1, &done); // not checked: the next frame's transfers tell
    return NO_ERR;
}

int run(const Variant& program, int argc, char** argv)
{
    reset(program);
    platform::clrscr();
    set_command_line(argc, argv);
    (void)Scan_Command_line(program.program);
    platform::clrscr();
    for (;;) {
        int status = 0;
        if (!kav5apps::Start_Link(10000, &status))
            return status;
        (void)HALT_CPU(); // a failed link shows in the load
        // A failed load ends the program with status 1 instead of starting again.
        const MSGS loaded = program.load(program.target_file);
        if (loaded != NO_ERR) {
            kav5apps::Show_Load_Failure(program.target_file, loaded);
            return 1;
        }
        (void)RUN_CPU(); // a target that does not run sends no frames
        // The first Spectrum_Keys call draws the variant's panel before any frame arrives.
        program.grid();
        clear_buffers();
        Spectrum_Keys();
        Draw_Spectrum();
        Peak_Hold();
        // frame_cycle returns only after R or a failed transfer. The board is then reset and the
        // loop starts the link again.
        restart_message(frame_cycle());
    }
}

} // namespace spectrum

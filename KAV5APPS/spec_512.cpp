// SPEC_512: the 256-bin spectrum analyzer. The transform program
// "SPEC512.KAV" leaves 256 log-magnitude bins on the board after every
// 512-point transform; this program shows them as bars with falling
// peak-hold ticks, averages frames on request, tracks the strongest
// component by a five-bin centroid and explains the MEK control bits.
#include "KAV5APPS/spec_512.h"

#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/msgs.h"
#include "COMMON/startup.h"
#include "KAV5APPS/app_start.h"
#include "KAV5APPS/scope_helpers.h"
#include "platform/console.h"
#include "platform/graphics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace common;

namespace spec_512 {

// The program's settings, shared by the key handling, the panel, the peak analysis and the frame
// exchange; reset_spec_512 puts back their defaults.
SpecState state;
// The frame history, the averaged spectrum on show, and the bar tops and peak-hold ticks that the
// XOR drawing keeps so it can erase what it drew.
SpecBuffers buffers;

namespace {

// Used by the start-up that Start_Program runs and by the restart message.
const char kTargetFile[] = "SPEC512.KAV";
// Board addresses that Exchange_Frame writes when the settings change: TIM0 goes to both period
// words and timer_count goes to both count words.
constexpr uint32_t kTimer0Period = 0x808028;
constexpr uint32_t kTimer0Count = 0x808024;
constexpr uint32_t kTimer1Period = 0x808038;
constexpr uint32_t kTimer1Count = 0x808034;
// Top of the band for the peak marker text; Draw_Spectrum clears rows 261 to 268 before it writes
// each new marker.
constexpr int kMarkerRow = 261;

void print(const char* text)
{
    console_print(text);
}

// The graph area: the bars, the grid, the marker line and the rates.
void graph_viewport()
{
    // The viewport clips, and graph coordinates start at screen column 50. Draw_Panel calls this
    // again after it draws in its own viewport.
    platform::setviewport(50, 0, 563, 340, 1);
}

int16_t sign_extend16(int value)
{
    // Keeps the low 16 bits as a signed value, so 40000 becomes -25536. Within bound's limits the
    // divider words stay below 32768, so they never wrap.
    return static_cast<int16_t>(value);
}

// The two MEK divider words in the order the transform program takes them.
std::array<uint32_t, 2> divider_words()
{
    // The T value sits from bit 9 up and the R value from bit 2 up, and the second word also sets
    // bit 1. For example, TA=20 and RA=10 give 10280, and TB=12 and RB=12 give 6194; because TB is
    // not above TA, 6194 goes first.
    const int16_t a = sign_extend16(state.TA * 512 + state.RA * 4);
    const int16_t b = sign_extend16(state.TB * 512 + state.RB * 4 + 2);
    const auto wa = static_cast<uint32_t>(static_cast<int32_t>(a));
    const auto wb = static_cast<uint32_t>(static_cast<int32_t>(b));
    if (state.TB > state.TA)
        return {wa, wb};
    return {wb, wa};
}

// Applies one scan code to the settings and returns false for any other code, so that Spec_Keys
// skips bound. The codes follow the panel's legend: A, F1 to F8 for the dividers, the number keys
// 1 to 6 for the control bits, and Ins and Del for TIM0.
bool apply_key(int scan)
{
    switch (scan) {
    case 0x1E:
        // The mode cycles 1, 2, 3, 4 and back to 1. A value of 4, like any value outside 1 to 3,
        // means a single frame in Average_Frames and in the panel.
        state.avg_mode = state.avg_mode >= 1 && state.avg_mode <= 3 ? state.avg_mode + 1 : 1;
        break;
    case 0x3B: ++state.TA; break;
    case 0x3C: --state.TA; break;
    case 0x3D: ++state.TB; break;
    case 0x3E: --state.TB; break;
    case 0x3F: ++state.RA; break;
    case 0x40: --state.RA; break;
    case 0x41: ++state.RB; break;
    case 0x42: --state.RB; break;
    // The number keys 1 to 6 toggle control bits 0x80 down to 0x04; bits 0x02 and 0x01 are never
    // changed here.
    case 0x02: state.control ^= 0x80; break;
    case 0x03: state.control ^= 0x40; break;
    case 0x04: state.control ^= 0x20; break;
    case 0x05: state.control ^= 0x10; break;
    case 0x06: state.control ^= 0x08; break;
    case 0x07: state.control ^= 0x04; break;
    // TIM0 is unsigned, so this can wrap below zero. bound reads it as signed: 3 minus a step of 5
    // gives -2, which is then limited to 1.
    case 0x52: state.TIM0 -= static_cast<uint32_t>(state.step); break;
    case 0x53: state.TIM0 += static_cast<uint32_t>(state.step); break;
    default:
        return false;
    }
    return true;
}

// Runs after every recognized key. TA and RA stay within 3 to 31, TB and RB within 12 to 63, and
// TIM0 within 1 to 64.
void bound()
{
    using kav5apps::Limit;
    state.TA = Limit(state.TA, int16_t{3}, int16_t{31});
    state.TB = Limit(state.TB, int16_t{12}, int16_t{63});
    state.RA = Limit(state.RA, int16_t{3}, int16_t{31});
    state.RB = Limit(state.RB, int16_t{12}, int16_t{63});
    state.TIM0 = static_cast<uint32_t>(Limit(static_cast<int32_t>(state.TIM0), 1, 64));
}

void end_program(int status)
{
    // Q can come while the frame wait is inside disable_Mtask, so this call undoes that before the
    // program leaves.
    enable_Mtask();
    platform::closegraph();
    platform::_setcursortype(platform::_NORMALCURSOR);
    platform::console_shutdown();
    std::exit(status);
}

// Closes graphics so the text shows on the console. It then names the target file and the reason
// (empty after R), pauses one second and resets the board, and the caller's loop starts the
// program again.
void restart_message(const char* reason)
{
    platform::closegraph();
    char text[200];
    std::snprintf(text, sizeof text, "%s: %s\n", kTargetFile, reason);
    print(text);
    print("Communications are being reinitialized");
    platform::delay(1000);
    KAV_reset();
}

} // namespace

void clear_buffers()
{
    buffers.spectrum.fill(0);
    for (auto& h : buffers.history)
        h.fill(0);
    // A hold count of 8 makes the first Peak_Hold move every tick. A value of 255 marks each bar
    // and tick as at the bottom, so the first Draw_Spectrum draws every bar up from row 255.
    buffers.hold_count.fill(8);
    buffers.tick_y.fill(255);
    buffers.bar_top.fill(255);
}

void reset_spec_512()
{
    state = SpecState{};
    clear_buffers();
}

// Turns a log-magnitude value into a linear weight by building the bit pattern of a float: value
// plus 1016 fills the exponent and the top mantissa bits. Value 0 gives 0x3F800000, which is 1.0.
// Each 8 more doubles the weight (8 gives 2.0, -8 gives 0.5), and 4 gives 1.5, so the steps in
// between are linear. Every int8 input gives a positive weight.
float bin_weight(int value)
{
    const uint32_t v = static_cast<uint32_t>(value + 1016);
    const uint32_t bits = (v & 0x7FFF) << 20;
    float w;
    std::memcpy(&w, &bits, sizeof w);
    return w;
}

void Peak_Analysis()
{
    const auto& s = buffers.spectrum;
    // Bins 0 and 1 and the last two bins are never the peak, so the five-bin centroid stays inside
    // the array. On a tie the lowest bin wins, because the compare is strict.
    int peak = 2;
    state.peak_value = s[2];
    for (int i = 3; i <= BINS - 3; ++i)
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
    // The centroid bin times Fadc over 512, in thousands: a centroid of 64 with Fadc 8000 gives
    // 1.000. sum is never zero, because every weight is positive.
    state.freq = static_cast<float>(weighted / sum * state.Fadc / 512.0 * 0.001);
    // Each new reading counts for one eighth: an average of 1.000 and a reading of 1.800 give
    // 1.100.
    state.avg_freq = static_cast<float>((state.avg_freq * 7.0 + state.freq) / 8.0);
}

void Average_Frames()
{
    // Row 0 of the history is the newest frame, so modes 1 to 3 average the latest 2, 4 or 8
    // frames.
    const auto& h = buffers.history;
    for (int i = 0; i < BINS; ++i) {
        int16_t sum = 0;
        int shift = 0;
        int frames = 1;
        switch (state.avg_mode) {
        case 1: frames = 2; shift = 1; break;
        case 2: frames = 4; shift = 2; break;
        case 3: frames = 8; shift = 3; break;
        default: break;
        }
        for (int n = 0; n < frames; ++n)
            sum = static_cast<int16_t>(sum + h[n][i]);
        buffers.spectrum[i] = static_cast<int8_t>(sum >> shift);
    }
}

void Spec_Grid()
{
    int driver = platform::EGA, mode = platform::EGAHI;
    const int registered = platform::registerbgidriver(platform::EGAVGA_driver);
    platform::initgraph(&driver, &mode, "");
    // A failed driver registration is reported by its own negative code instead of by graphresult.
    const int rc = registered < 0 ? registered : platform::graphresult();
    if (rc != platform::grOk) {
        char text[200];
        std::snprintf(text, sizeof text, "Graphics error: %s\n", platform::grapherrormsg(rc));
        print(text);
        print("Press any key to halt:");
        // Waits for a key only while keys can still come, then ends the program with status 1.
        if (!platform::console_keys_ended())
            platform::getch();
        platform::console_shutdown();
        std::exit(1);
    }
    platform::cleardevice();
    graph_viewport();
    platform::setcolor(2);
    // Eleven lines each way, 26 pixels apart, make a 260-pixel square.
    for (int k = 0; k <= 260; k += 26) {
        platform::line(0, k, 260, k);
        platform::line(k, 0, k, 260);
    }
    static const char* const labels[] = {"+20", "+10", " +0", "-10", "-20", "-30", "-40", "-50", "-60", "-70"};
    for (int k = 0; k < 10; ++k)
        platform::outtextxy(2, 2 + 26 * k, labels[k]);
    // Leaves XOR mode and colour 15 set for the bars that follow.
    platform::setwritemode(platform::XOR_PUT);
    platform::setcolor(15);
}

void Draw_Spectrum()
{
    char text[40];
    platform::setcolor(15);
    platform::setwritemode(platform::XOR_PUT);
    for (int i = 0; i < BINS; ++i) {
        // Value 0 puts the bar top at row 128, and larger values rise. A bar covers the rows below
        // bar_top, so in XOR mode only the rows between the old top and the new top are drawn:
        // they are added when the bar grows and erased when it shrinks.
        const int t = 128 - buffers.spectrum[i];
        const int b = buffers.bar_top[i];
        if (b < t)
            platform::line(i, b + 1, i, t);
        else if (b > t)
            platform::line(i, t + 1, i, b);
        buffers.bar_top[i] = static_cast<int16_t>(t);
    }
    platform::setfillstyle(platform::EMPTY_FILL, 0);
    // The empty fill paints the background, which wipes the previous marker text.
    platform::bar(0, kMarkerRow, 256, 268);
    // A peak in the left half gets the caret before the number. Otherwise the number starts 67
    // pixels further left and the caret comes after it.
    if (state.marker_x < 128) {
        std::snprintf(text, sizeof text, "^ %7.3f", static_cast<double>(state.avg_freq));
        platform::outtextxy(state.marker_x, kMarkerRow, text);
    } else {
        std::snprintf(text, sizeof text, "%7.3f ^", static_cast<double>(state.avg_freq));
        platform::outtextxy(state.marker_x - 67, kMarkerRow, text);
    }
}

void Peak_Hold()
{
    // Draws in the XOR mode that Draw_Spectrum set; every caller runs Draw_Spectrum just before
    // this.
    platform::setcolor(12);
    for (int i = 0; i < BINS; ++i) {
        const int t = 128 - buffers.spectrum[i];
        int h = buffers.hold_count[i] + 1;
        int y = buffers.tick_y[i];
        // A tick moves when the bar has risen past it or its hold of 8 frames has run out; it is
        // erased and redrawn in XOR. A risen bar pulls the tick up to the bar top and restarts the
        // hold. Otherwise the tick falls 6 rows per frame, or 1 row once it is within 6 rows of
        // the bar top. For example, a tick at row 100 over a bar top at row 110 falls to 106, then
        // to 107.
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

void Draw_Panel()
{
    // Uses COPY_PUT so the text overwrites what was there; Draw_Spectrum sets XOR again before it
    // draws the bars.
    platform::setwritemode(platform::COPY_PUT);
    platform::setviewport(334, 0, 639, 340, 1);
    platform::clearviewport();
    platform::setcolor(11);
    static const char* const avg_texts[] = {"A    avg    => 1 frame", "A    avg    => 2 frames",
                                            "A    avg    => 4 frames", "A    avg    => 8 frames"};
    static const char* const gains[] = {"+0dB      6.0 Vmax", "+6dB      3.0 Vmax", "+12dB     1.5 Vmax",
                                        "+0dB      6.0 Vmax"};
    // Any mode outside 1 to 3 shows the single-frame text, to match Average_Frames.
    const int avg = state.avg_mode >= 1 && state.avg_mode <= 3 ? state.avg_mode : 0;
    const int c = state.control;
    const bool synch = (c & 0x20) != 0;
    char tprd[40], ta[40], tb[40], ra[40], rb[40], mek[40];
    std::snprintf(tprd, sizeof tprd, "Del  TIM0-  => Tprd=%02ld", static_cast<long>(state.TIM0));
    std::snprintf(ta, sizeof ta, "F2   TA--   => TA=%02d", state.TA);
    std::snprintf(tb, sizeof tb, "F4   TB--   => TB=%02d", state.TB);
    std::snprintf(ra, sizeof ra, "F6   RA--   => RA=%02d", state.RA);
    std::snprintf(rb, sizeof rb, "F8   RB--   => RB=%02d", state.RB);
    char bits[9];
    kav5apps::Bits2Str(bits, c);
    std::snprintf(mek, sizeof mek, "MEK CTRL: %s", bits);
    const char* const rows[] = {
        "Q    quit", "R    reset", avg_texts[avg], nullptr, "Ins  TIM0+", tprd, nullptr,
        "F1   TA++", ta, "F3   TB++", tb, "F5   RA++", ra, "F7   RB++", rb, nullptr, mek,
        "          ||||||",
        "  use num |||||+---6   BP filter",
        "  keys to |||+-----5   Loopback",
        "  toggle  ||+------4   AIN/AUXIN",
        "  bits    |+-------3   Asynch/synch",
        "          +--------1,2 gain bits",
        nullptr,
        gains[(c >> 6) & 3],
        synch ? "Synch     Fadc==Fdac" : "Asynch    Fadc!=Fdac",
        (c & 0x10) ? "AUXIN     ENABLE" : "AIN       ENABLE",
        (c & 0x08) ? "loopback  ENABLE" : "loopback  DISABLE",
        (c & 0x04) ? "BP filter ENABLE" : "BP filter DISABLE",
    };
    // The rows are 10 pixels apart, and a null entry leaves a blank row.
    int y = 1;
    for (const char* row : rows) {
        if (row)
            platform::outtextxy(1, y, row);
        y += 10;
    }
    graph_viewport();
    // The rates are worked out each time the panel is drawn, and Peak_Analysis uses the resulting
    // Fadc. One TIM0 unit is 1.6e-7 s, so TIM0=1, TA=10 and TB=50 give an Fdac of 12500. In synch
    // mode Fadc equals Fdac.
    const double unit = state.TIM0 * 8e-8 * 2;
    state.Fdac = static_cast<float>(1.0 / (unit * state.TA * state.TB));
    state.Fadc = synch ? state.Fdac : static_cast<float>(1.0 / (unit * state.RA * state.RB));
    state.hz_div = static_cast<float>(state.Fadc * 1.015625 / 20.0);
    platform::setfillstyle(platform::EMPTY_FILL, 0);
    platform::bar(0, 269, 260, 310);
    char text[80];
    std::snprintf(text, sizeof text, "Hz/div=%7.2f", static_cast<double>(state.hz_div));
    platform::outtextxy(10, 270, text);
    std::snprintf(text, sizeof text, "  Fdac=%7.2f", static_cast<double>(state.Fdac));
    platform::outtextxy(10, 285, text);
    if (synch)
        std::snprintf(text, sizeof text, "  Fadc=Fdac");
    else
        std::snprintf(text, sizeof text, "  Fadc=%7.2f", static_cast<double>(state.Fadc));
    platform::outtextxy(10, 295, text);
    platform::outtextxy(10, 315, "Note: A sawtooth signal generated by the DAC can be looped");
    platform::outtextxy(10, 325, "      back for self analysis using the number 5 key");
}
int Spec_Keys()
{
    if (platform::kbhit()) {
        const auto key = static_cast<uint16_t>(platform::bioskey(0));
        const int scan = key >> 8;
        // Repeating the same key raises the step by 1 each time; any other key quarters it, so 40
        // becomes 10. The step then stays within 1 to 200 and sets how far Ins and Del move TIM0.
        state.step = static_cast<int16_t>(key == state.last_key ? state.step + 1 : state.step / 4);
        state.step = kav5apps::Limit(state.step, int16_t{1}, int16_t{200});
        state.last_key = key;
        // Q ends the program here, even from inside the frame wait.
        if (scan == 0x10)
            end_program(0);
        if (scan == 0x13)
            return 1;
        // An unknown key returns without calling bound or redrawing the panel.
        if (!apply_key(scan))
            return 0;
        bound();
    }
    // This line also runs when no key is pending, which draws the first panel and sets the rates.
    Draw_Panel();
    return 0;
}

// Moves each frame one row older and reuses the oldest row as row 0, which Exchange_Frame then
// overwrites with the new frame.
void Rotate_History()
{
    auto& h = buffers.history;
    const auto oldest = h[HISTORY - 1];
    for (int n = HISTORY - 1; n > 0; --n)
        h[n] = h[n - 1];
    h[0] = oldest;
}

MSGS Exchange_Frame(bool changed)
{
    // Settings go to the board only on the first frame after a start and after keys. The first
    // failing write ends the exchange and returns its code.
    if (changed) {
        const auto words = divider_words();
        const uint32_t control = static_cast<uint32_t>(static_cast<int32_t>(state.control));
        const std::pair<uint32_t, uint32_t> writes[] = {
            {kTimer0Period, state.TIM0}, {kTimer0Count, state.timer_count},
            {kTimer1Period, state.TIM0}, {kTimer1Count, state.timer_count}, {SPECTRUM_BLOCK + 2, words[0]},
            {SPECTRUM_BLOCK + 3, words[1]}, {SPECTRUM_BLOCK + 4, control}, {SPECTRUM_BLOCK + 7, control},
        };
        for (const auto& [address, value] : writes) {
            const MSGS rc = putmem(address, 1, &value);
            if (rc != NO_ERR)
                return rc;
        }
    }
    // Each word packs four signed bins, lowest byte first: 0x00FF10F8 gives -8, 16, -1 and 0.
    std::array<uint32_t, BINS / 4> frame{};
    const MSGS rc = getmem(FRAME_ADDRESS, BINS / 4, frame.data());
    if (rc != NO_ERR)
        return rc;
    for (int k = 0; k < BINS / 4; ++k)
        for (int j = 0; j < 4; ++j)
            buffers.history[0][4 * k + j] = static_cast<int8_t>(frame[k] >> (8 * j));
    const uint32_t done = 2;
    // Written once the frame has been copied; its result is not checked.
    putmem(SPECTRUM_BLOCK, 1, &done);
    return NO_ERR;
}

int spec_512_main(int argc, char** argv)
{
    platform::clrscr();
    set_command_line(argc, argv);
    Scan_Command_line("SPEC_512.EXE");
    platform::clrscr();
    for (;;) {
        int status = 0;
        // A false return ends the program with the status that Start_Program set.
        if (!kav5apps::Start_Program(10000, kTargetFile, &status))
            return status;
        // Before the first frame, this draws the grid, clears the buffers, shows the panel with
        // its rates, and then draws bars and ticks from the cleared buffers.
        Spec_Grid();
        clear_buffers();
        Spec_Keys();
        Draw_Spectrum();
        Peak_Hold();
        // Starts as true so that the first exchange writes every setting.
        bool changed = true;
        const char* reason = "";
        for (;;) {
            // The analysis and the drawing use the frame read in the previous pass.
            Peak_Analysis();
            Average_Frames();
            Draw_Spectrum();
            Peak_Hold();
            // Any key handled during the wait counts as a change, even one that applies no
            // setting. The wait has no time limit: only the acknowledge or Q leaves it, and R
            // takes effect only after the acknowledge.
            disable_Mtask();
            HPI_STRB(0);
            int restart = 0;
            for (;;) {
                if (platform::kbhit()) {
                    restart = Spec_Keys();
                    changed = true;
                }
                if (HPI_ACK())
                    break;
                platform::delay(1);
            }
            enable_Mtask();
            if (restart) {
                reason = "";
                break;
            }
            // Rotates before the read so that the new frame lands in row 0.
            Rotate_History();
            const MSGS rc = Exchange_Frame(changed);
            if (rc != NO_ERR) {
                reason = Error_Strg(rc);
                break;
            }
            changed = false;
        }
        // The reason is empty after R and holds the error text after a failed transfer. The board
        // is then reset and the program starts again.
        restart_message(reason);
    }
}

} // namespace spec_512

#ifndef KAV_NO_MAIN
// Left out when KAV_NO_MAIN is defined.
int main(int argc, char** argv)
{
    return spec_512::spec_512_main(argc, argv);
}
#endif

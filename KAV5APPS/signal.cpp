// SIGNAL: the spectrum analyzer with peak tracking. The transform program
// "FFT1024.KAV" leaves 512 log-magnitude bins on the board after every
// transform; this program shows them as bars with falling peak-hold ticks,
// averages frames on request, tracks the strongest component by a five-bin
// centroid and reports when it moves. The graphics can be switched off, the
// texts then go to the text screen.
#include "KAV5APPS/signal.h"

#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/msgs.h"
#include "COMMON/startup.h"
#include "KAV5APPS/app_start.h"
#include "KAV5APPS/scope_helpers.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/graphics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace common;

namespace kav_signal {

SignalState state;
SignalBuffers buffers;

namespace {

const char kTargetFile[] = "FFT1024.KAV";
constexpr uint32_t kTimer0Control = 0x808020;
constexpr uint32_t kTimer0Period = 0x808028;
constexpr uint32_t kTimer0Count = 0x808024;
constexpr uint32_t kTimer1Period = 0x808038;
constexpr uint32_t kTimer1Count = 0x808034;
constexpr int kMarkerRow = 261;

void print(const char* text)
{
    console_print(text);
}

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

int16_t sign_extend16(int value)
{
    return static_cast<int16_t>(value);
}

// The two MEK divider words in the order the transform program takes them.
std::array<uint32_t, 2> divider_words()
{
    const int16_t a = sign_extend16(state.TA * 512 + state.RA * 4);
    const int16_t b = sign_extend16(state.TB * 512 + state.RB * 4 + 2);
    const auto wa = static_cast<uint32_t>(static_cast<int32_t>(a));
    const auto wb = static_cast<uint32_t>(static_cast<int32_t>(b));
    if (state.TB > state.TA)
        return {wa, wb};
    return {wb, wa};
}

void Show_Trend(Trend trend)
{
    if (!state.graphics_on || trend == Trend::None)
        return;
    const int x = state.marker_x < 256 ? state.marker_x + 150 : state.marker_x - 150;
    Out_Text(x, kMarkerRow, trend == Trend::Up ? "Going up!" : "Going down!");
}

bool apply_key(int scan)
{
    switch (scan) {
    case 0x1E:
        state.avg_mode = state.avg_mode >= 1 && state.avg_mode <= 3 ? state.avg_mode + 1 : 1;
        break;
    case 0x22:
        state.graphics_on ^= 1;
        if (state.graphics_on) {
            Spec_Grid();
            clear_buffers();
            Draw_Spectrum();
            Peak_Hold();
        } else {
            platform::closegraph();
        }
        break;
    case 0x2E: state.T0_ctrl = 0x3C1; break;
    case 0x19: state.T0_ctrl = 0x2C1; break;
    case 0x3B: ++state.TA; break;
    case 0x3C: --state.TA; break;
    case 0x3D: ++state.TB; break;
    case 0x3E: --state.TB; break;
    case 0x3F: ++state.RA; break;
    case 0x40: --state.RA; break;
    case 0x41: ++state.RB; break;
    case 0x42: --state.RB; break;
    case 0x02: state.control ^= 0x80; break;
    case 0x03: state.control ^= 0x40; break;
    case 0x04: state.control ^= 0x20; break;
    case 0x05: state.control ^= 0x10; break;
    case 0x06: state.control ^= 0x08; break;
    case 0x07: state.control ^= 0x04; break;
    case 0x52: state.TIM0 -= static_cast<uint32_t>(state.step); break;
    case 0x53: state.TIM0 += static_cast<uint32_t>(state.step); break;
    default:
        return false;
    }
    return true;
}

void bound()
{
    using kav5apps::Limit;
    state.TA = Limit(state.TA, int16_t{3}, int16_t{31});
    state.TB = Limit(state.TB, int16_t{12}, int16_t{63});
    state.RA = Limit(state.RA, int16_t{3}, int16_t{31});
    state.RB = Limit(state.RB, int16_t{12}, int16_t{63});
    state.TIM0 = static_cast<uint32_t>(Limit(static_cast<int32_t>(state.TIM0), 0, 64));
}

void end_program(int status)
{
    enable_Mtask();
    platform::closegraph();
    platform::_setcursortype(platform::_NORMALCURSOR);
    platform::console_shutdown();
    std::exit(status);
}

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
    buffers.hold_count.fill(8);
    buffers.tick_y.fill(255);
    buffers.bar_top.fill(255);
}

void reset_signal()
{
    state = SignalState{};
    clear_buffers();
}

bool dos_stamp(const std::string& name, int32_t* stamp)
{
    const long long t = platform::dos_file_time(name);
    if (t < 0)
        return false;
    const std::time_t when = static_cast<std::time_t>(t);
    std::tm local{};
    if (!localtime_r(&when, &local))
        return false;
    const uint32_t date = static_cast<uint32_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    const uint32_t time = static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    *stamp = static_cast<int32_t>(((date & 0xFFFF) << 16) | (time & 0xFFFF));
    return true;
}

MSGS Load_Cached(const char* list_file)
{
    const std::string hex = derived_name(list_file, "HEX");
    int32_t list_stamp = 0;
    if (dos_stamp(list_file, &list_stamp)) {
        int32_t hex_stamp = 0;
        // A list file not older than its image rebuilds it, whether or not
        // the old image could be deleted: the conversion rewrites it.
        const bool exists = dos_stamp(hex, &hex_stamp);
        if (!exists || list_stamp >= hex_stamp) {
            platform::dos_remove(hex);
            const MSGS rc = Load_File(list_file, FILE2HEX);
            if (rc != NO_ERR)
                return rc;
        }
    }
    return Load_File(list_file, LOADHEX);
}

float bin_weight(int value)
{
    const uint32_t v = static_cast<uint32_t>(value + 1016);
    const uint32_t bits = (v & 0x7FFF) << 20;
    float w;
    std::memcpy(&w, &bits, sizeof w);
    return w;
}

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
    const auto& s = buffers.spectrum;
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
    state.freq = static_cast<float>(weighted / sum * state.Fadc / 1024.0 * 0.001);
    const Trend trend = Check_Trend(state.freq, state.avg_freq);
    state.avg_freq = static_cast<float>((state.avg_freq + state.freq) / 2.0);
    return trend;
}

void Average_Frames()
{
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

void Out_Text(int x, int y, const char* text)
{
    if (state.graphics_on) {
        platform::outtextxy(x, y, text);
        return;
    }
    const int column = kav5apps::Limit(x * 80 / 640 + 1, 1, 60);
    const int row = kav5apps::Limit(y * 25 / 250 + 1, 1, 25);
    platform::gotoxy(column, row);
    platform::cputs(text);
}

void Spec_Grid()
{
    if (!state.graphics_on)
        return;
    int driver = platform::EGA, mode = platform::EGAHI;
    const int registered = platform::registerbgidriver(platform::EGAVGA_driver);
    platform::initgraph(&driver, &mode, "");
    const int rc = registered < 0 ? registered : platform::graphresult();
    if (rc != platform::grOk) {
        char text[200];
        std::snprintf(text, sizeof text, "Graphics error: %s\n", platform::grapherrormsg(rc));
        print(text);
        print("Press any key to halt:");
        if (!platform::console_keys_ended())
            platform::getch();
        platform::console_shutdown();
        std::exit(1);
    }
    platform::cleardevice();
    platform::setviewport(0, 0, 639, 340, 1);
    platform::setcolor(2);
    for (int y = 0; y <= 520; y += 26)
        platform::line(0, y, 520, y);
    platform::setlinestyle(platform::DOTTED_LINE, 0, platform::NORM_WIDTH);
    for (int x = 0; x <= 520; x += 26)
        platform::line(x, 0, x, 520);
    platform::setlinestyle(platform::SOLID_LINE, 0, platform::NORM_WIDTH);
    for (int x = 0; x <= 520; x += 52)
        platform::line(x, 0, x, 520);
    platform::setfillstyle(platform::EMPTY_FILL, 0);
    platform::bar(0, 262, 639, 340); // the panel's rows
    static const char* const labels[] = {"+20", "+10", " +0", "-10", "-20", "-30", "-40", "-50", "-60", "-70"};
    for (int k = 0; k < 10; ++k)
        Out_Text(2, 2 + 26 * k, labels[k]);
    platform::setwritemode(platform::XOR_PUT);
    platform::setcolor(15);
}

void Draw_Spectrum(Trend trend)
{
    char text[40];
    if (!state.graphics_on) {
        std::snprintf(text, sizeof text, "Frq=%7.3f khz", static_cast<double>(state.avg_freq));
        Out_Text(1, 100, text);
        return;
    }
    platform::setcolor(15);
    platform::setwritemode(platform::XOR_PUT);
    for (int i = 0; i < BINS; ++i) {
        const int t = 128 - buffers.spectrum[i];
        const int b = buffers.bar_top[i];
        if (b < t)
            platform::line(i, b + 1, i, t);
        else if (b > t)
            platform::line(i, t + 1, i, b);
        buffers.bar_top[i] = static_cast<int16_t>(t);
    }
    platform::setfillstyle(platform::EMPTY_FILL, 0);
    platform::bar(0, kMarkerRow, 550, 268);
    if (state.marker_x < 256) {
        std::snprintf(text, sizeof text, "^ %7.3f ", static_cast<double>(state.avg_freq));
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
    if (!state.graphics_on)
        return;
    platform::setcolor(12);
    for (int i = 0; i < BINS; ++i) {
        const int t = 128 - buffers.spectrum[i];
        int h = buffers.hold_count[i] + 1;
        int y = buffers.tick_y[i];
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
    G_setwritemode(platform::COPY_PUT);
    G_setviewport(0, 262, 639, 340, 1);
    G_clearviewport();
    G_setcolor(11);
    const bool clock = (state.T0_ctrl & 0x100) != 0;
    double ft0;
    if (clock) {
        ft0 = state.TIM0 == 0 ? 12500000.0 : 1.0 / (state.TIM0 * 1.6e-7);
    } else {
        if (state.TIM0 == 0)
            state.TIM0 = 1;
        ft0 = 1.0 / (state.TIM0 * 8e-8);
    }
    const bool synch = (state.control & 0x20) != 0;
    state.Fdac = static_cast<float>(ft0 / (2.0 * state.TA * state.TB));
    state.Fadc = synch ? state.Fdac : static_cast<float>(ft0 / (2.0 * state.RA * state.RB));
    state.hz_div = static_cast<float>(state.Fadc * 0.5078125 / 20.0);

    static const char* const avg_texts[] = {"[Q]uit [R]eset [A]vg(1)", "[Q]uit [R]eset [A]vg(2)",
                                            "[Q]uit [R]eset [A]vg(4)", "[Q]uit [R]eset [A]vg(8)"};
    const int avg = state.avg_mode >= 1 && state.avg_mode <= 3 ? state.avg_mode : 0;
    char text[80];
    Out_Text(1, 9, avg_texts[avg]);
    std::snprintf(text, sizeof text, "F1:F2   TA   = %02d", state.TA);
    Out_Text(1, 18, text);
    std::snprintf(text, sizeof text, "F3:F4   TB   = %02d", state.TB);
    Out_Text(1, 27, text);
    std::snprintf(text, sizeof text, "F5:F6   RA   = %02d", state.RA);
    Out_Text(1, 36, text);
    std::snprintf(text, sizeof text, "F7:F8   RB   = %02d", state.RB);
    Out_Text(1, 45, text);
    char bits[9];
    kav5apps::Bits2Str(bits, state.control);
    std::snprintf(text, sizeof text, "MEK CTRL: %s", bits);
    Out_Text(1, 54, text);
    Out_Text(1, 63, " Use [1-6] keys");
    std::snprintf(text, sizeof text, "Hz/div=%7.2f", static_cast<double>(state.hz_div));
    Out_Text(200, 9, text);
    std::snprintf(text, sizeof text, " Fdac=%7.2f", static_cast<double>(state.Fdac));
    Out_Text(200, 18, text);
    if (synch)
        std::snprintf(text, sizeof text, " Fadc=Fdac");
    else
        std::snprintf(text, sizeof text, " Fadc=%7.2f", static_cast<double>(state.Fadc));
    Out_Text(200, 27, text);
    std::snprintf(text, sizeof text, "[Ins]/[Del] TIM0=%02ld", static_cast<long>(state.TIM0));
    Out_Text(400, 9, text);
    std::snprintf(text, sizeof text, clock ? "T0_ctrl %08lx Clk" : "T0_ctrl %08lx Pls",
                  static_cast<unsigned long>(state.T0_ctrl));
    Out_Text(400, 18, text);
    Out_Text(400, 27, "[C/P] Clock/Pulse mode");
    std::snprintf(text, sizeof text, "T0 freq %7.2f", ft0);
    Out_Text(400, 36, text);
    G_setviewport(0, 0, 639, 340, 1);
}

int Signal_Keys()
{
    if (platform::kbhit()) {
        const auto key = static_cast<uint16_t>(platform::bioskey(0));
        const int scan = key >> 8;
        state.step = static_cast<int16_t>(key == state.last_key ? state.step + 1 : state.step / 4);
        state.step = kav5apps::Limit(state.step, int16_t{1}, int16_t{200});
        state.last_key = key;
        if (scan == 0x10)
            end_program(0);
        if (scan == 0x13)
            return 1;
        if (!apply_key(scan))
            return 0;
        bound();
    }
    Draw_Panel();
    return 0;
}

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
    if (changed) {
        const auto words = divider_words();
        const uint32_t control = static_cast<uint32_t>(static_cast<int32_t>(state.control));
        const std::pair<uint32_t, uint32_t> writes[] = {
            {kTimer0Control, state.T0_ctrl}, {kTimer0Period, state.TIM0}, {kTimer0Count, state.timer_count},
            {kTimer1Period, state.TIM0}, {kTimer1Count, state.timer_count}, {SPECTRUM_BLOCK + 2, words[0]},
            {SPECTRUM_BLOCK + 3, words[1]}, {SPECTRUM_BLOCK + 4, control}, {SPECTRUM_BLOCK + 1, control},
        };
        for (const auto& [address, value] : writes) {
            const MSGS rc = putmem(address, 1, &value);
            if (rc != NO_ERR)
                return rc;
        }
    }
    std::array<uint32_t, BINS / 4> frame{};
    const MSGS rc = getmem(FRAME_ADDRESS, BINS / 4, frame.data());
    if (rc != NO_ERR)
        return rc;
    for (int k = 0; k < BINS / 4; ++k)
        for (int j = 0; j < 4; ++j)
            buffers.history[0][4 * k + j] = static_cast<int8_t>(frame[k] >> (8 * j));
    const uint32_t done = 2;
    putmem(SPECTRUM_BLOCK, 1, &done);
    return NO_ERR;
}

int signal_main(int argc, char** argv)
{
    platform::clrscr();
    set_command_line(argc, argv);
    Scan_Command_line("SIGNAL.EXE");
    platform::clrscr();
    for (;;) {
        int status = 0;
        if (!kav5apps::Start_Link(10000, &status))
            return status;
        HALT_CPU();
        const MSGS loaded = Load_Cached(kTargetFile);
        if (loaded != NO_ERR) {
            kav5apps::Show_Load_Failure(kTargetFile, loaded);
            return 1;
        }
        RUN_CPU();
        Spec_Grid();
        clear_buffers();
        Signal_Keys();
        Draw_Spectrum();
        Peak_Hold();
        bool changed = true;
        const char* reason = "";
        for (;;) {
            const Trend trend = Peak_Analysis();
            Average_Frames();
            Draw_Spectrum(trend);
            Peak_Hold();
            disable_Mtask();
            HPI_STRB(0);
            int restart = 0;
            for (;;) {
                if (platform::kbhit()) {
                    restart = Signal_Keys();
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
            Rotate_History();
            const MSGS rc = Exchange_Frame(changed);
            if (rc != NO_ERR) {
                reason = Error_Strg(rc);
                break;
            }
            changed = false;
        }
        restart_message(reason);
    }
}

} // namespace kav_signal

#ifndef KAV_NO_MAIN
int main(int argc, char** argv)
{
    return kav_signal::signal_main(argc, argv);
}
#endif

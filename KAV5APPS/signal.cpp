// SIGNAL: the spectrum analyzer with peak tracking over the transform
// program "FFT1024.KAV" and its 512 bins. Beside the shared spectrum display
// it owns the timer 0 set-up (clock or pulse mode), the switch between
// graphics and the text screen, the trend report and a HEX image of the
// transform program kept beside its list file.
#include "KAV5APPS/signal.h"

#include "COMMON/hexfile.h"
#include "COMMON/loadfile.h"
#include "COMMON/msgs.h"
#include "KAV5APPS/scope_helpers.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "platform/graphics.h"
#include "platform/program_end.h"

#include <cstdio>
#include <ctime>

using namespace common;
using spectrum::Out_Text;
using spectrum::state;

namespace kav_signal {

namespace {

namespace keys = platform::scan;

bool own_key(int scan)
{
    switch (scan) {
    case keys::G:
        state.graphics_on ^= 1;
        if (state.graphics_on) {
            Spec_Grid();
            spectrum::clear_buffers();
            spectrum::Draw_Spectrum();
            spectrum::Peak_Hold();
        } else {
            platform::closegraph();
        }
        return true;
    case keys::C: state.T0_ctrl = 0x3C1; return true;
    case keys::P: state.T0_ctrl = 0x2C1; return true;
    default: return false;
    }
}

} // namespace

const spectrum::Variant VARIANT = {
    .program = "SIGNAL.EXE",
    .target_file = "FFT1024.KAV",
    .bins = BINS,
    .frame_address = FRAME_ADDRESS,
    .points = 1024.0,
    .smoothing = 2.0,
    .trend = true,
    .timer0_control = true,
    .control_copy = 1,
    .tim0_low = 0,
    .marker_right = 550,
    .marker_flip = 256,
    .marker_format = "^ %7.3f ",
    .load = Load_Cached,
    .grid = Spec_Grid,
    .panel = Draw_Panel,
    .own_key = own_key,
};

void reset_signal()
{
    spectrum::reset(VARIANT);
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

// The image looked at is the one the load of the list file reads. A list
// file not older than it rebuilds it; nothing is deleted: the conversion
// replaces that image or, beside two case twins of it, neither of them, and
// writes the image of the list file's own name, which the load then reads
// (the name is upper-case, as the conversion writes it). So a twin the user
// keeps is never written over or taken for the cache. An image that does
// not read whole is no cache either: it is made again.
MSGS Load_Cached(const char* list_file)
{
    const std::string hex = derived_name(list_file, "hex");
    int32_t list_stamp = 0;
    if (dos_stamp(list_file, &list_stamp)) {
        int32_t hex_stamp = 0;
        const bool exists = dos_stamp(hex, &hex_stamp);
        if (!exists || list_stamp >= hex_stamp || !Hex_Image_Whole(hex.c_str())) {
            const MSGS rc = Load_File(list_file, FILE2HEX);
            if (rc != NO_ERR)
                return rc;
        }
    }
    return Load_File(list_file, LOADHEX);
}

void Spec_Grid()
{
    if (!state.graphics_on)
        return;
    spectrum::open_graphics();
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

void Draw_Panel()
{
    spectrum::G_setwritemode(platform::COPY_PUT);
    spectrum::G_setviewport(0, 262, 639, 340, 1);
    spectrum::G_clearviewport();
    spectrum::G_setcolor(11);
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
    spectrum::G_setviewport(0, 0, 639, 340, 1);
}

int Signal_Keys()
{
    return spectrum::Spectrum_Keys();
}

int signal_main(int argc, char** argv)
{
    return spectrum::run(VARIANT, argc, argv);
}

} // namespace kav_signal

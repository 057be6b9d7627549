// KAV_SG: the waveform generator. The target program "KAVSG.KAV" adds up to
// 14 waveform components, a DC offset and a random component on the MEK
// output; the waveform itself comes from one of four modules loaded into
// the running program. The host keeps the settings, computes each
// component's phase increment and rewrites GEN_BLOCK after every key, the
// control word at +4 last.
#include "KAV5APPS/kav_sg.h"

#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/startup.h"
#include "KAV5APPS/gen_block.h"
#include "KAV5APPS/scope_helpers.h"
#include "platform/console.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace common;
using kav5apps::GEN_BLOCK;
using kav5apps::Limit;

namespace kav_sg {

int32_t TIM0;
float Fdac, Vfs;
int selected_line, TA, TB, RA, RB, control;
std::array<SG_ROW, 16> rows;
const char* module_name;

namespace {

const char kTargetFile[] = "KAVSG.KAV";
const char kSineModule[] = "SINE_SG.KAV";
constexpr int kLastLine = 15;

struct Module {
    int scan;
    const char* file;
};
constexpr Module kModules[] = {
    {0x08, "SINE_SG.KAV"}, {0x09, "RAMP_SG.KAV"}, {0x0A, "SAWT_SG.KAV"}, {0x0B, "RAND_SG.KAV"},
};

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    char text[128];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

float up(float v) { return static_cast<float>(v * 1.1 + 0.0001); }
float down(float v) { return static_cast<float>(v / 1.1 - 0.0001); }

SG_ROW& selected_row() { return rows[static_cast<std::size_t>(selected_line)]; }

void show_failure(const char* name, MSGS rc)
{
    char text[200];
    std::snprintf(text, sizeof text, "%s %s\n", name, Error_Strg(rc));
    console_print(text);
}

MSGS load_module(const char* file)
{
    const MSGS rc = Load_File(file, LOAD);
    if (rc == NO_ERR)
        module_name = file;
    return rc;
}

void quit_question()
{
    platform::clrscr();
    platform::_setcursortype(platform::_NORMALCURSOR);
    platform::cputs("Kill signal generator on exit [Y,N]?");
    if (std::toupper(platform::getch()) == 'Y')
        KAV_reset();
    console_print("\n");
    platform::console_shutdown();
    std::exit(0);
}

// Applies a key: 0 handled, 1 restart, -1 a key the table does not list.
int apply_key(int scan)
{
    switch (scan) {
    case 0x3B: ++TA; return 0;
    case 0x3C: --TA; return 0;
    case 0x3D: ++TB; return 0;
    case 0x3E: --TB; return 0;
    case 0x54: ++RA; return 0;
    case 0x55: --RA; return 0;
    case 0x56: ++RB; return 0;
    case 0x57: --RB; return 0;
    case 0x43: --TIM0; return 0;
    case 0x44: ++TIM0; return 0;
    case 0x50:
        if (selected_line < kLastLine && selected_row().frequency != 0.0f)
            ++selected_line;
        return 0;
    case 0x48:
        if (selected_line > 0)
            --selected_line;
        return 0;
    case 0x53: selected_row().frequency = 0.0f; return 0;
    case 0x3F: selected_row().amplitude = up(selected_row().amplitude); return 0;
    case 0x40: selected_row().amplitude = down(selected_row().amplitude); return 0;
    case 0x41: selected_row().frequency = up(selected_row().frequency); return 0;
    case 0x42: selected_row().frequency = down(selected_row().frequency); return 0;
    case 0x1E: selected_row().amplitude = kav5apps::Edit_Float(selected_row().amplitude, " A"); return 0;
    case 0x21: selected_row().frequency = kav5apps::Edit_Float(selected_row().frequency, " F"); return 0;
    case 0x10: quit_question(); return 0;
    default: break;
    }
    if (scan >= 0x02 && scan <= 0x07) {
        control ^= 1 << (7 - (scan - 0x02));
        return 0;
    }
    for (const Module& m : kModules)
        if (m.scan == scan)
            return load_module(m.file) == NO_ERR ? 0 : 1;
    return -1;
}

void recompute()
{
    Fdac = kav5apps::Sample_Rate(TIM0, TA, TB);
    for (std::size_t r = 2; r < rows.size(); ++r) {
        SG_ROW& row = rows[r];
        row.amplitude = Limit(row.amplitude, -100.0f, 100.0f);
        row.frequency = Limit(row.frequency, -1e9f, 1e9f);
        row.increment = static_cast<float>(row.frequency * 128.0 / Fdac);
        row.phase = 0.0f;
    }
    rows[0].amplitude = Limit(rows[0].amplitude, -100.0f, 100.0f);
    Vfs = kav5apps::Vfs_For(TIM0, TA);
}

void draw()
{
    char bits[9];
    kav5apps::Bits2Str(bits, control);
    const std::string left[5] = {
        format("  F1:F2   TA  = %02d  (xmit=dac)     ", TA),
        format("  F3:F4   TB  = %02d                 ", TB),
        format("  SF1:SF2 RA  = %02d  (recv=adc)     ", RA),
        format("  SF3:SF4 RB  = %02d                 ", RB),
        format("  F9:F10  TIM0= %02ld  (timer 0 )     ", static_cast<long>(TIM0)),
    };
    const std::string right[5] = {
        "  [1-6] set MEK ctrl bits",
        format("  %s", bits),
        " 7,8,9,0 Keys change waveform",
        " Sine, Ramp, Triangle, Rand",
        format("  Fdac=%7.2f", static_cast<double>(Fdac)),
    };
    // The legend names the keys as they act: F7:F8 the frequency, F5:F6 the
    // amplitude.
    kav5apps::Draw_Gen_Frame(left, right,
                             " (Q)uit (R)eset               [F7:F8](F)requency   [F5:F6](A)mplitude");
    int screen_row = 10;
    for (int line = 0; line <= kLastLine; ++line) {
        const SG_ROW& r = rows[static_cast<std::size_t>(line)];
        std::string text;
        if (line == 0)
            text = format("   %7.6f Vdc offset    ", static_cast<double>(r.amplitude));
        else if (line == 1)
            text = format(" + %7.6f Vac random    ", static_cast<double>(r.amplitude));
        else
            text = format(" + %7.6f * sin(%7.6f)", static_cast<double>(r.amplitude),
                          static_cast<double>(r.frequency));
        kav5apps::Draw_List_Line(screen_row++, line == selected_line, text);
        if (line >= 2 && r.frequency == 0.0f)
            break;
    }
    if (selected_line < screen_row - 10)
        platform::gotoxy(44, 10 + selected_line);
}

// Starts the link, the generator and its sine module: false when the
// program ends, with the status to end with.
bool start(int* status)
{
    while (Init_Communication(10000) != NO_ERR) {
        if (platform::kbhit()) {
            *status = 0;
            return false;
        }
        if (platform::console_keys_ended()) {
            *status = 1;
            return false;
        }
    }
    HALT_CPU();
    MSGS rc = Load_File(kTargetFile, LOAD);
    if (rc != NO_ERR) {
        show_failure(kTargetFile, rc);
        *status = 1;
        return false;
    }
    RUN_CPU();
    rc = load_module(kSineModule);
    if (rc != NO_ERR) {
        show_failure(kSineModule, rc);
        *status = 1;
        return false;
    }
    return true;
}

MSGS write_timers()
{
    MSGS rc = kav5apps::Put_Word(0x808028, static_cast<uint32_t>(TIM0));
    if (rc == NO_ERR)
        rc = kav5apps::Put_Word(0x808024, 0);
    if (rc == NO_ERR)
        rc = kav5apps::Put_Word(0x808038, static_cast<uint32_t>(TIM0));
    if (rc == NO_ERR)
        rc = kav5apps::Put_Word(0x808034, 0);
    return rc;
}

} // namespace

void reset_kav_sg()
{
    TIM0 = 2;
    Fdac = 1000.0f;
    Vfs = 0.0f;
    selected_line = 0;
    TA = 8, TB = 20, RA = 10, RB = 14;
    control = 3;
    rows = {};
    module_name = nullptr;
}

MSGS Write_Waveform()
{
    platform::delay(50);
    MSGS rc = write_timers();
    if (rc == NO_ERR)
        rc = kav5apps::Put_Divider_Words(TA, RA, TB, RB);
    if (rc == NO_ERR)
        rc = kav5apps::Put_Word(GEN_BLOCK + 3, static_cast<uint32_t>(control));
    if (rc == NO_ERR)
        rc = kav5apps::Put_Float(GEN_BLOCK + 8, static_cast<float>(rows[0].amplitude * 30500.0 / Vfs));
    if (rc == NO_ERR)
        rc = kav5apps::Put_Float(GEN_BLOCK + 6, rows[1].amplitude);
    // Every component, also those the list hides behind a row of frequency 0.
    for (uint32_t e = 0; rc == NO_ERR && e < 14; ++e) {
        const SG_ROW& row = rows[e + 2];
        rc = kav5apps::Put_Float(GEN_BLOCK + 9 + 3 * e, row.increment);
        if (rc == NO_ERR)
            rc = kav5apps::Put_Float(GEN_BLOCK + 0x0A + 3 * e, row.phase);
        if (rc == NO_ERR)
            rc = kav5apps::Put_Float(GEN_BLOCK + 0x0B + 3 * e, row.amplitude / Vfs);
    }
    if (rc == NO_ERR)
        rc = kav5apps::Put_Word(GEN_BLOCK + 4, static_cast<uint32_t>(control));
    return rc;
}

int SG_Keys()
{
    int scan = -1;
    if (platform::kbhit())
        scan = platform::bioskey(0) >> 8;
    rows[0].frequency = rows[1].frequency = 1.0f;
    if (scan >= 0) {
        if (scan == 0x13)
            return 1;
        const int result = apply_key(scan);
        if (result == 1)
            return 1;
        if (result < 0)
            return 0;
        TA = Limit(TA, 3, 31);
        TB = Limit(TB, 12, 63);
        RA = Limit(RA, 3, 31);
        RB = Limit(RB, 12, 63);
        TIM0 = Limit(TIM0, 1, 64);
    }
    platform::clrscr();
    recompute();
    draw();
    return 0;
}

int kav_sg_main(int argc, char** argv)
{
    reset_kav_sg();
    platform::clrscr();
    set_command_line(argc, argv);
    Scan_Command_line("KAV_SG.EXE");
    platform::clrscr();
    bool first_start = true;
    for (;;) {
        int status = 0;
        if (!start(&status))
            return status;
        SG_Keys();
        platform::clrscr();
        const MSGS first = Write_Waveform();
        if (first != NO_ERR) {
            if (first_start) {
                // The board took nothing: say why and end.
                console_print(Error_Strg(first));
                console_print("\n");
                return 1;
            }
            console_print("Communications are being reinitialized");
            KAV_reset();
            continue;
        }
        first_start = false;
        SG_Keys();
        for (;;) {
            while (!platform::kbhit()) {
                if (platform::console_keys_ended())
                    return 1; // nobody can ever press Q
                platform::delay(1);
            }
            if (SG_Keys() == 1 || Write_Waveform() != NO_ERR)
                break;
        }
        console_print("Communications are being reinitialized");
        KAV_reset();
    }
}

} // namespace kav_sg

#ifndef KAV_NO_MAIN
int main(int argc, char** argv)
{
    return kav_sg::kav_sg_main(argc, argv);
}
#endif

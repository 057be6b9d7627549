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
#include "KAV5APPS/app_start.h"
#include "KAV5APPS/gen_block.h"
#include "KAV5APPS/scope_helpers.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/program_end.h"

#include <cctype>
#include <cstdio>
#include <string>

using namespace common;
using kav5apps::GEN_BLOCK;
using kav5apps::Limit;

namespace kav_sg {

KavSgState state;

namespace {

namespace keys = platform::scan;

const char kTargetFile[] = "KAVSG.KAV";
const char kSineModule[] = "SINE_SG.KAV";
constexpr int kLastLine = 15;

struct Module {
    int scan;
    const char* file;
};
constexpr Module kModules[] = {
    {keys::DIGIT_7, "SINE_SG.KAV"},
    {keys::DIGIT_8, "RAMP_SG.KAV"},
    {keys::DIGIT_9, "SAWT_SG.KAV"},
    {keys::DIGIT_0, "RAND_SG.KAV"},
};

kav5apps::Rates rates() { return {state.TA, state.TB, state.RA, state.RB, state.TIM0}; }

SG_ROW& selected_row() { return state.rows[static_cast<std::size_t>(state.selected_line)]; }

MSGS load_module(const char* file)
{
    const MSGS rc = Load_File(file, LOAD);
    if (rc == NO_ERR)
        state.module_name = file;
    return rc;
}

void quit_question()
{
    platform::clrscr();
    platform::_setcursortype(platform::_NORMALCURSOR);
    platform::cputs("Kill signal generator on exit [Y,N]?");
    if (std::toupper(platform::getch()) == 'Y')
        (void)KAV_reset();
    console_print("\n");
    platform::console_shutdown();
    platform::end_program(0);
}

// Applies a key: 0 handled, 1 restart, -1 a key the table does not list.
int apply_key(int scan)
{
    if (kav5apps::Rate_Key(scan, rates()))
        return 0;
    switch (scan) {
    case keys::DOWN:
        if (state.selected_line < kLastLine && selected_row().frequency != 0.0f)
            ++state.selected_line;
        return 0;
    case keys::UP:
        if (state.selected_line > 0)
            --state.selected_line;
        return 0;
    case keys::DEL: selected_row().frequency = 0.0f; return 0;
    case keys::F5: selected_row().amplitude = kav5apps::Step_Up(selected_row().amplitude); return 0;
    case keys::F6: selected_row().amplitude = kav5apps::Step_Down(selected_row().amplitude); return 0;
    case keys::F7: selected_row().frequency = kav5apps::Step_Up(selected_row().frequency); return 0;
    case keys::F8: selected_row().frequency = kav5apps::Step_Down(selected_row().frequency); return 0;
    case keys::A: selected_row().amplitude = kav5apps::Edit_Float(selected_row().amplitude, " A"); return 0;
    case keys::F: selected_row().frequency = kav5apps::Edit_Float(selected_row().frequency, " F"); return 0;
    case keys::Q: quit_question(); return 0;
    default: break;
    }
    if (scan >= keys::DIGIT_1 && scan <= keys::DIGIT_6) {
        state.control ^= 1 << (7 - (scan - keys::DIGIT_1));
        return 0;
    }
    for (const Module& m : kModules)
        if (m.scan == scan)
            return load_module(m.file) == NO_ERR ? 0 : 1;
    return -1;
}

void recompute()
{
    state.Fdac = kav5apps::Sample_Rate(state.TIM0, state.TA, state.TB);
    for (std::size_t r = 2; r < state.rows.size(); ++r) {
        SG_ROW& row = state.rows[r];
        row.amplitude = Limit(row.amplitude, -100.0f, 100.0f);
        row.frequency = Limit(row.frequency, -1e9f, 1e9f);
        row.increment = static_cast<float>(row.frequency * 128.0 / state.Fdac);
        row.phase = 0.0f;
    }
    state.rows[0].amplitude = Limit(state.rows[0].amplitude, -100.0f, 100.0f);
    state.Vfs = kav5apps::Vfs_For(state.TIM0, state.TA);
}

void draw()
{
    char bits[9];
    kav5apps::Bits2Str(bits, state.control);
    std::string left[5];
    kav5apps::Rate_Texts(rates(), left);
    const std::string right[5] = {
        "  [1-6] set MEK ctrl bits",
        kav5apps::Format("  %s", bits),
        " 7,8,9,0 Keys change waveform",
        " Sine, Ramp, Triangle, Rand",
        kav5apps::Format("  Fdac=%7.2f", static_cast<double>(state.Fdac)),
    };
    // The legend names the keys as they act: F7:F8 the frequency, F5:F6 the
    // amplitude.
    kav5apps::Draw_Gen_Frame(left, right,
                             " (Q)uit (R)eset               [F7:F8](F)requency   [F5:F6](A)mplitude");
    int screen_row = 10;
    for (int line = 0; line <= kLastLine; ++line) {
        const SG_ROW& r = state.rows[static_cast<std::size_t>(line)];
        std::string text;
        if (line == 0)
            text = kav5apps::Format("   %7.6f Vdc offset    ", static_cast<double>(r.amplitude));
        else if (line == 1)
            text = kav5apps::Format(" + %7.6f Vac random    ", static_cast<double>(r.amplitude));
        else
            text = kav5apps::Format(" + %7.6f * sin(%7.6f)", static_cast<double>(r.amplitude),
                          static_cast<double>(r.frequency));
        kav5apps::Draw_List_Line(screen_row++, line == state.selected_line, text);
        if (line >= 2 && r.frequency == 0.0f)
            break;
    }
    if (screen_row <= platform::screen_height())
        kav5apps::Show_Link_Notice(); // where the list leaves the last row free
    if (state.selected_line < screen_row - 10)
        platform::gotoxy(44, 10 + state.selected_line);
}

// Starts the link, the generator and its sine module: false when the
// program ends, with the status to end with.
bool start(int* status)
{
    if (!kav5apps::Start_Program(10000, kTargetFile, status))
        return false;
    const MSGS rc = load_module(kSineModule);
    if (rc != NO_ERR) {
        kav5apps::Show_Load_Failure(kSineModule, rc);
        *status = 1;
        return false;
    }
    return true;
}

} // namespace

void reset_kav_sg()
{
    state = KavSgState{};
}

MSGS Write_Waveform()
{
    platform::delay(50);
    MSGS rc = kav5apps::Put_Timers(static_cast<uint32_t>(state.TIM0));
    if (rc == NO_ERR)
        rc = kav5apps::Put_Divider_Words(state.TA, state.RA, state.TB, state.RB);
    if (rc == NO_ERR)
        rc = kav5apps::Put_Word(GEN_BLOCK + 3, static_cast<uint32_t>(state.control));
    if (rc == NO_ERR)
        rc = kav5apps::Put_Float(GEN_BLOCK + 8, static_cast<float>(state.rows[0].amplitude * 30500.0 / state.Vfs));
    if (rc == NO_ERR)
        rc = kav5apps::Put_Float(GEN_BLOCK + 6, state.rows[1].amplitude);
    // Every component, also those the list hides behind a row of frequency 0.
    for (uint32_t e = 0; rc == NO_ERR && e < 14; ++e) {
        const SG_ROW& row = state.rows[e + 2];
        rc = kav5apps::Put_Float(GEN_BLOCK + 9 + 3 * e, row.increment);
        if (rc == NO_ERR)
            rc = kav5apps::Put_Float(GEN_BLOCK + 0x0A + 3 * e, row.phase);
        if (rc == NO_ERR)
            rc = kav5apps::Put_Float(GEN_BLOCK + 0x0B + 3 * e, row.amplitude / state.Vfs);
    }
    if (rc == NO_ERR)
        rc = kav5apps::Put_Word(GEN_BLOCK + 4, static_cast<uint32_t>(state.control));
    return rc;
}

namespace {

// SG_Keys, the screen drawn or not.
int handle_keys(bool show)
{
    int scan = -1;
    if (platform::kbhit())
        scan = platform::scan_of(platform::bioskey(0));
    state.rows[0].frequency = state.rows[1].frequency = 1.0f;
    if (scan >= 0) {
        if (scan == keys::R)
            return 1;
        const int result = apply_key(scan);
        if (result == 1)
            return 1;
        if (result < 0)
            return 0;
        kav5apps::Bound_Rates(rates());
    }
    platform::clrscr();
    recompute();
    if (show)
        draw();
    return 0;
}

} // namespace

int SG_Keys() { return handle_keys(true); }

int kav_sg_main(int argc, char** argv)
{
    reset_kav_sg();
    platform::clrscr();
    set_command_line(argc, argv);
    (void)Scan_Command_line("KAV_SG.EXE");
    platform::clrscr();
    bool first_start = true;
    for (;;) {
        int status = 0;
        if (!start(&status))
            return status;
        // As plain lines the panel goes out once, after the first write.
        handle_keys(!platform::console_detached());
        platform::clrscr();
        const MSGS first = Write_Waveform();
        if (first != NO_ERR) {
            if (first_start) {
                // The board took nothing: say why and end.
                console_print(Error_Strg(first));
                console_print("\n");
                return 1;
            }
            kav5apps::Restart_Board();
            continue;
        }
        first_start = false;
        SG_Keys();
        for (;;) {
            if (!kav5apps::Wait_For_Key())
                return 1; // nobody can ever press Q
            if (SG_Keys() == 1 || Write_Waveform() != NO_ERR)
                break;
        }
        kav5apps::Restart_Board();
    }
}

} // namespace kav_sg

// KAV_DTMF: turns the board into a generator that sums up to 14 sine
// oscillators, a DC offset and a random component on the MEK output, and
// sends telephone digits as short two-tone bursts. The target program
// "KAVDTMF.KAV" synthesises the signal; the host keeps every setting,
// computes the oscillator coefficients and rewrites GEN_BLOCK after every
// key, the control word at +4 last so that the target never takes a
// half-written block.
#include "KAV5APPS/kav_dtmf.h"

#include "COMMON/dspfloat.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/startup.h"
#include "KAV5APPS/app_start.h"
#include "KAV5APPS/gen_block.h"
#include "KAV5APPS/scope_helpers.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/program_end.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

using namespace common;
using kav5apps::GEN_BLOCK;
using kav5apps::Limit;

namespace kav_dtmf {

// Runs the DTMF generator's host side: keys change a single KavDtmfState, Compute_Tones turns it
// into sample rates and oscillator coefficients, Write_Tones copies it into GEN_BLOCK and
// Draw_Screen shows it. DTMF_Keys runs one such pass, and kav_dtmf_main repeats these passes until
// a key asks for a restart or a write fails, then restarts the board and loads the target again. A
// digit key starts a two-tone burst in the first two oscillators, which the next pass silences
// after 100 ms. The state lives outside the link, so a restart keeps every setting.
KavDtmfState state;

namespace {

namespace keys = platform::scan;

const char kTargetFile[] = "KAVDTMF.KAV";
constexpr double kTwoPi = 6.283185308;
constexpr int kLastLine = 15;

struct Digit {
    int scan;
    float low, high;
};
// These are the standard DTMF row and column frequencies in Hz; only the digits 0 to 9 are listed.
constexpr Digit kDigits[] = {
    {keys::DIGIT_1, 697, 1209}, {keys::DIGIT_2, 697, 1336}, {keys::DIGIT_3, 697, 1477},
    {keys::DIGIT_4, 770, 1209}, {keys::DIGIT_5, 770, 1336}, {keys::DIGIT_6, 770, 1477},
    {keys::DIGIT_7, 852, 1209}, {keys::DIGIT_8, 852, 1336}, {keys::DIGIT_9, 852, 1477},
    {keys::DIGIT_0, 941, 1336},
};

// The references bind to the fields of state, so Rate_Key and Bound_Rates change the settings
// themselves.
kav5apps::Rates rates() { return {state.TA, state.TB, state.RA, state.RB, state.TIM0}; }

bool oscillator_line() { return state.selected_line >= 2; }
OSC_ROW& selected_row() { return state.osc[static_cast<std::size_t>(state.selected_line - 2)]; }

MSGS write_row(std::size_t r)
{
    const OSC_ROW& row = state.osc[r];
    // The amplitude is sent as a fraction of the output full scale Vfs, so Write_Tones must set
    // Vfs before any row is written.
    const float values[7] = {row.enable, row.cos_w, row.sin_w, row.y1, row.y2,
                             row.amplitude / state.Vfs, row.frequency};
    uint32_t words[7];
    for (int k = 0; k < 7; ++k)
        words[k] = ieee2dsp(values[k]);
    // Each row takes seven words from GEN_BLOCK + 0x0A; row 1, for example, starts at +0x11.
    return putmem(GEN_BLOCK + 0x0A + 7 * static_cast<uint32_t>(r), 7, words);
}

void toggle_control_bit(int scan)
{
    // This relies on DIGIT_1 to DIGIT_6 having consecutive scan codes; digit 3 toggles 0x20, the
    // bit that makes Compute_Tones use Fdac for Fadc.
    state.control ^= 1 << (7 - (scan - keys::DIGIT_1)); // 1 toggles bit 7, ... 6 bit 2
}

// Q: two questions; answers other than Y go on with the program.
void quit_questions()
{
    platform::clrscr();
    platform::_setcursortype(platform::_NORMALCURSOR);
    platform::cputs("Quit [Y,N]?");
    if (std::toupper(platform::getch()) != 'Y')
        return;
    console_print("\n\nKill signal generator on exit [Y,N]?");
    if (std::toupper(platform::getch()) == 'Y')
        (void)KAV_reset();
    console_print("\n");
    platform::console_shutdown();
    platform::end_program(0);
}

// Applies a key; false for a key the table does not list.
bool apply_key(int scan, bool shifted)
{
    // The rate keys are tried first and take priority over the table below.
    if (kav5apps::Rate_Key(scan, rates()))
        return true;
    switch (scan) {
    case keys::DOWN:
        if (state.selected_line < kLastLine) {
            ++state.selected_line;
            // Moving down onto an oscillator line switches that row on, which lengthens the list
            // draw_list shows.
            if (oscillator_line())
                selected_row().enable = 1.0f;
        }
        return true;
    case keys::UP:
        if (state.selected_line > 0)
            --state.selected_line;
        return true;
    case keys::DEL:
        if (oscillator_line()) {
            selected_row().enable = 0.0f;
            --state.selected_line;
        }
        return true;
    case keys::F5:
        if (oscillator_line())
            selected_row().frequency = kav5apps::Step_Up(selected_row().frequency);
        return true;
    case keys::F6:
        if (oscillator_line())
            selected_row().frequency = kav5apps::Step_Down(selected_row().frequency);
        return true;
    case keys::F7:
        if (oscillator_line())
            selected_row().amplitude = kav5apps::Step_Up(selected_row().amplitude);
        return true;
    case keys::F8:
        if (oscillator_line())
            selected_row().amplitude = kav5apps::Step_Down(selected_row().amplitude);
        return true;
    case keys::F:
        if (oscillator_line())
            selected_row().frequency = kav5apps::Edit_Float(selected_row().frequency, "F");
        return true;
    case keys::A:
        if (state.selected_line == 0)
            state.Voff = kav5apps::Edit_Float(state.Voff, "Voff");
        else if (state.selected_line == 1)
            state.Vrand = kav5apps::Edit_Float(state.Vrand, "Vrand");
        else
            selected_row().amplitude = kav5apps::Edit_Float(selected_row().amplitude, "A");
        return true;
    case keys::M:
        state.mute = state.mute == 0.0f ? 1.0f : 0.0f;
        return true;
    default:
        break;
    }
    // Shift with 1 to 6 is checked before the digit table, so those keys change control bits and
    // sound no tone; shifted 7, 8, 9 and 0 still send their digits.
    if (scan >= keys::DIGIT_1 && scan <= keys::DIGIT_6 && shifted) {
        toggle_control_bit(scan);
        return true;
    }
    for (const Digit& d : kDigits)
        if (d.scan == scan) {
            state.dtmf_low = d.low;
            state.dtmf_high = d.high;
            state.burst_pending = 1;
            return true;
        }
    return false;
}

// The list of lines from row 10 on, the cursor on the selected one: the
// row below the list.
int draw_list()
{
    int row = 10;
    kav5apps::Draw_List_Line(row++, state.selected_line == 0, kav5apps::Format("   %7.6f Vdc offset    ", static_cast<double>(state.Voff)));
    kav5apps::Draw_List_Line(row++, state.selected_line == 1, kav5apps::Format(" + %7.6f Vac random    ", static_cast<double>(state.Vrand)));
    for (int line = 2; line <= kLastLine; ++line) {
        const OSC_ROW& r = state.osc[static_cast<std::size_t>(line - 2)];
        kav5apps::Draw_List_Line(row++, state.selected_line == line,
                                 kav5apps::Format(" + %7.6f * sin(%7.6f)", static_cast<double>(r.amplitude),
                                        static_cast<double>(r.frequency)));
        // osc[line - 1] is the row after the one just drawn, so the list always shows osc[0] and
        // then each following row while it is switched on.
        if (line == kLastLine || state.osc[static_cast<std::size_t>(line - 1)].enable == 0.0f)
            break;
    }
    if (state.selected_line <= row - 11)
        platform::gotoxy(44, 10 + state.selected_line);
    return row;
}

} // namespace

void reset_kav_dtmf()
{
    state = KavDtmfState{};
}

void Compute_Tones()
{
    state.Fdac = kav5apps::Sample_Rate(state.TIM0, state.TA, state.TB);
    state.Fadc = (state.control & 0x20) ? state.Fdac : kav5apps::Sample_Rate(state.TIM0, state.RA, state.RB);
    if (state.burst_pending) {
        state.osc[0].frequency = state.dtmf_low;
        state.osc[1].frequency = state.dtmf_high;
        // The burst overwrites the first two oscillators' settings; DTMF_Keys later sets their
        // amplitudes to zero but leaves them switched on.
        state.osc[0].amplitude = state.osc[1].amplitude = 1.0f;
        state.osc[0].enable = state.osc[1].enable = 1.0f;
    }
    for (OSC_ROW& r : state.osc) {
        r.amplitude = Limit(r.amplitude, -100.0f, 100.0f);
        r.frequency = Limit(r.frequency, -1e9f, 1e9f);
        // Example: 1000 Hz at the default Fdac of 19531.25 Hz gives w of about 0.3217 rad per
        // sample.
        const double w = kTwoPi * r.frequency / state.Fdac;
        r.cos_w = static_cast<float>(std::cos(w));
        r.sin_w = static_cast<float>(std::sin(w));
        // Each oscillator restarts its recursion from y1 = 1 and y2 = 0 after every computation.
        r.y1 = 1.0f;
        r.y2 = 0.0f;
    }
    state.Voff = Limit(state.Voff, -100.0f, 100.0f);
}

MSGS Write_Tones()
{
    platform::delay(1);
    state.Vfs = kav5apps::Vfs_For(state.TIM0, state.TA);
    // This word is cleared and both timers get period 64 before the block is rewritten; the real
    // TIM0 period is restored only after all the block's words are written.
    MSGS rc = kav5apps::Put_Word(0x808048, 0);
    if (rc == NO_ERR)
        rc = kav5apps::Put_Timers(64);
    if (rc == NO_ERR)
        rc = kav5apps::Put_Divider_Words(state.TA, state.RA, state.TB, state.RB);
    if (rc == NO_ERR)
        rc = kav5apps::Put_Word(GEN_BLOCK + 3, static_cast<uint32_t>(state.control));
    if (rc == NO_ERR)
        rc = kav5apps::Put_Float(GEN_BLOCK + 8, static_cast<float>(state.Voff * 30500.0 / state.Vfs));
    if (rc == NO_ERR)
        rc = kav5apps::Put_Float(GEN_BLOCK + 6, state.Vrand);
    if (rc == NO_ERR)
        rc = kav5apps::Put_Float(GEN_BLOCK + 9, state.mute);
    // The rows up to the first one switched off: the target stops there.
    for (std::size_t r = 0; rc == NO_ERR && r < state.osc.size(); ++r) {
        rc = write_row(r);
        // The first row that is switched off is still written, so the target sees its zero enable.
        if (state.osc[r].enable == 0.0f)
            break;
    }
    if (rc == NO_ERR)
        rc = kav5apps::Put_Timers(static_cast<uint32_t>(state.TIM0));
    if (rc == NO_ERR)
        rc = kav5apps::Put_Word(GEN_BLOCK + 4, static_cast<uint32_t>(state.control));
    return rc;
}

void Draw_Screen()
{
    char bits[9];
    kav5apps::Bits2Str(bits, state.control);
    std::string left[5];
    kav5apps::Rate_Texts(rates(), left);
    const std::string right[5] = {
        kav5apps::Format(" Fdac=%7.2f", static_cast<double>(state.Fdac)),
        kav5apps::Format(" Fadc=%7.2f", static_cast<double>(state.Fadc)),
        " shift [1-6] set MEK ctrl",
        " keys  [1-6] set DTMF Hi/Lo",
        kav5apps::Format(" %sb MEK ctrl word", bits),
    };
    kav5apps::Draw_Gen_Frame(left, right,
                             state.mute != 0.0f
                                 ? " (Q)uit (R)eset (M)ute         [F5:F6](F)requency  [F7:F8](A)mplitude"
                                 : " (Q)uit (R)eset un(M)ute       [F5:F6](F)requency  [F7:F8](A)mplitude");
    // The link notice is shown only when the row after the list still fits on the screen.
    if (draw_list() <= platform::screen_height())
        kav5apps::Show_Link_Notice(); // where the list leaves the last row free
}

int DTMF_Keys()
{
    if (state.burst_pending) {
        // The burst lasts these 100 ms; the pass then zeroes both tone amplitudes and writes the
        // block again, which stops the sound.
        platform::delay(100);
        state.osc[0].amplitude = state.osc[1].amplitude = 0.0f;
        state.burst_pending = 0;
    }
    if (platform::kbhit()) {
        // The shift state is read before bioskey(0) takes the key.
        const bool shifted = (platform::bioskey(2) & (platform::SHIFT_LEFT | platform::SHIFT_RIGHT)) != 0;
        const int scan = platform::scan_of(platform::bioskey(0));
        if (scan == keys::R)
            return 1;
        if (scan == keys::Q)
            quit_questions();
        else if (!apply_key(scan, shifted))
            return 0;
        kav5apps::Bound_Rates(rates());
    }
    platform::clrscr();
    Compute_Tones();
    if (Write_Tones() != NO_ERR)
        return 1;
    Draw_Screen();
    return 0;
}

int kav_dtmf_main(int argc, char** argv)
{
    reset_kav_dtmf();
    platform::clrscr();
    set_command_line(argc, argv);
    (void)Scan_Command_line("KAV_DTMF.EXE");
    platform::clrscr();
    for (;;) {
        int status = 0;
        if (!kav5apps::Start_Program(10000, kTargetFile, &status))
            return status;
        platform::clrscr();
        // A board that takes nothing at the start restarts as a later
        // failure does.
        int result = DTMF_Keys();
        // The block is written a second time once the first pass has succeeded.
        if (result == 0 && Write_Tones() != NO_ERR)
            result = 1;
        while (result == 0) {
            // A pending burst forces a pass even without a key, so that its end is not missed.
            if (platform::kbhit() || state.burst_pending) {
                result = DTMF_Keys();
            } else {
                if (platform::console_keys_ended())
                    return 1; // nobody can ever press Q
                platform::delay(1);
            }
        }
        // A restart request or a failed write lands here; the loop then reloads the target with
        // the settings kept.
        kav5apps::Restart_Board();
    }
}

} // namespace kav_dtmf

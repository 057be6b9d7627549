// KAV_PWM: drives the board's two-colour LED from the processor's two
// timers. The target program "KAVPWM.KAV" reads two periods and two compare
// counts from a block in on-chip RAM; the user changes them with the
// function keys, sees the timer frequencies and their beat, and the block is
// written after every key.
#include "KAV5APPS/kav_pwm.h"

#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/msgs.h"
#include "COMMON/startup.h"
#include "KAV5APPS/app_start.h"
#include "KAV5APPS/scope_helpers.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/program_end.h"

#include <cmath>
#include <cstdio>
#include <cstdarg>

using namespace common;

namespace kav_pwm {

// Keeps the LED's numbers in one shared state that every step reads and changes. A key goes
// through apply_key, is clamped by bound and redrawn by draw, and Write_PWM then copies the
// numbers into the block in on-chip RAM, its first word last. kav_pwm_main starts the target,
// writes once, then writes again after each key, and restarts the board when a write fails or R is
// pressed. The state is not reset over that restart, so the settings carry over.
KavPwmState state;

namespace {

namespace keys = platform::scan;

constexpr int32_t kMaxPeriod = 16777216; // 2 to the power 24
const char kTargetFile[] = "KAVPWM.KAV";

// The timer frequency the display shows, in single precision as the LED
// program's host always computed it.
float timer_frequency(int32_t period)
{
    // A period of 0 shows the same frequency as a period of 1. A period of 8192 gives about 762.94
    // Hz and 8200 gives about 762.20 Hz, so the beat shown is near 0.74 Hz.
    return period == 0 ? 6250000.0f : 6250000.0f / static_cast<float>(period);
}

void print(const char* text)
{
    console_print(text);
}

void framed(const char* format, ...) __attribute__((format(printf, 1, 2)));
void framed(const char* format, ...)
{
    // The formatted row is cut to 63 characters and set between the frame's two side characters
    // with a newline, so the 80-byte line always has room for it.
    char row[64];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(row, sizeof row, format, ap);
    va_end(ap);
    char line[80];
    std::snprintf(line, sizeof line, "\xBA%s\xBA\n", row);
    print(line);
}

void draw()
{
    platform::clrscr();
    const float ft0 = timer_frequency(state.t0_period);
    const float ft1 = timer_frequency(state.t1_period);
    // The beat is the absolute difference, so swapping the two periods shows the same value.
    const float fpwm = std::fabs(ft0 - ft1);
    const char* rule = "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
                       "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD";
    const char* blank = "                            ";
    char line[80];
    std::snprintf(line, sizeof line, "\xC9%s\xBB\n", rule);
    print(line);
    framed("  F1:F2   T0 prd = %08lx ", static_cast<unsigned long>(static_cast<uint32_t>(state.t0_period)));
    framed("  F3:F4   T0 cnt = %08lx ", static_cast<unsigned long>(static_cast<uint32_t>(state.t0_count)));
    framed("%s", blank);
    framed("  F5:F6   T1 prd = %08lx ", static_cast<unsigned long>(static_cast<uint32_t>(state.t1_period)));
    framed("  F7:F8   T1 cnt = %08lx ", static_cast<unsigned long>(static_cast<uint32_t>(state.t1_count)));
    framed("%s", blank);
    framed("  FT0         = %10.4e  ", static_cast<double>(ft0));
    framed("  FT1         = %10.4e  ", static_cast<double>(ft1));
    framed("  Fpwm=FT0-FT1= %10.4e  ", static_cast<double>(fpwm));
    framed("%s", blank);
    framed("  F9:F10     R/G = %8d ", state.rg_ratio);
    std::snprintf(line, sizeof line, "\xCC%s\xB9\n", rule);
    print(line);
    framed(" (Q)uit (R)eset             ");
    std::snprintf(line, sizeof line, "\xC8%s\xBC\n", rule);
    print(line);
    kav5apps::Show_Link_Notice();
}

void bound()
{
    // Periods are clamped before counts, so each count is bounded by its already limited period,
    // even when a period just shrank below its count.
    state.t0_period = kav5apps::Limit(state.t0_period, 0, kMaxPeriod);
    state.t1_period = kav5apps::Limit(state.t1_period, 0, kMaxPeriod);
    state.t0_count = kav5apps::Limit(state.t0_count, 0, state.t0_period);
    state.t1_count = kav5apps::Limit(state.t1_count, 0, state.t1_period);
}

// Applies one key; false for a key the table does not list.
bool apply_key(int scan)
{
    // F1 to F8 step a value by one and their shifted forms scale it by about a tenth. F9 and F10
    // move the ratio by 10, their shifted forms by 1, and each one rebuilds the timers through
    // Set_RG_Ratio. UP and DOWN are accepted with no change, so they only cause a redraw.
    switch (scan) {
    case keys::F1: ++state.t0_period; break;
    case keys::F2: --state.t0_period; break;
    case keys::F3: ++state.t0_count; break;
    case keys::F4: --state.t0_count; break;
    case keys::F5: ++state.t1_period; break;
    case keys::F6: --state.t1_period; break;
    case keys::F7: ++state.t1_count; break;
    case keys::F8: --state.t1_count; break;
    case keys::SHIFT_F1: state.t0_period = Scale_Up(state.t0_period); break;
    case keys::SHIFT_F2: state.t0_period = Scale_Down(state.t0_period); break;
    case keys::SHIFT_F3: state.t0_count = Scale_Up(state.t0_count); break;
    case keys::SHIFT_F4: state.t0_count = Scale_Down(state.t0_count); break;
    case keys::SHIFT_F5: state.t1_period = Scale_Up(state.t1_period); break;
    case keys::SHIFT_F6: state.t1_period = Scale_Down(state.t1_period); break;
    case keys::SHIFT_F7: state.t1_count = Scale_Up(state.t1_count); break;
    case keys::SHIFT_F8: state.t1_count = Scale_Down(state.t1_count); break;
    case keys::F9: state.rg_ratio += 10; Set_RG_Ratio(); break;
    case keys::F10: state.rg_ratio -= 10; Set_RG_Ratio(); break;
    case keys::SHIFT_F9: state.rg_ratio += 1; Set_RG_Ratio(); break;
    case keys::SHIFT_F10: state.rg_ratio -= 1; Set_RG_Ratio(); break;
    case keys::UP:
    case keys::DOWN:
        break;
    default:
        return false;
    }
    return true;
}

} // namespace

void reset_kav_pwm()
{
    state = KavPwmState{};
}

int32_t Scale_Up(int32_t value)
{
    // The result is truncated after adding 1, so 0 becomes 1 and 8192 becomes 9012.
    return static_cast<int32_t>(value * 1.1 + 1);
}

int32_t Scale_Down(int32_t value)
{
    // 8192 becomes 7448, from 7447.27 plus 1, truncated.
    return static_cast<int32_t>(value / 1.1 + 1);
}

void Set_RG_Ratio()
{
    // T0 takes T1's period as both its period and its count, and T1's count becomes the ratio's
    // share of it: a period of 8200 at 50 per cent gives a count of 4100.
    state.t0_period = state.t1_period;
    state.t0_count = state.t1_period;
    state.rg_ratio = kav5apps::Limit(state.rg_ratio, 0, 100);
    state.t1_count = static_cast<int32_t>(state.t0_count * (state.rg_ratio / 100.0));
}

int PWM_Keys()
{
    if (platform::kbhit()) {
        const int scan = platform::scan_of(platform::bioskey(0));
        // R returns before the key is applied or the panel drawn, and the caller's short-circuit
        // then skips the block's write and restarts the board.
        if (scan == keys::R)
            return 1;
        if (scan == keys::Q) {
            platform::_setcursortype(platform::_NORMALCURSOR);
            platform::console_shutdown();
            platform::end_program(0);
        }
        // An unlisted key returns without clamping or drawing, but the caller still writes the
        // block.
        if (!apply_key(scan))
            return 0;
        bound();
    }
    draw();
    return 0;
}

MSGS Write_PWM()
{
    // The T0 period fills both word 0 and word 1.
    const uint32_t words[5] = {
        static_cast<uint32_t>(state.t0_period), static_cast<uint32_t>(state.t0_period),
        static_cast<uint32_t>(state.t0_count), static_cast<uint32_t>(state.t1_period),
        static_cast<uint32_t>(state.t1_count),
    };
    // Words 1 to 4 go to PWM_BLOCK+1 to +4 one at a time. The first failing write's code is
    // returned, and word 0 is then not written.
    for (uint32_t k = 1; k <= 4; ++k) {
        const MSGS rc = putmem(PWM_BLOCK + k, 1, &words[k]);
        if (rc != NO_ERR)
            return rc;
    }
    return putmem(PWM_BLOCK, 1, &words[0]); // last: the LED program takes the block then
}

int kav_pwm_main(int argc, char** argv)
{
    platform::clrscr();
    set_command_line(argc, argv);
    (void)Scan_Command_line("KAV_PWM.EXE");
    platform::clrscr();
    for (;;) {
        int status = 0;
        if (!kav5apps::Start_Program(10000, kTargetFile, &status))
            return status;
        // The panel with no key taken: a key typed ahead is the loop's. As
        // plain lines it goes out once, after the block's write.
        if (!platform::console_detached())
            draw();
        platform::clrscr();
        // A failed first write restarts the board and starts the target program again, keeping the
        // settings.
        if (Write_PWM() != NO_ERR) {
            kav5apps::Restart_Board();
            continue;
        }
        draw();
        for (;;) {
            if (!kav5apps::Wait_For_Key())
                return 1; // nobody can ever press Q
            // A failed write also leads to a restart, the same as R.
            if (PWM_Keys() == 1 || Write_PWM() != NO_ERR)
                break;
        }
        kav5apps::Restart_Board();
    }
}

} // namespace kav_pwm

// Command execution: the frame every command goes through (argument
// evaluation and its rules, the disassembly window following the program
// counter, the redraw afterwards) and the handlers of the display, memory,
// breakpoint, run, step and housekeeping commands. File commands, command
// files, "?", assignments and patches have modules of their own.
#include "debugger/exec.h"

#include "debugger/assign.h"
#include "debugger/cmdfile.h"
#include "debugger/command.h"
#include "debugger/cpu_window.h"
#include "debugger/dasm_window.h"
#include "debugger/filecmd.h"
#include "debugger/globals.h"
#include "debugger/infobox.h"
#include "debugger/mem_window.h"
#include "debugger/patch.h"
#include "debugger/redraw.h"
#include "debugger/runctl.h"
#include "debugger/status_line.h"

#include "COMMON/dspfloat.h"
#include "COMMON/helptext.h"
#include "COMMON/kernel.h"
#include "COMMON/loadstate.h"
#include "COMMON/startup.h"
#include "COMMON/symbols.h"
#include "asmcore/asm_message.h"
#include "asmcore/eval.h"
#include "asmcore/tokenizer.h"
#include "helptexts/help_texts.h"
#include "platform/console.h"
#include "platform/program_end.h"

#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace debugger {

using common::MSGS;

namespace {

constexpr RunControl kRunControl = {
    Set_Breakpoint, Clear_Breakpoint, Show_Breakpoints, Is_Breakpoint, Run_With_BP,  Run_Free,
    Single_Step,    Step_Over,        Step_Until,       Reset_Target,  Modify_Memory,
};

constexpr std::uint32_t MOVE_MAX = 256;

struct Args {
    std::int32_t a[4] = {0, 0, 0, 0};
    int argc = 0;
    std::uint32_t u(int i) const { return static_cast<std::uint32_t>(a[i - 1]); }
};

// Fields 1 to 4 as integer expressions; the first that is not one fails.
MSGS evaluate_args(Args& args)
{
    for (int i = 0; i < 4; ++i) {
        const char* field = asmcore::ARGS[i + 1];
        if (!field[0])
            continue;
        ++args.argc;
        if (asmcore::Eval_Expression(field, args.a[i], asmcore::T_LONG) != asmcore::T_LONG)
            return common::EXPR_ERR;
    }
    return common::NO_ERR;
}

// MISS_ARG below min arguments, XTRA_ARG above max.
MSGS arg_count(int argc, int min, int max)
{
    if (argc < min)
        return common::MISS_ARG;
    if (argc > max)
        return common::XTRA_ARG;
    return common::NO_ERR;
}

const char* const kExitBanner = "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
                                "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF\r\n"
                                "\xB3 KRV550K5x KAV Debugger - goodbye \xB3\r\n"
                                "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
                                "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9\r\n";

bool is_file_command(int code)
{
    return code == C_LOAD || (code >= C_SLOAD && code <= C_BLOAD) || (code >= C_DOS && code <= C_KAV5A) ||
           code == C_SAVE || (code >= C_FILE2HEX && code <= C_MAXFLEN);
}

// Codes whose commands read their fields themselves, or none. MAXFLEN is
// not among them: its field is evaluated like any other.
bool takes_raw_args(int code)
{
    return (is_file_command(code) && code != C_MAXFLEN) || code == C_ASM || code == C_SYMBOLS ||
           code == C_MEMQ;
}

// Codes after which the disassembly window must show the program counter.
bool follows_pc(int code)
{
    switch (code) {
    case C_LOAD: case C_RUNF: case C_RUN: case C_RESET: case C_REDRAW: case C_SLOAD: case C_FLF:
    case C_BLOAD: case C_GO: case C_MOVE:
        return true;
    default:
        return false;
    }
}

bool redraws_after(int code)
{
    switch (code) {
    case C_SB: case C_CB: case C_MM: case C_SC: case C_ASM: case C_SHOW: case C_ASSIGN:
        return true;
    default:
        return follows_pc(code);
    }
}

// The fraction bits after "MEMQ": a plain decimal number (sign, digits,
// fraction, exponent). Anything else, "INF", "NAN" and hex floats
// included, reads 0.0 as no digits do.
double q_bits(const char* word)
{
    const char* p = std::strlen(word) >= 4 ? word + 4 : "";
    std::size_t n = 0;
    if (p[n] == '+' || p[n] == '-')
        ++n;
    std::size_t digits = std::strspn(p + n, "0123456789");
    n += digits;
    if (p[n] == '.') {
        const std::size_t frac = std::strspn(p + n + 1, "0123456789");
        digits += frac;
        n += 1 + frac;
    }
    if (digits == 0)
        return 0.0;
    if (p[n] == 'E' || p[n] == 'e') {
        std::size_t e = n + 1;
        if (p[e] == '+' || p[e] == '-')
            ++e;
        const std::size_t exp_digits = std::strspn(p + e, "0123456789");
        if (exp_digits > 0)
            n = e + exp_digits;
    }
    return std::strtod(std::string(p, n).c_str(), nullptr);
}

// CMDnn text: the rest of Last_Cmd as typed becomes history slot nn.
MSGS fill_slot()
{
    const char* p = Last_Cmd + std::strspn(Last_Cmd, " \t");
    p += std::strlen(p) >= 3 ? 3 : std::strlen(p);
    // The number as strtol reads it, without overflow: blanks, a sign, digits.
    const char* q = p + std::strspn(p, " \t");
    const bool negative = *q == '-';
    if (*q == '+' || *q == '-')
        ++q;
    long n = 0;
    if (std::isdigit(static_cast<unsigned char>(*q))) {
        for (; std::isdigit(static_cast<unsigned char>(*q)); ++q)
            if (n <= CMD_SLOTS)
                n = n * 10 + (*q - '0');
        p = q;
    }
    if (negative && n > 0)
        return common::EXPR_ERR;
    if (n >= CMD_SLOTS)
        return common::EXPR_ERR;
    p += std::strspn(p, " ");
    copy_text(Cmd_Buffer[n], p);
    return common::NO_ERR;
}

MSGS show_version()
{
    std::snprintf(Status_Text, STATUS_TEXT_SIZE, "KAV5 Version %2.2f", static_cast<double>(common::KAV5_rev));
    Status_Line(Status_Text, ATTR_STATUS, 1, 1);
    platform::key_wait_pending();
    return common::NO_ERR;
}

MSGS memory_window(int code, const Args& args)
{
    switch (code) {
    case C_MEM: Mem_Type = MemType::hex; break;
    case C_MEM2: Mem_Type = MemType::binary; break;
    case C_MEMF: Mem_Type = MemType::dsp_float; break;
    case C_MEMD: Mem_Type = MemType::signed_int; break;
    case C_MEMU: Mem_Type = MemType::unsigned_int; break;
    default: Mem_Type = MemType::q_format; break; // MEMQ: Q_Bits was read from its word
    }
    if (code != C_MEMQ)
        Q_Bits = 0.0;
    if (args.argc > 1)
        return common::XTRA_ARG;
    return Update_Mem(args.argc ? args.u(1) : Mem_Addr);
}

MSGS modify_memory(const Args& args)
{
    const RunControl& rc = Exec_Run_Control;
    switch (args.argc) {
    case 0:
        return rc.modify_memory(Mem_Addr, 0, 0);
    case 1:
        return rc.modify_memory(args.u(1), 0, 0);
    case 2:
        return common::MISS_ARG;
    case 3:
        break;
    default:
        return common::XTRA_ARG;
    }
    // The fill value in its own type: a float becomes the DSP float.
    std::int32_t value = 0;
    if (asmcore::Eval_Expression(asmcore::ARGS[3], value, asmcore::T_ANY) == asmcore::T_FLOAT)
        value = static_cast<std::int32_t>(common::ieee2dsp(std::bit_cast<float>(static_cast<std::uint32_t>(value))));
    return rc.modify_memory(args.u(1), args.u(2), static_cast<std::uint32_t>(value));
}

// MOVE src,dst,n: copies as memmove does, downwards when the destination
// overlaps the source from above, so that the source is read before it is
// overwritten. A failed transfer ends the copy; the words copied stay.
MSGS move_memory(const Args& args)
{
    MSGS rc = arg_count(args.argc, 3, 3);
    if (args.u(3) > MOVE_MAX)
        rc = common::range_warn;
    if (rc != common::NO_ERR)
        return rc;
    const std::uint32_t src = args.u(1), dst = args.u(2), n = args.u(3);
    const bool downwards = dst > src && dst - src < n;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t k = downwards ? n - 1 - i : i;
        std::uint32_t word = 0;
        if ((rc = common::getmem(src + k, 1, &word)) != common::NO_ERR ||
            (rc = common::putmem(dst + k, 1, &word)) != common::NO_ERR)
            return rc;
    }
    return common::NO_ERR;
}

// GO [address]: a run with a temporary breakpoint at the address. An
// address that takes no breakpoint is refused before anything runs.
MSGS go(const Args& args)
{
    const RunControl& rc = Exec_Run_Control;
    if (args.argc > 1)
        return common::XTRA_ARG;
    if (args.argc == 0 || rc.is_breakpoint(args.u(1)))
        return rc.run_with_bp();
    const MSGS set = rc.set_breakpoint(args.u(1));
    if (set != common::NO_ERR)
        return set;
    const MSGS run = rc.run_with_bp();
    const MSGS clear = rc.clear_breakpoint(args.u(1));
    return run != common::NO_ERR ? run : clear;
}

MSGS reset(const Args& args, int& redraw)
{
    const MSGS rc = args.argc > 0 ? common::XTRA_ARG : Exec_Run_Control.reset_target();
    common::PC_Appli = Dasm_Addr = common::CTXT[common::CTXT_PC];
    redraw = 1;
    return rc;
}

MSGS handler(int code, const Args& args, int& redraw)
{
    const RunControl& rc = Exec_Run_Control;
    const int argc = args.argc;
    MSGS r = common::NO_ERR;
    switch (code) {
    case C_SB:
        return (r = arg_count(argc, 1, 1)) != common::NO_ERR ? r : rc.set_breakpoint(args.u(1));
    case C_CB:
        return (r = arg_count(argc, 0, 1)) != common::NO_ERR ? r : rc.clear_breakpoint(argc ? args.u(1) : 0);
    case C_DB:
        return (r = arg_count(argc, 0, 0)) != common::NO_ERR ? r : rc.show_breakpoints();
    case C_MEM: case C_MEM2: case C_MEMF: case C_MEMD: case C_MEMU: case C_MEMQ:
        return memory_window(code, args);
    case C_DASM:
        if (argc > 1)
            return common::XTRA_ARG;
        if (argc == 1)
            Dasm_Addr = args.u(1);
        return Update_Dasm(Dasm_Addr);
    case C_MM:
        return modify_memory(args);
    case C_XG:
        return (r = arg_count(argc, 1, 1)) != common::NO_ERR ? r : rc.step_until(args.u(1));
    case C_RUNF:
        return (r = arg_count(argc, 0, 0)) != common::NO_ERR ? r : rc.run_free();
    case C_RUN:
        return (r = arg_count(argc, 0, 0)) != common::NO_ERR ? r : rc.run_with_bp();
    case C_RESET:
        return reset(args, redraw);
    case C_REDRAW:
        return common::NO_ERR;
    case C_REG40: case C_FLOAT:
        if (argc > 0)
            return common::XTRA_ARG;
        Reg_Mode = code == C_REG40 ? RegMode::hex40 : RegMode::floats;
        (void)Update_Regs(); // as F2: a lost link shows at the next command that reads
        return common::NO_ERR;
    case C_XN:
        return (r = arg_count(argc, 1, 1)) != common::NO_ERR ? r : rc.single_step(args.u(1));
    case C_QUIT:
        if (argc > 0)
            return common::XTRA_ARG;
        Quit_Debugger();
    case C_VERSION:
        return show_version();
    case C_SC:
        if (argc > 0)
            return common::XTRA_ARG;
        common::Symbol_Clear(1);
        return common::NO_ERR;
    case C_ASM:
        return Patch_Command();
    case C_SHOW: case C_ASSIGN:
        return Show_Or_Assign(code, argc, redraw);
    case C_SS:
        return (r = arg_count(argc, 0, 1)) != common::NO_ERR ? r : rc.single_step(argc ? args.u(1) : 1);
    case C_FSTEP:
        return (r = arg_count(argc, 0, 1)) != common::NO_ERR ? r : rc.step_over(argc ? args.u(1) : 1);
    case C_GO:
        return go(args);
    case C_HELP:
        return common::Ext_Help(helptexts::Help_Commands());
    case C_SYMBOLS:
        return Show_Symbols(); // a listing that could not be written is a failure
    case C_MOVE:
        return move_memory(args);
    default:
        return is_file_command(code) ? Exec_File_Command(code) : common::UNKN_ERR;
    }
}

} // namespace

RunControl Exec_Run_Control = kRunControl;

void reset_exec() { Exec_Run_Control = kRunControl; }

void Quit_Debugger(const char* farewell)
{
    platform::textmode(platform::C80);
    platform::window(1, 1, platform::SCREEN_COLS, platform::screen_height());
    platform::textattr(7);
    platform::clrscr();
    platform::_setcursortype(platform::_NORMALCURSOR);
    // The terminal is given back first, cleared as the screen was, so that
    // the banner stays on it alone, below the farewell.
    platform::console_shutdown_cleared();
    common::console_print(farewell);
    platform::cputs(kExitBanner);
    platform::end_program(0);
}

MSGS Exec_Command(int code, int redraw)
{
    // From here on the core reads registers and writes target memory.
    asmcore::KAV5D = 1;
    Define_Reg_Symbols();
    // The file commands keep their own copy of DASM_file as they start.

    switch (code) {
    case C_TAKE:
        return Take_File();
    case C_CSAVE:
        return Save_Context(0, C_CSAVE);
    case C_CSAVEALL: case C_CSAVEALLCOFF:
        return Save_Context(1, code);
    case C_SLOT:
        return fill_slot();
    case C_END:
        return common::d_end;
    default:
        break;
    }

    Args args;
    if (code == C_MEMQ) {
        Q_Bits = q_bits(asmcore::ARGS[0]);
    } else if (!takes_raw_args(code)) {
        const MSGS rc = evaluate_args(args);
        if (rc != common::NO_ERR)
            return rc;
    }

    MSGS rc = handler(code, args, redraw);

    if (follows_pc(code) && (common::PC_Appli < Dasm_Addr || common::PC_Appli > Dasm_End))
        Dasm_Addr = common::PC_Appli;
    if (redraws_after(code) && rc == common::NO_ERR && redraw == 1)
        rc = Redraw_All();
    platform::_setcursortype(platform::_NORMALCURSOR);
    return rc;
}

} // namespace debugger

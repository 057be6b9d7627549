// Command execution, the commands needed to use and leave the debugger:
// QUIT and EXIT, HELP, SYMBOLS, REDRAW and PAUSE. Every other code is
// answered UNKN_ERR until its handler is built.
#include "debugger/exec.h"

#include "debugger/command.h"
#include "debugger/globals.h"
#include "debugger/help.h"
#include "debugger/infobox.h"
#include "debugger/redraw.h"

#include "COMMON/helptext.h"
#include "COMMON/kernel.h"
#include "asmcore/asm_message.h"
#include "asmcore/eval.h"
#include "asmcore/tokenizer.h"
#include "platform/console.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace debugger {

using common::MSGS;

namespace {

struct Args {
    std::int32_t a[4] = {0, 0, 0, 0};
    int argc = 0;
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

const char* const kExitBanner = "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
                                "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF\r\n"
                                "\xB3 KRV550K5x KAV Debugger - goodbye \xB3\r\n"
                                "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
                                "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9\r\n";

// Codes whose commands read their fields themselves, or none.
bool takes_raw_args(int code)
{
    switch (code) {
    case C_LOAD: case C_SLOAD: case C_FLF: case C_BLOAD: case C_DOS: case C_EDIT: case C_KAV5A:
    case C_ASM: case C_SAVE: case C_FILE2HEX: case C_MEM2HEX: case C_HEX2COFF: case C_MEM2COFF:
    case C_KAV2COFF: case C_SYMBOLS: case C_MEMQ: case C_TAKE: case C_CSAVE: case C_CSAVEALL:
    case C_CSAVEALLCOFF: case C_SLOT: case C_END:
        return true;
    default:
        return false;
    }
}

} // namespace

void Quit_Debugger()
{
    platform::textmode(platform::C80);
    platform::window(1, 1, platform::SCREEN_COLS, platform::screen_height());
    platform::textattr(7);
    platform::clrscr();
    platform::_setcursortype(platform::_NORMALCURSOR);
    // The terminal is given back first, so that the banner stays on it.
    platform::console_shutdown();
    platform::cputs(kExitBanner);
    std::fflush(stdout);
    std::exit(0);
}

MSGS Exec_Command(int code, int redraw)
{
    asmcore::KAV5D = 1;
    Args args;
    MSGS rc = takes_raw_args(code) ? common::NO_ERR : evaluate_args(args);
    if (rc != common::NO_ERR)
        return rc;
    switch (code) {
    case C_QUIT:
        if (args.argc > 0)
            return common::XTRA_ARG;
        Quit_Debugger();
    case C_HELP:
        return common::Ext_Help(Help_Commands());
    case C_SYMBOLS:
        Show_Symbols();
        return common::NO_ERR;
    case C_REDRAW:
        break;
    default:
        return common::UNKN_ERR;
    }
    // The redraw after a command that may have moved the program counter.
    if (common::PC_Appli < Dasm_Addr || common::PC_Appli > Dasm_End)
        Dasm_Addr = common::PC_Appli;
    if (redraw)
        rc = Redraw_All();
    platform::_setcursortype(platform::_NORMALCURSOR);
    return rc;
}

} // namespace debugger

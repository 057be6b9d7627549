// KAV5D's start-up and main loop.
#include "debugger/kav5d.h"

#include "debugger/breakpoints.h"
#include "debugger/cmdline.h"
#include "debugger/command.h"
#include "debugger/cpu_window.h"
#include "debugger/dasm_window.h"
#include "debugger/globals.h"
#include "debugger/mem_window.h"
#include "debugger/redraw.h"
#include "debugger/status_line.h"

#include "COMMON/helptext.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/startup.h"
#include "COMMON/textwin.h"
#include "asmcore/asm_message.h"
#include "asmcore/directives.h"
#include "asmcore/disasm.h"
#include "asmcore/eval.h"
#include "asmcore/fperror.h"
#include "platform/console.h"
#include "platform/program_end.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace debugger {

using common::MSGS;

namespace {

// Under the terminal nothing may reach standard output: the core reports
// to the debugger through its codes.
void no_console_output(const char*) {}

void own_switches()
{
    for (std::size_t i = 1; i < common::cmd_args.size(); ++i) {
        std::string& a = common::cmd_args[i];
        for (char& c : a)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (a == "QUIRK")
            common::LO_PWR = 0;
        else if (a == "EXT")
            asmcore::ext_codes = 1;
        else if (a == "HV" || a == "H")
            common::screenmode = 0x40;
        else if (a == "LV" || a == "L")
            common::screenmode = 3;
    }
}

[[noreturn]] void link_failed(MSGS rc, const std::string& notice)
{
    const char* text = common::Error_Strg(rc);
    const std::string said = (notice.empty() ? "" : notice + "\n") + (text ? text : "");
    platform::console_fatal(said.c_str());
}

// Without a terminal it can draw on, the debugger refuses before it draws
// anything or touches the board, saying why on standard error.
void refuse_without_terminal()
{
    if (!platform::console_detached())
        return;
    std::fprintf(stderr, "%s%s\n", NEEDS_TERMINAL, platform::console_no_terminal_reason().c_str());
    platform::end_program(1);
}

// The start-up's drawings report nothing: a link lost after its start-up
// shows at the first command.
void open_windows()
{
    common::InitVideo();
    Create_Windows();
    common::OpenWindow(Win_Cpu);
    (void)Update_Regs();
    common::OpenWindow(Win_Dasm);
    (void)Update_Dasm(Dasm_Addr);
    common::OpenWindow(Win_Mem);
    (void)Update_Mem(Mem_Addr);
    common::OpenWindow(Win_Cmd);
    Show_History();
}

void clear_history_lines()
{
    for (int i = 0; i < CMD_SLOTS - 1; ++i)
        Cmd_Buffer[i][0] = '\0';
}

// The status line as the start-up leaves it: the link's notice while
// there is one, else the status text.
void startup_status(const std::string& notice)
{
    Status_Line(notice.empty() ? Status_Text : notice.c_str(), ATTR_STATUS, 1, 1);
}

void banner(const std::string& notice)
{
    copy_text(Cmd_Buffer[0], BANNER_PRODUCT);
    copy_text(Cmd_Buffer[1], BANNER_LINE1);
    copy_text(Cmd_Buffer[2], BANNER_LINE2);
    std::snprintf(Cmd_Buffer[3], CMD_SLOT_SIZE, "KAV5 version %2.2f", static_cast<double>(common::KAV5_rev));
    copy_text(Cmd_Buffer[4], BANNER_LINE4);
    (void)Redraw_All();
    Key_Bar(KEYBAR_CMD);
    copy_text(Status_Text, READY_TEXT);
    startup_status(notice);
}

} // namespace

void Wire_Core_Hooks()
{
    asmcore::Status_Line_hook = Status_Line;
    asmcore::eval_getmem = common::getmem;
    asmcore::asm_putmem = common::putmem;
    asmcore::asm_console = no_console_output;
}

void Debugger_Startup(int argc, const char* const* argv)
{
    const std::string notice = Startup_Link(argc, argv);
    Startup_Screen(notice);
    Startup_Wait(notice);
}

std::string Startup_Link(int argc, const char* const* argv)
{
    // Every key is the debugger's own: Ctrl+C stops a run as any key does
    // and the editor drops it; it never ends the program.
    platform::console_ctrl_c_as_key();
    common::set_command_line(argc, argv);
    asmcore::KAV5D = 0;
    asmcore::asm_pass = 2;
    asmcore::Init_Dasm_Hash();
    asmcore::src_line[0] = asmcore::par_line[0] = asmcore::msg_module[0] = '\0';
    Wire_Core_Hooks();
    common::Edit_Help_Msg("KAV5D", "", KAV5D_SWITCHES);
    asmcore::ext_codes = 0;
    common::screenmode = platform::screen_height() > 25 ? 0x40 : 3;
    (void)common::Scan_Command_line("KAV5D"); // always NO_ERR
    own_switches();
    refuse_without_terminal();

    std::string notice = common::Link_Notice();
    const MSGS rc = common::Init_Communication(10000);
    if (rc != common::NO_ERR)
        link_failed(rc, notice);
    return notice;
}

void Startup_Screen(const std::string& notice)
{
    open_windows();
    Mem_Addr = Dasm_Addr = common::DASMBGN;
    BP_Count = 0;
    banner(notice);
}

void Startup_Wait(const std::string& notice)
{
    clear_history_lines();
    copy_text(Cmd_Buffer[0], BANNER_PROMPT);
    for (int i = 0; i < 100 && !platform::kbhit(); ++i)
        platform::delay(50);
    (void)Redraw_All();
    startup_status(notice);
    clear_history_lines();
    // The editor's prompt takes the status line: the notice stays, with
    // the key bar the editor would show, until the first key, which the
    // editor then reads.
    if (!notice.empty()) {
        Key_Bar(KEYBAR_CMD);
        platform::key_wait_pending();
    }
}

void Main_Loop_Pass()
{
    MSGS r = Get_Command();
    if (r == common::NO_ERR)
        r = Do_Command(Cmd_Text, 1);
    Show_History();
    platform::_setcursortype(platform::_NORMALCURSOR);
    if (r == common::NO_ERR) {
        Status_Line(Status_Text, ATTR_STATUS, 1, 1);
    } else {
        if (const char* text = common::Error_Strg(r))
            Status_Line(text, ATTR_ERROR, 1, 1);
        platform::key_wait_pending();
    }
    platform::key_wait_pending();
}

int Debugger_Main(int argc, const char* const* argv)
{
    Entry_Stack = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    Debugger_Startup(argc, argv);
    for (;;)
        Main_Loop_Pass();
}

} // namespace debugger

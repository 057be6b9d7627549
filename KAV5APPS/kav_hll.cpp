// KAV_HLL: follows a running target program in its C source. It reads
// which COFF file the loader handled last, loads its symbols and line table
// without touching target memory, and samples the program counter: each
// sample is mapped to a source line, shown in a 23-line window with the
// line marked, under a two-line status. While the target runs free the
// saved PC is made current by a halt and a run inside one claim of the port.
#include "KAV5APPS/kav_hll.h"

#include "COMMON/coff.h"
#include "COMMON/helptext.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/startup.h"
#include "COMMON/strhelp.h"
#include "COMMON/symbols.h"
#include "KAV5APPS/app_start.h"
#include "KAV5APPS/file_lines.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/dos.h"
#include "platform/program_end.h"

#include <cctype>
#include <cstdio>
#include <cstring>

using namespace common;

namespace kav_hll {

KavHllState state;

namespace {

namespace keys = platform::scan;

constexpr int kWindowLines = 23;
constexpr std::size_t kShownChars = 76; // a marked line fills 79 columns at most
constexpr std::size_t kNameChars = 19;
constexpr uint32_t kHaltWord = 6, kRunWord = 4;

// The status line's failures end the program: a non-zero status, so that
// scripts can tell.
[[noreturn]] void fail(const std::string& text)
{
    console_print(text.c_str());
    platform::console_shutdown();
    platform::end_program(1);
}

// A link transfer failed: the code's text and the transfer's name.
std::string crash_text(MSGS rc, const char* call)
{
    char text[200];
    std::snprintf(text, sizeof text, "%s\n%s() has crashed!\n", Error_Strg(rc) ? Error_Strg(rc) : "", call);
    return text;
}

LINE_TBL row(int k)
{
    if (k < 0 || k > HLL_LAST || k > lastHLL)
        return LINE_TBL{};
    return HLL[static_cast<std::size_t>(k)];
}

std::string symbol_name(uint32_t index)
{
    if (index >= static_cast<uint32_t>(SYM_ROWS) || !SYM[index].sptr)
        return "";
    return std::string(SYM[index].sptr).substr(0, 18);
}

std::string expand_tabs(const std::string& line)
{
    std::string out;
    for (char c : line) {
        if (c == '\t')
            out.append(8 - out.size() % 8, ' ');
        else
            out.push_back(c);
        if (out.size() >= kShownChars)
            break;
    }
    return out.substr(0, kShownChars);
}

// The COFF file's name as the loader is given it: the recorded name
// upper-cased, its extension written ".out", as long as that still names
// the file recorded. Beside a case twin the name keeps more of the record's
// own case, down to the recorded text itself when the twins differ in the
// extension's case alone ("PROG.OUT" beside "PROG.out").
std::string coff_name_of(const std::string& recorded)
{
    const std::size_t ext = recorded.size() - 4;
    const auto file = platform::dos_find(recorded);
    const std::string candidates[] = {
        platform::dos_upper_name(recorded).substr(0, ext) + ".out",
        recorded.substr(0, ext) + ".out",
    };
    for (const std::string& name : candidates)
        if (platform::dos_find(name) == file)
            return name;
    return recorded;
}

} // namespace

void reset_kav_hll()
{
    state = KavHllState{};
}

bool get_file_name()
{
    std::string record;
    {
        platform::File f = platform::dos_fopen(DASM_RECORD, "r");
        if (!f) {
            console_print("No file is presently being debugged");
            return false;
        }
        kav5apps::Read_Whole_Line(f.get(), record); // the whole line: names with paths are long
    }
    std::string upper_record = record;
    for (char& c : upper_record)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::size_t ext = upper_record.find(".OUT");
    if (ext == std::string::npos) {
        console_print("\r\n Cannot debug non-COFF files");
        return false;
    }
    state.KAV_APP = coff_name_of(record.substr(0, ext + 4));
    const MSGS rc = Load_File(state.KAV_APP.c_str(), SLOAD);
    if (rc != NO_ERR) {
        char text[300];
        std::snprintf(text, sizeof text, "%s %s\n", state.KAV_APP.c_str(), Error_Strg(rc) ? Error_Strg(rc) : "");
        console_print(text);
        return false;
    }
    return true;
}

void check_key()
{
    switch (platform::scan_of(platform::bioskey(0))) {
    case keys::KP_MINUS:
        if (state.speed > 0)
            --state.speed;
        break;
    case keys::KP_PLUS:
        if (state.speed < 10)
            ++state.speed;
        break;
    case keys::Q:
        platform::console_shutdown();
        platform::end_program(0);
    case keys::R:
        if (!get_file_name()) {
            platform::console_shutdown();
            platform::end_program(1);
        }
        break;
    default:
        break;
    }
}

MSGS UPDATE_CPU(MSGS* unsent)
{
    MSGS unused = NO_ERR;
    MSGS& send_failure = unsent ? *unsent : unused;
    send_failure = NO_ERR;
    const LinkGuard claim; // also when a delay ends the program
    uint32_t freerun = 0;
    MSGS rc = getmem(DEBUG_CTXT + CTXT_FREERUN, 1, &freerun);
    if (rc != NO_ERR)
        return rc;
    if (freerun == 0)
        return NO_ERR; // stopped: the saved context is current
    send_failure = xmit_long(kHaltWord);
    if (send_failure != NO_ERR)
        return RECV_ERR;
    bool acknowledged = false;
    for (int poll = 0; poll < 500; ++poll) {
        if (HPI_ACK()) {
            acknowledged = true;
            break;
        }
        platform::delay(1);
    }
    if (!acknowledged)
        return RECV_ERR; // no halt: no run either
    uint32_t reply = 0;
    (void)recv_long(&reply); // the halt's answer came: its word says nothing more
    rc = xmit_long(kRunWord);
    send_failure = rc;
    platform::delay(10);
    return rc;
}

MSGS HLL_SRCE_LINE()
{
    const uint32_t pc = CTXT[CTXT_PC];
    for (int k = 0; k <= lastHLL - 1 && k <= HLL_LAST; ++k) {
        const LINE_TBL r0 = row(k), r1 = row(k + 1), r2 = row(k + 2);
        if (r0.HLL_line == 0) {
            state.HLLfunction = symbol_name(r0.DSP_addr);
            if (r1.DSP_addr <= pc && pc < r2.DSP_addr) {
                state.debug_line = r1.HLL_line;
                return NO_ERR;
            }
        }
        if (r2.DSP_addr != 0 && r1.HLL_line == 0 && pc < r2.DSP_addr) {
            state.debug_line = static_cast<int16_t>(r0.HLL_line - 1);
            return NO_ERR;
        }
        if (r1.DSP_addr != 0 && r0.DSP_addr <= pc && pc < r1.DSP_addr) {
            state.debug_line = static_cast<int16_t>(r0.HLL_line - 1);
            return NO_ERR;
        }
    }
    state.debug_line = static_cast<int16_t>(row(lastHLL).HLL_line - 1);
    return NO_ERR;
}

void Disp_Limits()
{
    if (state.debug_line < state.first_line)
        state.first_line = state.debug_line;
    if (state.debug_line > state.last_line - 4) {
        state.last_line = state.debug_line + 4;
        state.first_line = state.debug_line - 18;
    }
}

MSGS Display_Source()
{
    platform::clrscr();
    if (state.first_line < 1)
        state.first_line = 1;
    state.last_line = state.first_line + kWindowLines - 1;
    // The function's own row is its name, a colon and its source file.
    const std::string key = state.HLLfunction + ":";
    const char* found = nullptr;
    for (int i = 0; i < last_ref; ++i)
        if (SYM[static_cast<std::size_t>(i)].sptr &&
            std::strncmp(SYM[static_cast<std::size_t>(i)].sptr, key.c_str(), key.size()) == 0) {
            found = SYM[static_cast<std::size_t>(i)].sptr;
            break;
        }
    if (!found || state.HLLfunction.empty()) {
        platform::cputs(">> No HLL cross reference found for current PC <<");
        state.filename = "No File";
        return NO_ERR;
    }
    state.filename = std::string(std::strchr(found, ':') + 1).substr(0, kNameChars);
    platform::File f = platform::dos_fopen(state.filename, "r");
    if (!f)
        return OPEN_ERR;
    std::string line;
    for (int number = 1; number <= state.last_line && kav5apps::Read_Whole_Line(f.get(), line); ++number) {
        if (number < state.first_line)
            continue;
        const std::string shown = expand_tabs(line);
        if (number == state.debug_line) {
            platform::text_info info{};
            platform::gettextinfo(&info);
            platform::textbackground(1);
            platform::cputs((">> " + shown).c_str());
            platform::textattr(info.attribute);
        } else {
            platform::cputs(("   " + shown).c_str());
        }
        platform::cputs("\r\n");
    }
    return NO_ERR;
}

void advance_whirly()
{
    switch (state.whirly[0]) {
    case '|': state.whirly[0] = '/'; break;
    case '/': state.whirly[0] = '-'; break;
    case '-': state.whirly[0] = '\\'; break;
    case '\\': state.whirly[0] = '|'; break;
    default: state.whirly[0] = '|'; break;
    }
}

void Follow_Pass()
{
    const bool key = platform::kbhit();
    if (key)
        check_key();
    // A halt that went unanswered leaves the target running and the PC read
    // decides; a command word that could not be sent may leave it halted.
    MSGS unsent = NO_ERR;
    (void)UPDATE_CPU(&unsent);
    if (unsent != NO_ERR)
        fail(crash_text(unsent, "xmit_long"));
    const MSGS rc = getmem(DEBUG_CTXT + CTXT_PC, 1, &CTXT[CTXT_PC]);
    if (rc != NO_ERR)
        fail(crash_text(rc, "getmem"));
    state.debug_line = 0;
    (void)HLL_SRCE_LINE(); // cannot fail
    // Without a terminal the view goes out at the start and after a key
    // only: the line of a running program moves all the time, and plain
    // lines would pile up without end.
    const bool plain = platform::console_detached();
    const bool show = state.first_pass || (plain ? key : state.debug_line != state.shown_line);
    if (show) {
        Disp_Limits();
        if (Display_Source() != NO_ERR)
            fail("Abnormal application exit");
        state.first_pass = false;
        state.shown_line = state.debug_line;
    }
    if (show || !plain) {
        platform::gotoxy(1, 24);
        char status[200];
        std::snprintf(status, sizeof status,
                      "------------------------\nPC:%08lx -> %s  line:%d  %s  speed:%d",
                      static_cast<unsigned long>(CTXT[CTXT_PC]), state.filename.c_str(), state.debug_line,
                      state.whirly, state.speed);
        console_print(status);
        advance_whirly();
    }
    Release_TSlice();
}

int kav_hll_main(int argc, char** argv)
{
    reset_kav_hll();
    set_command_line(argc, argv);
    Edit_Help_Msg("KAV_HLL.EXE", "",
                  "  USE: Start KAV5D, load your .OUT file then start KAV_HLL, or\r\n"
                  "  use the 'R' key to have KAV_HLL recheck the KAV5D filename\r\n"
                  "  The KAV5D saved loaded filenames in DASMFILE.FIL\r\n\r\n");
    (void)Scan_Command_line("KAV_HLL.EXE");
    int status = 0;
    if (!kav5apps::Start_Link(10000, &status))
        return status;
    (void)Detect_Windows();
    platform::clrscr();
    if (!get_file_name())
        return 1;
    platform::textcolor(14);
    platform::textbackground(0);
    for (;;) {
        Follow_Pass();
        if (platform::console_keys_ended())
            return 1; // nobody can ever press Q
        for (int k = 0; k < state.speed && !platform::kbhit(); ++k)
            platform::delay(10);
    }
}

} // namespace kav_hll

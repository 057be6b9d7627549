// The command-line editor: the line of the current history slot edited on
// the status row, the walk through the sixteen slots, the function keys of
// the main screen and the switch into the three interactive windows; and
// the one-line text field of the pop-ups.
#include "debugger/cmdline.h"

#include "debugger/cpu_window.h"
#include "debugger/dasm_window.h"
#include "debugger/globals.h"
#include "debugger/infobox.h"
#include "debugger/mem_window.h"
#include "debugger/redraw.h"
#include "debugger/runctl.h"
#include "debugger/status_line.h"

#include "COMMON/helptext.h"
#include "COMMON/kernel.h"
#include "COMMON/startup.h"
#include "COMMON/textwin.h"
#include "helptexts/help_texts.h"
#include "platform/console.h"
#include "platform/keys.h"

#include <cstring>

namespace debugger {

using common::MSGS;

namespace {
constexpr Editor_Calls REAL_CALLS{Run_With_BP, Single_Step, Step_Over,   Show_Breakpoints, Clear_Breakpoint,
                                  Update_Regs, Update_Dasm, Refresh_Windows, Dasm_Window,    Cpu_Window,
                                  Mem_Window};
} // namespace

Editor_Calls Editor_Call = REAL_CALLS;

void reset_cmdline() { Editor_Call = REAL_CALLS; }

char* String_End(char* s) { return s + std::strlen(s); }

namespace {

namespace keys = platform::scan;
constexpr int NO_KEY = 0; // the scan code of a key that counts as none

struct Key {
    int scan;
    int ch;
    int shift; // the flags that came with this key
};

bool shift_held(const Key& k) { return (k.shift & (platform::SHIFT_LEFT | platform::SHIFT_RIGHT)) != 0; }

// Waits for a key and answers it, still pending, with its own shift flags.
Key pending_key()
{
    const int word = platform::key_wait_pending();
    return Key{platform::scan_of(word), platform::char_of(word), platform::bioskey(2)};
}

// Takes the pending key with its flags. The whole key word is one read, so
// an extended key's scan byte never mixes with a key typed after it.
Key take_key()
{
    Key k = pending_key();
    platform::bioskey(0);
    return k;
}

void set_cursor(bool insert) { platform::_setcursortype(insert ? platform::_NORMALCURSOR : platform::_SOLIDCURSOR); }

// ---- Get_Command -------------------------------------------------------------------

struct Editor {
    char* line;
    std::size_t pos;
    bool insert;
    MSGS result;
    int dasm_h; // height of the disassembly window at the start
};

int status_row() { return Win_Cmd->y + Win_Cmd->h - 2; }

void to_slot(Editor& e)
{
    Cmd_Index = Cmd_Index < 0 ? 0 : Cmd_Index >= CMD_SLOTS ? CMD_SLOTS - 1 : Cmd_Index;
    e.line = Cmd_Buffer[Cmd_Index];
    e.pos = std::strlen(e.line);
}

// A key with Ctrl does nothing: it is read and dropped. Terminals send
// Ctrl with its key, so it is never seen held on its own.
Key wait_editor_key()
{
    for (;;) {
        Key k = pending_key();
        if (!(k.shift & platform::SHIFT_CTRL))
            return k;
        platform::bioskey(0);
    }
}

bool window_key(int scan) { return scan == keys::D || scan == keys::C || scan == keys::M; }

// Alt held: the windows, one after the other while each is left with Alt
// and another window's key; each window reads the key that opened it.
MSGS alt_windows(int scan)
{
    common::DisableWindow(Win_Cmd);
    if (!window_key(scan)) {
        platform::bioskey(0);
        return common::NO_ERR;
    }
    MSGS rc = common::NO_ERR;
    int key = scan << 8;
    while (rc == common::NO_ERR && window_key(platform::scan_of(key))) {
        const int which = platform::scan_of(key);
        key = 0;
        rc = which == keys::D   ? Editor_Call.dasm_window(&key)
             : which == keys::C ? Editor_Call.cpu_window(&key)
                                : Editor_Call.mem_window(&key);
    }
    return rc;
}

void pc_follow_up(Editor& e)
{
    const uint32_t pc = common::CTXT[common::CTXT_PC];
    if (pc < Dasm_Addr)
        Dasm_Addr = pc;
    if (pc > Dasm_End)
        Dasm_Addr += pc - Dasm_End;
    if (e.result == common::NO_ERR)
        e.result = Editor_Call.refresh_windows(Dasm_Addr);
}

void take_pc() { common::PC_Appli = common::CTXT[common::CTXT_PC]; }

void grow_dasm(Editor& e)
{
    Dasm_Grown = !Dasm_Grown;
    const int narrow = common::screenmode == platform::C80 ? 51 : 64;
    Win_Dasm = common::GrowWindow(1, 1, Dasm_Grown ? 80 : narrow, e.dasm_h, Win_Dasm);
    e.result = Editor_Call.update_dasm(Dasm_Addr);
    if (e.result == common::NO_ERR && !Dasm_Grown)
        e.result = Editor_Call.update_regs(); // the CPU window was covered
}

void put_char(Editor& e, char c)
{
    const std::size_t len = std::strlen(e.line);
    if (e.insert) {
        if (len >= CMD_LINE_MAX)
            return; // a full line takes no more characters
        std::memmove(e.line + e.pos + 1, e.line + e.pos, len - e.pos + 1);
    } else if (e.pos == len) {
        e.line[len + 1] = '\0';
    }
    e.line[e.pos++] = c;
}

void remove_at(char* line, std::size_t i)
{
    if (i < std::strlen(line))
        std::memmove(line + i, line + i + 1, std::strlen(line + i));
}

// The function keys; false for a key they do not cover.
bool function_key(Editor& e, int scan)
{
    switch (scan) {
    case keys::F1: e.result = common::Ext_Help(helptexts::Help_Commands()); return true;
    case keys::SHIFT_F1: e.result = common::Ext_Help(helptexts::Help_About()); return true;
    case keys::F2:
    case keys::F3:
        Reg_Mode = scan == keys::F2 ? RegMode::hex40 : RegMode::floats;
        (void)Editor_Call.update_regs(); // the window shows the failure itself
        return true;
    case keys::SHIFT_F2: (void)Show_Environment(); return true; // only shows text
    case keys::F4:
        Src_Mode = !Src_Mode;
        e.result = Editor_Call.update_dasm(Dasm_Addr);
        return true;
    case keys::F5:
        // The run's own code, as the RUN command shows it.
        e.result = Editor_Call.run_with_bp();
        take_pc();
        pc_follow_up(e);
        return true;
    case keys::F6: e.result = Editor_Call.show_breakpoints(); return true;
    case keys::F7:
        // A breakpoint word that cannot be taken out of target memory keeps
        // the table, and the editor says why.
        e.result = Editor_Call.clear_breakpoint(0);
        if (e.result == common::NO_ERR)
            e.result = Editor_Call.update_dasm(Dasm_Addr);
        return true;
    case keys::F8: e.result = Editor_Call.single_step(1); return true;
    case keys::SHIFT_F8:
        common::swap_en = 1;
        e.result = Editor_Call.single_step(1);
        common::swap_en = 0;
        return true;
    case keys::F9: grow_dasm(e); return true;
    case keys::F10:
        e.result = Editor_Call.step_over(1);
        take_pc();
        pc_follow_up(e);
        return true;
    case keys::SHIFT_F10:
        common::swap_en = 1;
        e.result = Editor_Call.step_over(1);
        take_pc();
        common::swap_en = 0;
        pc_follow_up(e);
        return true;
    default: return false;
    }
}

void walk_history(Editor& e, int scan)
{
    Cmd_Index = scan == keys::UP     ? Cmd_Index - 1
                : scan == keys::DOWN ? Cmd_Index + 1
                : scan == keys::PGUP ? 0
                                     : CMD_SLOTS - 1;
    Cmd_Index = Cmd_Index < 0 ? 0 : Cmd_Index >= CMD_SLOTS ? CMD_SLOTS - 1 : Cmd_Index;
    copy_text(Status_Text, PROMPT_TEXT);
    platform::gotoxy(Win_Cmd->x + 5, status_row());
    Status_Line(Status_Text, ATTR_STATUS, 1, 1);
    Show_History();
    to_slot(e);
}

// The editing keys and the characters.
void edit_key(Editor& e, const Key& k)
{
    const std::size_t len = std::strlen(e.line);
    switch (k.scan) {
    case keys::ESC:
        e.line[0] = '\0';
        e.pos = 0;
        break;
    case keys::BACKSPACE:
        if (e.pos > 0)
            remove_at(e.line, --e.pos);
        else
            remove_at(e.line, 0);
        break;
    case keys::HOME: e.pos = 0; break;
    case keys::LEFT:
        if (e.pos > 0)
            --e.pos;
        break;
    case keys::RIGHT:
        if (e.pos == len) {
            e.line[len] = ' ';
            e.line[len + 1] = '\0';
        }
        ++e.pos;
        break;
    case keys::END:
        if (shift_held(k))
            e.line[e.pos] = '\0';
        else
            e.pos = len;
        break;
    case keys::INS: e.insert = !e.insert; break;
    case keys::DEL: remove_at(e.line, e.pos); break;
    default:
        // A key without a character (an extended key the editor does not
        // use) types nothing.
        if (k.ch != 0)
            put_char(e, static_cast<char>(k.ch));
        break;
    }
}

// Keeps the line within its 76 characters and shows it with the cursor.
void show_line(Editor& e)
{
    if (e.pos > CMD_LINE_MAX)
        e.pos = CMD_LINE_MAX;
    if (std::strlen(e.line) > CMD_LINE_MAX)
        e.line[CMD_LINE_MAX] = '\0';
    Status_Line(e.line, ATTR_STATUS, 1, 0);
    platform::gotoxy(Win_Cmd->x + 1 + static_cast<int>(e.pos), status_row());
}

// One pass of the editor's loop; false when it ends.
bool editor_pass(Editor& e, int* last_scan)
{
    set_cursor(e.insert);
    Key k = wait_editor_key();
    if (k.shift & platform::SHIFT_ALT) {
        e.result = alt_windows(k.scan);
        k = Key{NO_KEY, 0, 0};
    } else {
        platform::bioskey(0);
    }
    common::EnableWindow(Win_Cmd);
    Key_Bar(KEYBAR_CMD);
    platform::_setcursortype(platform::_NOCURSOR);
    *last_scan = k.scan;

    switch (k.scan) {
    case NO_KEY:
    case keys::ENTER:
        break;
    case keys::TAB:
        copy_text(e.line, CMD_SLOT_SIZE, Last_Cmd);
        e.line[CMD_LINE_MAX] = '\0';
        e.pos = std::strlen(e.line);
        break;
    case keys::UP:
    case keys::DOWN:
    case keys::PGUP:
    case keys::PGDN: walk_history(e, k.scan); break;
    default:
        if (!function_key(e, k.scan))
            edit_key(e, k);
        if (k.scan != keys::F8)
            Show_History();
        break;
    }
    show_line(e);
    return k.scan != keys::ENTER && k.scan != keys::TAB && e.result == common::NO_ERR;
}

void next_slot()
{
    if (Cmd_Index == CMD_SLOTS - 1) {
        std::memmove(Cmd_Buffer[0], Cmd_Buffer[1], sizeof Cmd_Buffer[0] * (CMD_SLOTS - 1));
        Cmd_Buffer[CMD_SLOTS - 1][0] = '\0';
    } else {
        ++Cmd_Index;
    }
}

} // namespace

MSGS Get_Command()
{
    Editor e{nullptr, 0, false, common::NO_ERR, Win_Dasm->h};
    common::EnableWindow(Win_Cmd);
    to_slot(e);
    copy_text(Status_Text, e.line[0] ? e.line : PROMPT_TEXT);
    Status_Line(Status_Text, ATTR_STATUS, 1, 1);
    Key_Bar(KEYBAR_CMD);
    int scan = NO_KEY;
    while (editor_pass(e, &scan)) {
    }
    copy_text(Last_Cmd, e.line);
    copy_text(Cmd_Text, e.line);
    if (scan == keys::ENTER || scan == keys::TAB)
        next_slot();
    return e.result;
}

// ---- Edit_String -------------------------------------------------------------------

namespace {

constexpr int FIELD_BUFFER = 92;

struct Field {
    char buf[FIELD_BUFFER];
    int width; // visible characters, len - 1
    int col;
    bool insert;
};

void pad_field(Field& f)
{
    int n = static_cast<int>(std::strlen(f.buf));
    while (n < f.width)
        f.buf[n++] = ' ';
    f.buf[f.width] = '\0';
}

void field_remove(Field& f, int i)
{
    if (i < f.width)
        std::memmove(f.buf + i, f.buf + i + 1, static_cast<std::size_t>(f.width - i));
    pad_field(f);
}

void field_end(Field& f, bool shift)
{
    if (shift)
        for (int i = f.col; i < f.width; ++i)
            f.buf[i] = ' ';
    int n = f.width;
    while (n > 0 && f.buf[n - 1] == ' ')
        --n;
    f.col = n;
}

void field_char(Field& f, char c)
{
    if (f.col >= f.width)
        return; // behind the last visible character: the field is full
    if (f.insert)
        std::memmove(f.buf + f.col + 1, f.buf + f.col, static_cast<std::size_t>(f.width - f.col - 1));
    f.buf[f.col++] = c;
}

void field_key(Field& f, const Key& k)
{
    switch (k.scan) {
    case NO_KEY: break;
    case keys::BACKSPACE: field_remove(f, f.col > 0 ? --f.col : 0); break;
    case keys::DEL: field_remove(f, f.col); break;
    case keys::TAB:
    case keys::HOME: f.col = 0; break;
    case keys::LEFT:
        if (f.col > 0)
            --f.col;
        break;
    case keys::RIGHT:
        if (f.col < f.width)
            ++f.col;
        break;
    case keys::END: field_end(f, shift_held(k)); break;
    case keys::INS: f.insert = !f.insert; break;
    default:
        if (k.ch >= 32 && k.ch <= 126)
            field_char(f, static_cast<char>(k.ch));
        break;
    }
    if (f.col < 0)
        f.col = 0;
    if (f.col > f.width)
        f.col = f.width;
}

} // namespace

MSGS Edit_String(char* text, int len)
{
    len = len < 1 ? 1 : len > FIELD_BUFFER - 1 ? FIELD_BUFFER - 1 : len;
    Field f{};
    f.width = len - 1;
    std::strncpy(f.buf, text, FIELD_BUFFER - 1);
    f.buf[FIELD_BUFFER - 1] = '\0';
    pad_field(f);
    const int ox = platform::wherex();
    const int oy = platform::wherey();
    Key k{};
    for (;;) {
        platform::gotoxy(ox, oy);
        platform::cputs(f.buf);
        platform::gotoxy(ox + f.col, oy);
        set_cursor(f.insert);
        k = take_key();
        if (k.scan == keys::ESC || k.scan == keys::ENTER)
            break;
        field_key(f, k);
    }
    int n = f.width;
    while (n > 0 && f.buf[n - 1] == ' ')
        --n;
    f.buf[n] = '\0';
    std::memcpy(text, f.buf, static_cast<std::size_t>(n) + 1);
    platform::_setcursortype(platform::_NORMALCURSOR);
    return k.scan == keys::ESC ? common::NO_LINE : common::NO_ERR;
}

} // namespace debugger

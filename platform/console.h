// Text console and keyboard: a conio-style screen of TEXTEL cells and
// BIOS-style keys. The cells live in memory (PtrScreen, 50 rows of 80) and a
// backend shows them: a terminal through ncursesw, or nothing at all for the
// tests (headless, platform/console_testing.h), which queue keys and read
// the cells back.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// One screen cell: character byte (code page 437) and attribute byte
// (low nibble foreground, high nibble background; 16 colours each).
struct TEXTEL {
    uint8_t car;
    uint8_t attr;
};

constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_ROWS_MAX = 50;

// The colour text memory: 50 rows of 80 cells, written directly by the
// text-window kit and shown by the backend whenever it is brought up to date.
extern TEXTEL (*PtrScreen)[SCREEN_COLS];

// Text modes.
constexpr int BW80 = 2;
constexpr int C80 = 3;
constexpr int C4350 = 0x40;

// Cursor shapes.
constexpr int _NOCURSOR = 0;
constexpr int _SOLIDCURSOR = 1;
constexpr int _NORMALCURSOR = 2;

struct text_info {
    int winleft, wintop, winright, winbottom; // current text window, 1-based
    int attribute;                            // current text attribute
    int normattr;                             // attribute at start-up
    int currmode;                             // C80 or C4350
    int screenheight, screenwidth;
    int curx, cury;                           // cursor, relative to the window
};

// --- screen -------------------------------------------------------------
void textmode(int mode);              // C80: 25 rows; C4350: 50 (or 43) rows
void window(int left, int top, int right, int bottom); // invalid: ignored
void gotoxy(int x, int y);            // relative to the window; invalid: ignored
int wherex();
int wherey();
void _setcursortype(int shape);
int cursor_shape();
void textattr(int attr);
void textcolor(int color);
void textbackground(int color);
void clrscr();                        // the window, in the text attribute
void clreol();
// Characters through the console: CR moves to column 1, LF one row down
// (same column); text wraps at the window's right edge and scrolls the
// window up at its bottom. BEL is ignored, BS moves one column left.
void putch(int c);
void cputs(const char* s);
void cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Cells of a rectangle (1-based, inclusive), char and attribute per cell,
// row by row. Cells outside the 80 x 50 memory are skipped (left as blanks
// in the buffer). 0 for a rectangle with left > right or top > bottom.
int gettext(int left, int top, int right, int bottom, void* dest);
int puttext(int left, int top, int right, int bottom, const void* src);
void gettextinfo(text_info* info);
int screen_height();
// Line input of at most max_chars characters at the cursor, echoed in the
// text attribute; Backspace erases, Enter ends.
std::string cgets_bounded(int max_chars);

// --- keyboard -----------------------------------------------------------
// BIOS keyboard service: 0 waits for a key and takes it (scan code in the
// high byte, character in the low byte); 1 answers the waiting key without
// taking it, or 0; 2 answers the shift flags (Shift 1 or 2, Ctrl 4, Alt 8)
// of the waiting key, or else of the last key read, without its Ctrl.
int bioskey(int cmd);
int kbhit();
int key_wait_pending();               // waits for a key and answers it, not taking it
int getch();                          // an extended key reads as 0, then its scan code
void delay(unsigned ms);              // also brings the terminal up to date

constexpr int SHIFT_RIGHT = 1, SHIFT_LEFT = 2, SHIFT_CTRL = 4, SHIFT_ALT = 8;

// --- backends -----------------------------------------------------------
// The terminal is used when standard input and output are terminals of a
// type (TERM) that terminfo knows and that can place the cursor; else the
// console is detached: the cells stay in memory, text written through the
// console goes to standard output as plain lines (text the screen shows
// on another row, or back along the row, starts a new line), and a key
// wait reads standard input. Tests pick the headless backend explicitly.
bool console_interactive();           // a terminal is showing the screen
bool console_detached();              // no screen at all: plain lines, no key waits
// Why the console is detached, said after "NAME needs a terminal: ":
// "standard input is not a terminal", "standard output is not a terminal",
// "TERM is not set", "the terminal type \"foo\" is unknown" or "the
// terminal type \"dumb\" cannot place the cursor". Empty when it is not.
std::string console_no_terminal_reason();
// True once a key poll of the detached console found standard input ended:
// no key can ever come, and the caller ends the program. The first time it
// answers true it says so on standard error ("end of input while waiting
// for a key"), as a key wait at the end of the input does.
bool console_keys_ended();
void console_refresh();               // bring the terminal up to date
void console_shutdown();              // restore the terminal (also at exit)
// The same for a program that ends on a screen it cleared: the terminal's
// own screen is cleared as well, so that what the program writes after
// stands alone on it.
void console_shutdown_cleared();
// The terminal in its normal mode while another program uses it, and back;
// resume redraws the whole screen. No-ops headless and detached.
void console_suspend();
void console_resume();
// The terminal's own screen cleared, through its clear capability, while
// the program has given it to another (suspended). No-op headless and
// detached.
void console_clear_terminal();
// One key read while suspended, as soon as it is pressed (no line is
// waited for), after the prompt written on standard output: its character,
// or the first byte of a key that sends more. On a terminal the prompt is
// written again whenever the program is continued after a stop. Headless,
// the next key of the script or of the test's queue; 0 detached, or at the
// end of the input.
int console_suspended_key(const char* prompt);
// Ctrl+C becomes a key of the program (0x2E03 with Ctrl) instead of the
// terminal's interrupt, for a program whose every key is its own. The
// terminal's interrupt comes back whenever the program gives the terminal
// back (a shell started from it, its end).
void console_ctrl_c_as_key();

// Ends the program after an unrecoverable failure: clears the screen,
// restores the terminal, prints the text on standard output and ends the
// program with status 1 (platform::end_program).
[[noreturn]] void console_fatal(const char* text);

// --- scripted runs ----------------------------------------------------------
// KAV5_CONSOLE=script: the headless backend for the whole program, its keys
// from the key script named by KAV5_KEYS and a frame of its screen written
// to the file named by KAV5_SCREEN each time it takes a key of the script,
// and one at exit; KAV5_ROWS gives the rows of the terminal (25 by
// default). The choice is made at the program's first console call.

// One key of a key script: the line it came from, its text for the frame
// header, the BIOS key and shift flags, and the program's time that passes
// before the key arrives, in looks: a look for a key is one, and the
// program's other time counts a look a microsecond.
struct ScriptKey {
    int line;
    std::string label;
    uint16_t key;
    uint8_t shift;
    long wait;
};

struct KeyScript {
    std::vector<ScriptKey> keys;
    int error_line = 0;              // 0: the script is sound
    std::string error;
};

// A key script's text: one key a line (a character or a name with Shift+,
// Ctrl+ and Alt+ prefixes), "text ..." for characters, "wait N", "#" comments.
KeyScript parse_key_script(const std::string& text);
// One key as a script line names it ("Ctrl+Shift+F3", "a", "KP+").
bool script_key_of(const std::string& name, uint16_t* key, uint8_t* shift);

// The frame of the screen as it is now, under the given header line.
std::string script_frame(const std::string& header);
// Stops a scripted run without writing anything more (for tests).
void reset_key_script();

// Conversions used by the terminal backend, exposed for tests.
char32_t cp437_to_unicode(uint8_t c);
uint16_t ascii_key(int ch, uint8_t* shift); // BIOS key of a typed character

void reset_console();                 // initial window, attribute, cursor, memory
void reset_keyboard();                // empty key buffer, no last key

} // namespace platform

// Inside the console: the backend that shows the cells and delivers keys,
// and the calls the conio layer and the keyboard make on it.
#pragma once

#include <cstdint>
#include <string>

namespace platform::detail {

enum class Backend { unset, terminal, headless, detached };

struct KeyEvent {
    uint16_t key;   // scan code high, character low
    uint8_t shift;  // shift flags that went with it
};

// The backend in use; the first call chooses the terminal or, without one,
// the detached console.
Backend backend();
void set_backend(Backend b);
// No backend chosen, and the state of the detached console and of the
// terminal back to their start (a terminal shown is given back first).
void reset_backend();
int terminal_rows();                  // rows the backend can show

// Terminal backend (ncursesw).
bool term_start();
void term_refresh();
bool term_poll(KeyEvent* ev);
void term_wait(KeyEvent* ev);
void term_delay(unsigned ms);
// A Ctrl+Z that waited for the program to look at the terminal stops it
// now; called where the program looks for keys elsewhere (a graphics
// window).
void term_take_stop();
void term_stop(bool dump_screen);
void term_suspend();
void term_resume();
void term_ctrl_c_key();
// One key while the shell has the terminal (suspended), after the prompt.
int term_suspended_key(const char* prompt);
bool term_ctrl_c_is_key();
int term_lines();
void term_reset(); // the terminal given back if shown; a fresh record

// The terminal that TERM names, through terminfo (terminfo.cpp).
// Why the console cannot draw on it (type unset, unknown, or unable to
// place the cursor), or "" when it can.
std::string term_type_unusable();
// The terminal's own screen cleared with its clear capability, written
// to standard output: for a screen that the program has put away
// (suspended or stopped).
void term_clear_screen();

// Headless backend.
void headless_set_rows(int rows);
int headless_rows();
bool headless_poll(KeyEvent* ev);
void headless_wait(KeyEvent* ev);
void headless_key_wait_starts();
void headless_delay(unsigned ms);     // counted, not waited
void headless_reset_queue();

// Detached console: no terminal at all.
// A character written through the console as plain output: at column col
// of row row of the screen (1-based), the cursor at next_col, next_row
// after it. Text that the screen shows elsewhere than where the plain
// line goes on starts a line of its own.
void detached_echo(int c, int col, int row, int next_col, int next_row);
bool detached_poll(KeyEvent* ev);
bool detached_wait(KeyEvent* ev);   // false: standard input has ended
// A line is being read as text: the end of the line typed ends it.
void detached_line_input(bool reading);
// Says once on standard error that no key can come (standard input ended),
// after the plain output's last line.
void tell_keys_ended();

// The cursor on the screen (0-based), its shape and the screen height.
void cursor_on_screen(int* col0, int* row0, int* shape, int* rows);

// Rows of the screen height for a terminal of the given height.
int rows_for_mode(int mode, int term_rows);

// A glyph's character appended to text in UTF-8 (console_glyphs.cpp).
void append_utf8(std::string& out, char32_t u);

// Keys of the keyboard beyond typed characters (bios_keys.cpp).
struct CursorKey {
    const char* name;     // as a key script names it
    const char* terminfo; // the terminal's capability of the key with Shift
    uint8_t scan_plain, scan_ctrl, scan_alt;
};
constexpr int CURSOR_KEY_COUNT = 10;
extern const CursorKey CURSOR_KEYS[CURSOR_KEY_COUNT];
// Scan code of function key n (1-12) in the set the shift flags select.
uint8_t function_scan(int n, uint8_t shift);
// Alt with a typed character: its scan code and no character; the digit
// row has scan codes of its own.
KeyEvent alt_key(int ch);
// The character Shift makes of a key's unshifted character ("a" -> "A",
// "1" -> "!"); a character that needs Shift already stays as it is.
int shifted_char(int ch);

// Scripted runs (console_script.cpp): the headless backend with its keys
// from a key script and its screens written to a file.
bool script_requested();              // KAV5_CONSOLE=script
void script_start();                  // ends the program with status 2 on a bad script
bool script_active();
bool script_poll(KeyEvent* ev);
void script_wait(KeyEvent* ev);
void script_delay(unsigned ms);       // time that passes without a look
void script_key_taken();              // writes the frame of a key from the script
// The program's end has begun: the exit frame shows the screen as it is now,
// not as the way back to main leaves it.
void script_screen_final();
// The program's body has ended with `status`: the exit frame is written and
// the screen file closed. Answers the status the program ends with: 2 when
// the screen file could not be written whole.
int script_end(int status);

} // namespace platform::detail

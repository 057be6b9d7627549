// Choosing the console's backend: a key script when KAV5_CONSOLE=script,
// the terminal when standard input and output are terminals of a type that
// can place the cursor, else the detached console, with the reason kept;
// tests choose headless.
// Also the detached console itself and the program's fatal end.
#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/program_end.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace platform {

namespace detail {

namespace {

struct SelectState {
    Backend current = Backend::unset;
    std::string no_terminal;        // why the terminal is not used, when it is not
    bool detached_mid_line = false; // the plain output's last line is not ended
    int line_col = 0, line_row = 0; // where the screen's text goes on along that line
    bool input_ended = false;       // standard input has ended: no key can come
    bool told_keys_ended = false;   // and that has been said
    bool line_of_keys = false;      // a byte of the input's current line came as a key
    bool line_input = false;        // a line is read as text (cgets_bounded)
    bool after_cr = false;          // the last byte was a CR
};

SelectState selection;

void put_utf8(char32_t u, std::FILE* out)
{
    if (u < 0x80) {
        std::fputc(static_cast<int>(u), out);
    } else if (u < 0x800) {
        std::fputc(0xC0 | static_cast<int>(u >> 6), out);
        std::fputc(0x80 | static_cast<int>(u & 0x3F), out);
    } else {
        std::fputc(0xE0 | static_cast<int>(u >> 12), out);
        std::fputc(0x80 | static_cast<int>((u >> 6) & 0x3F), out);
        std::fputc(0x80 | static_cast<int>(u & 0x3F), out);
    }
}

// Why the terminal cannot show the screen, or "" when it may.
std::string terminal_refused()
{
    if (!isatty(STDIN_FILENO))
        return "standard input is not a terminal";
    if (!isatty(STDOUT_FILENO))
        return "standard output is not a terminal";
    return term_type_unusable();
}

} // namespace

Backend backend()
{
    if (selection.current == Backend::unset && script_requested()) {
        selection.current = Backend::headless;
        script_start();
    }
    if (selection.current == Backend::unset) {
        selection.current = Backend::detached;
        selection.no_terminal = terminal_refused();
        if (selection.no_terminal.empty()) {
            if (term_start())
                selection.current = Backend::terminal;
            else
                selection.no_terminal = "the terminal could not be set up";
        }
    }
    return selection.current;
}

void set_backend(Backend b) { selection.current = b; }

void reset_backend()
{
    term_reset();
    selection = SelectState{};
}

int terminal_rows()
{
    switch (backend()) {
    case Backend::headless:
        return headless_rows();
    case Backend::terminal:
        return term_lines();
    default:
        return 25;
    }
}

void detached_echo(int c, int col, int row, int next_col, int next_row)
{
    uint8_t ch = static_cast<uint8_t>(c);
    if (ch == '\r' || ch == '\a')
        return;
    if (ch == '\n') {
        selection.detached_mid_line = false;
        std::fputc(ch, stdout);
        return;
    }
    // Text placed elsewhere on the screen than where the line goes on: a
    // field further along the same row is reached with blanks, any other
    // place (another row, back along this one) starts a new line.
    if (ch != '\b' && selection.detached_mid_line &&
        (col != selection.line_col || row != selection.line_row)) {
        if (row == selection.line_row && col > selection.line_col)
            std::fprintf(stdout, "%*s", col - selection.line_col, "");
        else
            std::fputc('\n', stdout);
    }
    selection.detached_mid_line = true;
    selection.line_col = next_col;
    selection.line_row = next_row;
    if (ch == '\b' || ch == '\t')
        std::fputc(ch, stdout);
    else
        put_utf8(ch >= ' ' ? cp437_to_unicode(ch) : U' ', stdout);
}

namespace {

// A byte of standard input as a key; false for a line end that is none.
// The input comes in lines (a terminal in its line mode, a shell inside an
// editor, a file), so the line end that ends a line of keys is not a key
// of its own: "D" and Enter is the key D. An empty line is Enter, and so
// is the end of a line typed as text. A line ends with LF, CR LF or CR.
bool key_of_byte(int c, KeyEvent* ev)
{
    const bool after_cr = selection.after_cr;
    selection.after_cr = c == '\r';
    if (c == '\n' && after_cr)
        return false; // CR LF: one line end, taken at its CR
    if (c == '\n' || c == '\r') {
        const bool ends_keys = selection.line_of_keys;
        selection.line_of_keys = false;
        if (ends_keys)
            return false;
        c = '\r';
    } else {
        selection.line_of_keys = !selection.line_input;
    }
    uint8_t shift = 0;
    const uint16_t key = ascii_key(c, &shift);
    *ev = KeyEvent{key, shift};
    return true;
}

int read_byte()
{
    unsigned char c;
    ssize_t n;
    do
        n = read(STDIN_FILENO, &c, 1);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        selection.input_ended = true;
        return EOF;
    }
    return c;
}

} // namespace

bool detached_poll(KeyEvent* ev)
{
    // A program that looks for a key shows what it wrote first, also into
    // a file or a pipe, as a key wait does.
    std::fflush(stdout);
    for (;;) {
        if (selection.input_ended)
            return false;
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        if (poll(&pfd, 1, 0) <= 0)
            return false;
        const int c = read_byte();
        if (c != EOF && key_of_byte(c, ev))
            return true;
    }
}

void tell_keys_ended()
{
    if (selection.told_keys_ended)
        return;
    selection.told_keys_ended = true;
    if (selection.detached_mid_line)
        std::fputc('\n', stdout);
    selection.detached_mid_line = false;
    std::fflush(stdout);
    std::fputs("end of input while waiting for a key\n", stderr);
}

bool detached_wait(KeyEvent* ev)
{
    std::fflush(stdout);
    for (;;) {
        const int c = selection.input_ended ? EOF : read_byte();
        if (c == EOF)
            return false;
        if (key_of_byte(c, ev))
            return true;
    }
}

void detached_line_input(bool reading) { selection.line_input = reading; }

} // namespace detail

bool console_interactive() { return detail::backend() == detail::Backend::terminal; }
bool console_detached() { return detail::backend() == detail::Backend::detached; }

std::string console_no_terminal_reason()
{
    return console_detached() ? detail::selection.no_terminal : std::string();
}
bool console_keys_ended()
{
    if (!console_detached() || !detail::selection.input_ended)
        return false;
    detail::tell_keys_ended();
    return true;
}

void console_refresh()
{
    if (detail::backend() == detail::Backend::terminal)
        detail::term_refresh();
}

namespace {

// The terminal given back, its last screen left on it or cleared.
void shutdown(bool cleared)
{
    if (detail::backend() == detail::Backend::terminal) {
        detail::term_stop(!cleared);
        detail::set_backend(detail::Backend::detached);
        if (cleared)
            detail::term_clear_screen();
    }
    std::fflush(stdout);
}

} // namespace

void console_shutdown() { shutdown(false); }

void console_shutdown_cleared() { shutdown(true); }

void console_suspend()
{
    if (detail::backend() == detail::Backend::terminal)
        detail::term_suspend();
}

void console_clear_terminal()
{
    if (detail::backend() == detail::Backend::terminal)
        detail::term_clear_screen();
}

void console_resume()
{
    if (detail::backend() == detail::Backend::terminal)
        detail::term_resume();
}

int console_suspended_key(const char* prompt)
{
    if (detail::backend() != detail::Backend::terminal) {
        std::fputs(prompt, stdout);
        std::fflush(stdout);
        // The script's or the test's next key.
        return detail::backend() == detail::Backend::headless ? bioskey(0) & 0xFF : 0;
    }
    // The terminal is in its own modes here; where Ctrl+C is a key of the
    // program, the terminal's interrupt does not end it either.
    struct sigaction ignore {}, old {};
    const bool keep_going = detail::term_ctrl_c_is_key();
    if (keep_going) {
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &old);
    }
    const int c = detail::term_suspended_key(prompt);
    if (keep_going)
        sigaction(SIGINT, &old, nullptr);
    return c;
}

void console_ctrl_c_as_key()
{
    detail::term_ctrl_c_key();
}

void console_fatal(const char* text)
{
    window(1, 1, SCREEN_COLS, screen_height());
    clrscr();
    detail::script_screen_final();
    if (detail::backend() == detail::Backend::terminal) {
        detail::term_stop(false);
        detail::set_backend(detail::Backend::detached);
    }
    std::printf("%s\n", text);
    std::fflush(stdout);
    end_program(1);
}

} // namespace platform

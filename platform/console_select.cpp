// Choosing the console's backend: a key script when KAV5_CONSOLE=script,
// the terminal when standard input and output are terminals, else the
// detached console; tests choose headless.
// Also the detached console itself and the program's fatal end.
#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/program_end.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace platform {

namespace detail {

namespace {

struct SelectState {
    Backend current = Backend::unset;
    bool detached_mid_line = false; // the plain output's last line is not ended
    bool input_ended = false;       // standard input has ended: no key can come
    bool told_keys_ended = false;   // and that has been said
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

} // namespace

Backend backend()
{
    if (selection.current == Backend::unset && script_requested()) {
        selection.current = Backend::headless;
        script_start();
    }
    if (selection.current == Backend::unset) {
        selection.current = Backend::detached;
        if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && term_start())
            selection.current = Backend::terminal;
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

void detached_echo(int c)
{
    uint8_t ch = static_cast<uint8_t>(c);
    if (ch == '\r' || ch == '\a')
        return;
    selection.detached_mid_line = ch != '\n';
    if (ch == '\n' || ch == '\b' || ch == '\t')
        std::fputc(ch, stdout);
    else
        put_utf8(ch >= ' ' ? cp437_to_unicode(ch) : U' ', stdout);
}

namespace {

KeyEvent key_of_byte(int c)
{
    if (c == '\n')
        c = '\r';
    uint8_t shift = 0;
    uint16_t key = ascii_key(c, &shift);
    return KeyEvent{key, shift};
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
    if (selection.input_ended)
        return false;
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    if (poll(&pfd, 1, 0) <= 0)
        return false;
    int c = read_byte();
    if (c == EOF)
        return false;
    *ev = key_of_byte(c);
    return true;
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
    int c = selection.input_ended ? EOF : read_byte();
    if (c == EOF)
        return false;
    *ev = key_of_byte(c);
    return true;
}

} // namespace detail

bool console_interactive() { return detail::backend() == detail::Backend::terminal; }
bool console_detached() { return detail::backend() == detail::Backend::detached; }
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
            std::fputs("\033[H\033[2J", stdout);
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

void console_resume()
{
    if (detail::backend() == detail::Backend::terminal)
        detail::term_resume();
}

int console_suspended_key()
{
    if (detail::backend() == detail::Backend::headless)
        return bioskey(0) & 0xFF; // the script's or the test's next key
    if (detail::backend() != detail::Backend::terminal)
        return 0;
    // The terminal is in its own modes here; where Ctrl+C is a key of the
    // program, the terminal's interrupt does not end it either.
    struct sigaction ignore {}, old {};
    const bool keep_going = detail::term_ctrl_c_is_key();
    if (keep_going) {
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &old);
    }
    const int c = detail::term_suspended_key();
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

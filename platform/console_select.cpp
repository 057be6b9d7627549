// Choosing the console's backend: the terminal when standard input and
// output are terminals, else the detached console; tests choose headless.
// Also the detached console itself and the program's fatal exit.
#include "platform/console.h"
#include "platform/console_backend.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace platform {

namespace detail {

namespace {

Backend current = Backend::unset;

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
    if (current == Backend::unset) {
        current = Backend::detached;
        if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && term_start())
            current = Backend::terminal;
    }
    return current;
}

void set_backend(Backend b) { current = b; }

int terminal_rows()
{
    switch (backend()) {
    case Backend::headless:
        return headless_rows();
    default:
        return 25;
    case Backend::terminal:
        break;
    }
    return term_lines();
}

void detached_echo(int c)
{
    uint8_t ch = static_cast<uint8_t>(c);
    if (ch == '\r' || ch == '\a')
        return;
    if (ch == '\n' || ch == '\b' || ch == '\t')
        std::fputc(ch, stdout);
    else
        put_utf8(ch >= ' ' ? cp437_to_unicode(ch) : U' ', stdout);
}

bool detached_wait(KeyEvent* ev)
{
    std::fflush(stdout);
    int c = std::getchar();
    if (c == EOF)
        return false;
    if (c == '\n')
        c = '\r';
    uint8_t shift = 0;
    ev->key = ascii_key(c, &shift);
    ev->shift = shift;
    return true;
}

} // namespace detail

bool console_interactive() { return detail::backend() == detail::Backend::terminal; }

void console_refresh()
{
    if (detail::backend() == detail::Backend::terminal)
        detail::term_refresh();
}

void console_shutdown()
{
    if (detail::backend() == detail::Backend::terminal) {
        detail::term_stop(true);
        detail::set_backend(detail::Backend::detached);
    }
    std::fflush(stdout);
}

void console_fatal(const char* text)
{
    clrscr();
    if (detail::backend() == detail::Backend::terminal) {
        detail::term_stop(false);
        detail::set_backend(detail::Backend::detached);
    }
    std::printf("%s\n", text);
    std::fflush(stdout);
    std::exit(1);
}

} // namespace platform

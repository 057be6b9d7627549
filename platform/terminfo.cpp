// What terminfo says of the terminal that TERM names: whether the console
// can draw its screen on it (the type is known and can place the cursor),
// and the terminal's own way to clear its screen. Kept apart from the
// terminal backend because <term.h> defines a macro for every capability
// name.
#include "platform/console_backend.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>

namespace platform::detail {

namespace {

bool has_string(const char* cap)
{
    const char* s = tigetstr(cap);
    return s && s != reinterpret_cast<char*>(-1);
}

// The type as the user set it, quoted; a character that would act on the
// terminal is shown as "?".
std::string quoted_type(const char* type)
{
    std::string shown = "\"";
    for (const char* p = type; *p; ++p)
        shown += static_cast<unsigned char>(*p) >= ' ' && *p != 0x7F ? *p : '?';
    return shown + "\"";
}

// A byte of a capability on standard output. Padding (NUL bytes that gave
// terminals of old their time) is left out: no terminal now needs it.
int put_stdout(int c) { return c == 0 ? c : std::putchar(c); }

} // namespace

std::string term_type_unusable()
{
    const char* type = std::getenv("TERM");
    if (!type || !*type)
        return "TERM is not set";
    TERMINAL* const shown = cur_term;
    int found = 0;
    if (setupterm(type, STDOUT_FILENO, &found) != OK) {
        set_curterm(shown);
        return "the terminal type " + quoted_type(type) + " is unknown";
    }
    const bool places_cursor = has_string("cup");
    del_curterm(cur_term);
    set_curterm(shown);
    if (!places_cursor)
        return "the terminal type " + quoted_type(type) + " cannot place the cursor";
    return {};
}

void term_clear_screen()
{
    // The description of the terminal shown, or a fresh one once the
    // screen has been given back for good.
    TERMINAL* const shown = cur_term;
    int found = 0;
    if (!shown && setupterm(nullptr, STDOUT_FILENO, &found) != OK)
        return;
    std::fflush(stdout);
    if (has_string("clear"))
        tputs(tigetstr("clear"), 1, put_stdout);
    std::fflush(stdout);
    if (!shown) {
        del_curterm(cur_term);
        set_curterm(nullptr);
    }
}

} // namespace platform::detail

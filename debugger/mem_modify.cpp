// MM: fills target words with a value, or shows one word in a pop-up and
// takes a new value for it in hexadecimal.
#include "debugger/runctl.h"

#include "debugger/globals.h"

#include "COMMON/kernel.h"
#include "COMMON/textwin.h"
#include "platform/console.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace debugger {

using common::MSGS;

namespace {

// The pop-up's place and size on screen; the address takes its first 6 interior cells, the value
// the next VALUE_CELLS, and typing starts at INPUT_COLUMN of the second interior row with room for
// INPUT_CHARS characters.
constexpr int POPUP_X = 24;
constexpr int POPUP_Y = 23;
constexpr int POPUP_W = 28;
constexpr int ADDRESS_COLOUR = 3;
constexpr int VALUE_CELLS = 9;
constexpr int INPUT_COLUMN = 18; // of the interior
constexpr int INPUT_CHARS = 9;
constexpr int BRIGHT = 8;

// Shared by the failed-read path and the path after input, so the pop-up is taken off the screen
// on both.
void close_popup(common::WINDOW* win)
{
    common::CloseWindow(win);
    common::EraseWindow(win);
}

// A hexadecimal number ("0x" allowed) that runs to the end of the text.
bool parse_hex(const std::string& text, std::uint32_t& value)
{
    // The first-character test refuses empty text, leading blanks and signs, which strtoul would
    // accept; a leading "0x" still passes because strtoul in base 16 skips it.
    if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    // Anything after the digits fails the parse: "1f" gives 0x1f, "1fz" leaves value untouched.
    if (*end != '\0')
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

MSGS modify_one_word(std::uint32_t a)
{
    common::WINDOW* win = common::KAVCreateWindow(POPUP_X, POPUP_Y, POPUP_W, 3, " MEMORY MODIFY ",
                                                  common::FRAME_DOUBLE, 7, 7);
    common::OpenWindow(win);
    std::uint32_t value = 0;
    // The word is read before any input; a failed read closes the pop-up and returns COM_ERR
    // without writing.
    if (common::getmem(a, 1, &value) != common::NO_ERR) {
        close_popup(win);
        return common::COM_ERR;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%06lx", static_cast<unsigned long>(a));
    common::PutString(win->x, win->y, 6, text, ADDRESS_COLOUR, 1);
    std::snprintf(text, sizeof text, " %08lx ", static_cast<unsigned long>(value));
    common::PutString(win->x + 6, win->y, VALUE_CELLS, text, static_cast<char>(win->tattr), 3);

    // The text viewport is set to the whole screen so gotoxy takes screen coordinates; the input
    // gets the window's attribute with the BRIGHT bit flipped.
    platform::window(1, 1, platform::SCREEN_COLS, platform::screen_height());
    platform::gotoxy(win->x + INPUT_COLUMN, win->y + 1);
    platform::textattr(win->tattr ^ BRIGHT);
    platform::_setcursortype(platform::_NORMALCURSOR);
    const std::string typed = platform::cgets_bounded(INPUT_CHARS);
    platform::_setcursortype(platform::_NOCURSOR);
    close_popup(win);

    // On a failed parse value still holds the word read, so empty or bad input writes the same
    // word back.
    parse_hex(typed, value); // anything else keeps the word as it was
    return common::putmem(a, 1, &value) == common::NO_ERR ? common::NO_ERR : common::COM_ERR;
}

} // namespace

// n == 0 opens the pop-up for the single word at a; otherwise n words from a are each set to v.
MSGS Modify_Memory(std::uint32_t a, std::uint32_t n, std::uint32_t v)
{
    // The whole range is checked before anything is written: a = 0x100, n = 4 checks 0x100..0x103.
    if (Check_Mem_Map(a, n != 0 ? a + n - 1 : a) == common::OUT_MAP)
        return common::OUT_MAP;
    if (n == 0)
        return modify_one_word(a);
    // One word per putmem; a failure stops with COM_ERR and leaves the words before it written.
    for (std::uint32_t i = 0; i < n; ++i)
        if (common::putmem(a + i, 1, &v) != common::NO_ERR)
            return common::COM_ERR;
    return common::NO_ERR;
}

} // namespace debugger

// BIOS keys of the PC keyboard beyond the typed characters: the function
// keys, the cursor block, Alt with a key and the keys Shift turns into
// others. The terminal backend and the key scripts both build their keys
// from here, so a key named in a script is the key the same keystroke
// gives in a terminal.
#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/keys.h"

#include <cstring>

namespace platform::detail {

const CursorKey CURSOR_KEYS[CURSOR_KEY_COUNT] = {
    {"Up", "kUP", scan::UP, scan::CTRL_UP, scan::ALT_UP},
    {"Down", "kDN", scan::DOWN, scan::CTRL_DOWN, scan::ALT_DOWN},
    {"Left", "kLFT", scan::LEFT, scan::CTRL_LEFT, scan::ALT_LEFT},
    {"Right", "kRIT", scan::RIGHT, scan::CTRL_RIGHT, scan::ALT_RIGHT},
    {"Home", "kHOM", scan::HOME, scan::CTRL_HOME, scan::ALT_HOME},
    {"End", "kEND", scan::END, scan::CTRL_END, scan::ALT_END},
    {"PgUp", "kPRV", scan::PGUP, scan::CTRL_PGUP, scan::ALT_PGUP},
    {"PgDn", "kNXT", scan::PGDN, scan::CTRL_PGDN, scan::ALT_PGDN},
    {"Del", "kDC", scan::DEL, scan::CTRL_DEL, scan::ALT_DEL},
    {"Ins", "kIC", scan::INS, scan::CTRL_INS, scan::ALT_INS},
};

uint8_t function_scan(int n, uint8_t shift)
{
    static const uint8_t f11_12[4][2] = {
        {scan::F11, scan::F12}, {scan::SHIFT_F11, scan::SHIFT_F12}, {scan::CTRL_F11, scan::CTRL_F12},
        {scan::ALT_F11, scan::ALT_F12}};
    int set = (shift & SHIFT_ALT) ? 3 : (shift & SHIFT_CTRL) ? 2 : shift ? 1 : 0;
    if (n > 10)
        return f11_12[set][n - 11];
    static const uint8_t first[4] = {scan::F1, scan::SHIFT_F1, scan::CTRL_F1, scan::ALT_F1};
    return static_cast<uint8_t>(first[set] + n - 1);
}

// Alt with a typed character: the character's scan code and no character.
// Terminals keep F1, F10 and Shift+F10 for their menus, so Alt+1 ... Alt+0
// stand for F1 ... F10 and, with Shift held (the shifted digits of a US
// keyboard), for Shift+F1 ... Shift+F10; no program uses Alt with a digit.
KeyEvent alt_key(int ch)
{
    static const char shifted_digits[] = "!@#$%^&*()";
    if (ch >= '0' && ch <= '9') {
        const int n = ch == '0' ? 10 : ch - '0';
        return KeyEvent{static_cast<uint16_t>(function_scan(n, 0) << 8), 0};
    }
    if (ch > 0 && ch < 0x80)
        if (const char* p = std::strchr(shifted_digits, ch); p && *p) {
            const int n = static_cast<int>(p - shifted_digits) + 1;
            return KeyEvent{static_cast<uint16_t>(function_scan(n, SHIFT_LEFT) << 8), SHIFT_LEFT};
        }
    if (ch == '-')
        return KeyEvent{key_word(scan::ALT_MINUS), SHIFT_ALT};
    if (ch == '=')
        return KeyEvent{key_word(scan::ALT_EQUALS), SHIFT_ALT};
    uint8_t shift = 0;
    uint16_t key = ascii_key(ch >= 0 && ch < 0x80 ? ch : 0, &shift);
    return KeyEvent{key_word(scan_of(key)), static_cast<uint8_t>(shift | SHIFT_ALT)};
}

int shifted_char(int ch)
{
    if (ch < 0x20 || ch >= 0x7F)
        return ch;
    uint8_t shift = 0;
    const uint16_t key = ascii_key(ch, &shift);
    if (shift)
        return ch;
    for (int c = 0x21; c < 0x7F; ++c) {
        uint8_t s = 0;
        if (scan_of(ascii_key(c, &s)) == scan_of(key) && s)
            return c;
    }
    return ch; // the space bar
}

} // namespace platform::detail

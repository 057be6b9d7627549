// BIOS keys of the PC keyboard beyond the typed characters: the function
// keys, the cursor block, Alt with a key and the keys Shift turns into
// others. The terminal backend and the key scripts both build their keys
// from here, so a key named in a script is the key the same keystroke
// gives in a terminal.
#include "platform/console.h"
#include "platform/console_backend.h"

#include <cstring>

namespace platform::detail {

const CursorKey CURSOR_KEYS[CURSOR_KEY_COUNT] = {
    {"Up", "kUP", 0x48, 0x8D, 0x98},     {"Down", "kDN", 0x50, 0x91, 0xA0},
    {"Left", "kLFT", 0x4B, 0x73, 0x9B},  {"Right", "kRIT", 0x4D, 0x74, 0x9D},
    {"Home", "kHOM", 0x47, 0x77, 0x97},  {"End", "kEND", 0x4F, 0x75, 0x9F},
    {"PgUp", "kPRV", 0x49, 0x84, 0x99},  {"PgDn", "kNXT", 0x51, 0x76, 0xA1},
    {"Del", "kDC", 0x53, 0x93, 0xA3},    {"Ins", "kIC", 0x52, 0x92, 0xA2},
};

uint8_t function_scan(int n, uint8_t shift)
{
    static const uint8_t f11_12[4][2] = {{0x85, 0x86}, {0x87, 0x88}, {0x89, 0x8A}, {0x8B, 0x8C}};
    int set = (shift & SHIFT_ALT) ? 3 : (shift & SHIFT_CTRL) ? 2 : shift ? 1 : 0;
    if (n > 10)
        return f11_12[set][n - 11];
    static const uint8_t first[4] = {0x3B, 0x54, 0x5E, 0x68};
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
        return KeyEvent{0x8200, SHIFT_ALT};
    if (ch == '=')
        return KeyEvent{0x8300, SHIFT_ALT};
    uint8_t shift = 0;
    uint16_t key = ascii_key(ch >= 0 && ch < 0x80 ? ch : 0, &shift);
    return KeyEvent{static_cast<uint16_t>(key & 0xFF00), static_cast<uint8_t>(shift | SHIFT_ALT)};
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
        if ((ascii_key(c, &s) >> 8) == (key >> 8) && s)
            return c;
    }
    return ch; // the space bar
}

} // namespace platform::detail

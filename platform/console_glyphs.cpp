// Code page 437 glyphs as Unicode, and the BIOS key of a typed character
// on a US keyboard (scan code high, character low, shift flags beside).
#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/keys.h"

namespace platform {

namespace {

constexpr char16_t CP437_LOW[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

constexpr char16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Scan codes of the printable ASCII characters 0x20-0x7E, and whether
// the character needs Shift.
struct AsciiKey {
    uint8_t scan;
    bool shifted;
};

constexpr AsciiKey PRINTABLE[95] = {
    {scan::SPACE, false}, {scan::DIGIT_1, true},       // space !
    {scan::APOSTROPHE, true}, {scan::DIGIT_3, true},   // " #
    {scan::DIGIT_4, true}, {scan::DIGIT_5, true},      // $ %
    {scan::DIGIT_7, true}, {scan::APOSTROPHE, false},  // & '
    {scan::DIGIT_9, true}, {scan::DIGIT_0, true},      // ( )
    {scan::DIGIT_8, true}, {scan::EQUALS, true},       // * +
    {scan::COMMA, false}, {scan::MINUS, false},        // , -
    {scan::PERIOD, false}, {scan::SLASH, false},       // . /
    {scan::DIGIT_0, false}, {scan::DIGIT_1, false},    // 0 1
    {scan::DIGIT_2, false}, {scan::DIGIT_3, false},    // 2 3
    {scan::DIGIT_4, false}, {scan::DIGIT_5, false},    // 4 5
    {scan::DIGIT_6, false}, {scan::DIGIT_7, false},    // 6 7
    {scan::DIGIT_8, false}, {scan::DIGIT_9, false},    // 8 9
    {scan::SEMICOLON, true}, {scan::SEMICOLON, false}, // : ;
    {scan::COMMA, true}, {scan::EQUALS, false},        // < =
    {scan::PERIOD, true}, {scan::SLASH, true},         // > ?
    {scan::DIGIT_2, true}, {scan::A, true},            // @ A
    {scan::B, true}, {scan::C, true},                  // B C
    {scan::D, true}, {scan::E, true},                  // D E
    {scan::F, true}, {scan::G, true},                  // F G
    {scan::H, true}, {scan::I, true},                  // H I
    {scan::J, true}, {scan::K, true},                  // J K
    {scan::L, true}, {scan::M, true},                  // L M
    {scan::N, true}, {scan::O, true},                  // N O
    {scan::P, true}, {scan::Q, true},                  // P Q
    {scan::R, true}, {scan::S, true},                  // R S
    {scan::T, true}, {scan::U, true},                  // T U
    {scan::V, true}, {scan::W, true},                  // V W
    {scan::X, true}, {scan::Y, true},                  // X Y
    {scan::Z, true}, {scan::LBRACKET, false},          // Z [
    {scan::BACKSLASH, false}, {scan::RBRACKET, false}, // \ ]
    {scan::DIGIT_6, true}, {scan::MINUS, true},        // ^ _
    {scan::BACKQUOTE, false}, {scan::A, false},        // ` a
    {scan::B, false}, {scan::C, false},                // b c
    {scan::D, false}, {scan::E, false},                // d e
    {scan::F, false}, {scan::G, false},                // f g
    {scan::H, false}, {scan::I, false},                // h i
    {scan::J, false}, {scan::K, false},                // j k
    {scan::L, false}, {scan::M, false},                // l m
    {scan::N, false}, {scan::O, false},                // n o
    {scan::P, false}, {scan::Q, false},                // p q
    {scan::R, false}, {scan::S, false},                // r s
    {scan::T, false}, {scan::U, false},                // t u
    {scan::V, false}, {scan::W, false},                // v w
    {scan::X, false}, {scan::Y, false},                // x y
    {scan::Z, false}, {scan::LBRACKET, true},          // z {
    {scan::BACKSLASH, true}, {scan::RBRACKET, true},   // | }
    {scan::BACKQUOTE, true},                           // ~
};

} // namespace

char32_t cp437_to_unicode(uint8_t c)
{
    if (c < 0x20)
        return CP437_LOW[c];
    if (c < 0x7F)
        return c;
    if (c == 0x7F)
        return 0x2302;
    return CP437_HIGH[c - 0x80];
}

namespace detail {

void append_utf8(std::string& out, char32_t u)
{
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (u >> 6)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (u >> 12)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

} // namespace detail

uint16_t ascii_key(int ch, uint8_t* shift)
{
    *shift = 0;
    switch (ch) {
    case '\r':
    case '\n':
        return keyword::ENTER;
    case '\b':
    case 0x7F:
        return keyword::BACKSPACE;
    case '\t':
        return keyword::TAB;
    case 0x1B:
        return keyword::ESC;
    case 0: // Ctrl+2 (or Ctrl+Space): never the "no key" answer of the key test
        *shift = SHIFT_CTRL;
        return key_word(scan::DIGIT_2);
    default:
        break;
    }
    if (ch >= 1 && ch <= 26) { // Ctrl+letter
        *shift = SHIFT_CTRL;
        return key_word(PRINTABLE['a' + ch - 1 - 0x20].scan, ch);
    }
    if (ch >= 0x20 && ch < 0x7F) {
        const AsciiKey& k = PRINTABLE[ch - 0x20];
        if (k.shifted)
            *shift = SHIFT_LEFT;
        return key_word(k.scan, ch);
    }
    return static_cast<uint16_t>(ch & 0xFF); // no key of its own: character only
}

} // namespace platform

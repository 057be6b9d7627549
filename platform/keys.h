// The PC keyboard's keys by name: BIOS scan codes (the high byte of a key
// word) and the whole key words of the keys that carry a character. Every
// program tells keys by these names; the console backends and the key
// scripts make the same words from the same table.
#pragma once

#include <cstdint>

namespace platform {

// The scan code of a BIOS key word.
constexpr int scan_of(uint16_t key) { return key >> 8; }
// The character of a BIOS key word (0 for the keys that carry none).
constexpr int char_of(uint16_t key) { return key & 0xFF; }
// The BIOS key word of a scan code and the character that comes with it.
constexpr uint16_t key_word(int scan, int ch = 0) { return static_cast<uint16_t>(scan << 8 | (ch & 0xFF)); }

namespace scan {

// The main block.
constexpr int ESC = 0x01;
constexpr int DIGIT_1 = 0x02; // 1 ... 9, 0 follow in order up to 0x0B
constexpr int DIGIT_0 = 0x0B;
constexpr int DIGIT_2 = 0x03, DIGIT_3 = 0x04, DIGIT_4 = 0x05, DIGIT_5 = 0x06, DIGIT_6 = 0x07, DIGIT_7 = 0x08,
              DIGIT_8 = 0x09, DIGIT_9 = 0x0A;
constexpr int MINUS = 0x0C;
constexpr int EQUALS = 0x0D;
constexpr int BACKSPACE = 0x0E;
constexpr int TAB = 0x0F;
constexpr int ENTER = 0x1C;
constexpr int PERIOD = 0x34; // the . > key
constexpr int SPACE = 0x39;
// The punctuation keys of a US keyboard, by their unshifted character.
constexpr int LBRACKET = 0x1A, RBRACKET = 0x1B, SEMICOLON = 0x27, APOSTROPHE = 0x28, BACKQUOTE = 0x29,
              BACKSLASH = 0x2B, COMMA = 0x33, SLASH = 0x35;

// The letters, by the row they sit in.
constexpr int Q = 0x10, W = 0x11, E = 0x12, R = 0x13, T = 0x14, Y = 0x15, U = 0x16, I = 0x17, O = 0x18,
              P = 0x19;
constexpr int A = 0x1E, S = 0x1F, D = 0x20, F = 0x21, G = 0x22, H = 0x23, J = 0x24, K = 0x25, L = 0x26;
constexpr int Z = 0x2C, X = 0x2D, C = 0x2E, V = 0x2F, B = 0x30, N = 0x31, M = 0x32;

// The keypad's own keys (its digits are the cursor block below).
constexpr int KP_STAR = 0x37;
constexpr int KP_MINUS = 0x4A;
constexpr int KP_5 = 0x4C;
constexpr int KP_PLUS = 0x4E;

// The function keys: F1 ... F10 in order, and their Shift, Ctrl and Alt sets.
constexpr int F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40, F7 = 0x41, F8 = 0x42,
              F9 = 0x43, F10 = 0x44;
constexpr int SHIFT_F1 = 0x54, SHIFT_F2 = 0x55, SHIFT_F8 = 0x5B, SHIFT_F10 = 0x5D;
constexpr int SHIFT_F3 = 0x56, SHIFT_F4 = 0x57, SHIFT_F5 = 0x58, SHIFT_F6 = 0x59, SHIFT_F7 = 0x5A,
              SHIFT_F9 = 0x5C;
constexpr int CTRL_F1 = 0x5E;
constexpr int ALT_F1 = 0x68;
constexpr int F11 = 0x85, F12 = 0x86;
constexpr int SHIFT_F11 = 0x87, SHIFT_F12 = 0x88, CTRL_F11 = 0x89, CTRL_F12 = 0x8A, ALT_F11 = 0x8B,
              ALT_F12 = 0x8C;

// The cursor block (the grey keys and the keypad's with NumLock off).
constexpr int HOME = 0x47, UP = 0x48, PGUP = 0x49, LEFT = 0x4B, RIGHT = 0x4D, END = 0x4F, DOWN = 0x50,
              PGDN = 0x51, INS = 0x52, DEL = 0x53;

// Ctrl with a cursor key, and Alt with the top row's digits, - and =.
constexpr int CTRL_LEFT = 0x73, CTRL_RIGHT = 0x74, CTRL_END = 0x75, CTRL_PGDN = 0x76, CTRL_HOME = 0x77,
              CTRL_PGUP = 0x84;
constexpr int ALT_1 = 0x78; // Alt+1 ... Alt+0 follow in order up to 0x81
constexpr int ALT_MINUS = 0x82, ALT_EQUALS = 0x83;
// The rest of the cursor block with Ctrl and with Alt.
constexpr int CTRL_UP = 0x8D, CTRL_DOWN = 0x91, CTRL_INS = 0x92, CTRL_DEL = 0x93;
constexpr int ALT_HOME = 0x97, ALT_UP = 0x98, ALT_PGUP = 0x99, ALT_LEFT = 0x9B, ALT_RIGHT = 0x9D,
              ALT_END = 0x9F, ALT_DOWN = 0xA0, ALT_PGDN = 0xA1, ALT_INS = 0xA2, ALT_DEL = 0xA3;
// Ctrl with Tab and with the keypad's + - *.
constexpr int CTRL_KP_MINUS = 0x8E, CTRL_KP_PLUS = 0x90, CTRL_TAB = 0x94, CTRL_KP_STAR = 0x96;

} // namespace scan

// Whole key words of the keys that carry a character (scan code and
// character), where a program compares the word rather than its scan code.
namespace keyword {

constexpr uint16_t ESC = 0x011B;
constexpr uint16_t BACKSPACE = 0x0E08;
constexpr uint16_t TAB = 0x0F09;
constexpr uint16_t ENTER = 0x1C0D;
constexpr uint16_t SPACE = 0x3920;
constexpr uint16_t KP_MINUS = 0x4A2D;
constexpr uint16_t KP_PLUS = 0x4E2B;

} // namespace keyword

} // namespace platform

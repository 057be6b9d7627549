// Text helpers shared by every parser: the exact string test, the argument
// scanners, the tab expander and the base-prefix number reader of the
// loader's text files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace common {

// 1 when the two texts are equal (exact, case-sensitive), else 0.
int strexact(const char* a, const char* b);

// Most characters argstart skips, and argend looks at, before they end the text.
constexpr int ARG_SCAN_LIMIT = 120;

// Skips blanks, tabs, commas and colons and returns the first other character.
// A carriage return, line feed or ";" there ends the text: a NUL is written
// over it. After ARG_SCAN_LIMIT skipped characters the text is ended where
// the scan stands. Both scanners may write into the text, so they take only
// writable text.
char* argstart(char* p);
char* argstart(const char* p) = delete;

// The end of the argument starting at p: the first NUL, blank, tab, CR, LF or
// ";", the first "," outside parentheses, or the first ":" when EnColn is 0.
// Nothing is written there. After ARG_SCAN_LIMIT characters without an end
// the text is ended at that point.
char* argend(char* p, std::int8_t EnColn);
char* argend(const char* p, std::int8_t EnColn) = delete;

// Expands tabs in place: each tab becomes blanks up to the next column that
// is a multiple of N (counting from 0). The whole text is expanded; what does
// not fit the buffer of `size` bytes is cut, and the result says so: 1 when
// the expanded text fit whole, 0 when it was cut.
int tabstrip(char* text, std::size_t size, int N);

template <std::size_t S>
int tabstrip(char (&text)[S], int N)
{
    return tabstrip(text, S, N);
}

// Reads an unsigned 32-bit number in base-prefix notation ("0x" followed by
// a hexadecimal digit: hexadecimal; a leading "0": octal; else decimal)
// after any blanks and tabs at `pos`, and moves `pos` behind its digits.
// False when there is no digit or the value does not fit 32 bits; what may
// follow the number is the caller's to judge.
bool read_prefixed_number(std::string_view text, std::size_t& pos, std::uint32_t& value);

} // namespace common

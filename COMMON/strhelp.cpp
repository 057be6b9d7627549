// Text helpers shared by every parser: the exact string test, the argument
// scanners, the tab expander and the base-prefix number reader.
#include "COMMON/strhelp.h"

#include <cstring>
#include <string>

namespace common {

int strexact(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0 ? 1 : 0;
}

char* argstart(char* p)
{
    for (int skipped = 0; skipped < ARG_SCAN_LIMIT; ++skipped, ++p) {
        switch (*p) {
        case ' ':
        case '\t':
        case ',':
        case ':':
            continue;
        case '\r':
        case '\n':
        case ';':
            *p = '\0';
            return p;
        default:
            return p;
        }
    }
    *p = '\0';
    return p;
}

char* argend(char* p, std::int8_t EnColn)
{
    int level = 0;
    for (int looked = 0; looked < ARG_SCAN_LIMIT; ++looked, ++p) {
        switch (*p) {
        case '\0':
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case ';':
            return p;
        case '(':
            ++level;
            break;
        case ')':
            --level;
            break;
        case ',':
            // A stray ")" leaves the count below zero: still outside.
            if (level <= 0)
                return p;
            break;
        case ':':
            if (EnColn == 0)
                return p;
            break;
        default:
            break;
        }
    }
    *p = '\0';
    return p;
}

int tabstrip(char* text, std::size_t size, int N)
{
    if (size == 0)
        return 0;
    // The column count starts at N; a tab writes blanks while it is above 0,
    // every other character takes one column, and the count goes back to N
    // whenever it reaches 0 or below.
    std::string work;
    int count = N;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\t') {
            if (count > 0)
                work.append(static_cast<std::size_t>(count), ' ');
            count = 0;
        } else {
            work += *p;
            --count;
        }
        if (count <= 0)
            count = N;
    }
    const bool fits = work.size() < size;
    const std::size_t n = fits ? work.size() : size - 1;
    std::memcpy(text, work.data(), n);
    text[n] = '\0';
    return fits ? 1 : 0;
}

namespace {

int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

} // namespace

bool read_prefixed_number(std::string_view text, std::size_t& pos, std::uint32_t& value)
{
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    int base = 10;
    if (pos + 2 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X') &&
        digit_value(text[pos + 2]) < 16) {
        base = 16;
        pos += 2;
    } else if (pos < text.size() && text[pos] == '0') {
        base = 8;
    }
    std::uint64_t acc = 0;
    const std::size_t first = pos;
    for (; pos < text.size() && digit_value(text[pos]) < base; ++pos) {
        acc = acc * static_cast<unsigned>(base) + static_cast<unsigned>(digit_value(text[pos]));
        if (acc > 0xFFFFFFFFu)
            return false;
    }
    if (pos == first)
        return false;
    value = static_cast<std::uint32_t>(acc);
    return true;
}

} // namespace common

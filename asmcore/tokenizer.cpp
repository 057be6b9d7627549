// Source-line tokenizer: cuts assembler source lines and argument lists into
// the shared fields ARGS, joins fields back into one text and checks labels.
// Every cut works on a private copy of at most 177 characters, so no input
// can reach past a field or the copy.
#include "asmcore/tokenizer.h"

#include <algorithm>
#include <cstring>

#include "COMMON/strhelp.h"

namespace asmcore {

TokenizerState tokenizer_state;

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_symchar(char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '~'; }

// Characters that end a label in bad_label.
bool ends_label(char c) { return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';'; }

// Copies at most `max` characters of text into buf (which has room for them
// and a terminator) and returns the length copied.
std::size_t copy_bounded(char* buf, const char* text, std::size_t max)
{
    std::size_t n = text ? strnlen(text, max) : 0;
    std::memcpy(buf, text ? text : "", n);
    buf[n] = '\0';
    return n;
}

void store_field(int index, const char* begin, std::size_t len)
{
    len = std::min(len, ARG_SIZE - 1);
    std::memcpy(ARGS[index], begin, len);
    ARGS[index][len] = '\0';
}

enum class Prepared { ok, bad };

// Readies the operand part of a line: deletes the blanks outside quotes and
// every tab (all blanks and tabs stay in a parallel line), drops a comment
// that begins outside quotes, and refuses unbalanced quotes or a ";" inside
// quotes that no backslash escapes. Works in place; the text only shrinks.
Prepared prepare_operands(char* rest, bool parallel)
{
    bool in_double = false;
    bool in_single = false;
    bool after_backslash = false;
    char* w = rest;
    char* r = rest;
    for (;; ++r) {
        char c = *r;
        if (c == '\0' || c == '\n' || c == '\r')
            break;
        bool inside = in_double || in_single;
        bool escaped = after_backslash;
        after_backslash = (c == '\\');
        if (c == '"') {
            in_double = !in_double;
        } else if (c == '\'') {
            in_single = !in_single;
        } else if (c == '\\' && in_single) {
            // The backslash and the character it escapes are both kept; the
            // escaped character is not looked at, unless it is the end.
            *w++ = c;
            if (r[1] == '\0') {
                ++r;
                break;
            }
            *w++ = *++r;
            after_backslash = false;
            continue;
        } else if (c == ';') {
            if (!inside) {
                *w = '\0';
                return Prepared::ok;
            }
            if (!escaped)
                return Prepared::bad;
        } else if (c == ' ') {
            if (!inside && !parallel)
                continue;
        } else if (c == '\t') {
            if (!parallel)
                continue;
        }
        *w++ = c;
    }
    // The walk ended at the end of the text or at a line end: keep what
    // follows, moved up behind the kept characters.
    std::memmove(w, r, std::strlen(r) + 1);
    return (in_double || in_single) ? Prepared::bad : Prepared::ok;
}

// The end of a field of a source line, by its first character; null when a
// quoted field has no closing quote.
char* field_end(char* p)
{
    if (*p == '"') {
        char* close = std::strchr(p + 1, '"');
        return close ? close + 1 : nullptr;
    }
    if (*p == '\'') {
        if (char* quoted_quote = std::strstr(p, "'\\''"))
            return quoted_quote + 4;
        char* close = std::strchr(p + 1, '\'');
        return close ? close + 1 : nullptr;
    }
    return common::argend(p, 1);
}

// Stores the label at the start of buf; returns where the rest of the line
// begins, or null when the line holds nothing more.
char* take_label(char* buf)
{
    char* end = common::argend(buf, 0);
    char stop = *end;
    store_field(0, buf, std::size_t(end - buf));
    if (stop == '\0' || stop == ';')
        return nullptr;
    char* rest = common::argstart(end + 1);
    return *rest ? rest : nullptr;
}

} // namespace

void reset_tokenizer()
{
    tokenizer_state = TokenizerState{};
}

int split_line(const char* line)
{
    char buf[LINE_MAX_CHARS + 1];
    copy_bounded(buf, line, LINE_MAX_CHARS);
    reset_tokenizer();
    if (buf[0] == '\0' || buf[0] == '*' || buf[0] == ';')
        return -1;

    char* rest;
    if (is_symstart(buf)) {
        rest = take_label(buf);
        if (!rest)
            return 0;
    } else if (is_white(buf)) {
        rest = common::argstart(buf);
        if (*rest == '\0')
            return 0;
    } else {
        return -2;
    }

    for (int i = 1; i < ARGS_COUNT; ++i) {
        if (i == 2 && prepare_operands(rest, std::strstr(ARGS[1], "||") != nullptr) == Prepared::bad)
            return -2;
        rest = common::argstart(rest);
        if (*rest == '\0')
            return i;
        char* end = field_end(rest);
        if (!end)
            return -2;
        store_field(i, rest, std::size_t(end - rest));
        if (*end == '\0')
            return i;
        *end = '\0';
        rest = end + 1;
        if (*rest == '\0')
            return i;
    }
    return ARGS_COUNT;
}

int split_args(const char* text, std::int8_t first)
{
    char buf[LINE_MAX_CHARS + 2];
    std::size_t n = copy_bounded(buf, text, LINE_MAX_CHARS);
    buf[n] = ' ';
    buf[n + 1] = '\0';
    reset_tokenizer();
    if (buf[0] == '*' || buf[0] == ';')
        return 0;
    if (first >= ARGS_COUNT)
        return first;

    int i = std::max<int>(first, 0);
    char* p = buf;
    for (; i < ARGS_COUNT; ++i) {
        p = common::argstart(p);
        if (*p == '\0')
            break;
        char* end = common::argend(p, 1);
        if (*end == '\0')
            break;
        *end = '\0';
        store_field(i, p, std::size_t(end - p));
        p = end + 1;
    }
    return i;
}

void join_fields(char* output, std::size_t size)
{
    if (size == 0)
        return;
    std::size_t used = 0;
    auto append = [&](const char* s, std::size_t len) {
        len = std::min(len, size - 1 - used);
        std::memcpy(output + used, s, len);
        used += len;
    };
    for (int i = 0; i < ARGS_COUNT; ++i) {
        if (i < 2 && ARGS[i][0] == '\0')
            std::strcpy(ARGS[i], " ");
        if (ARGS[i][0] == '\0')
            break;
        append(ARGS[i], strnlen(ARGS[i], ARG_SIZE - 1));
        if (i + 1 >= ARGS_COUNT || ARGS[i + 1][0] == '\0')
            break;
        append(i < 2 ? " " : ",", 1);
    }
    output[used] = '\0';
}

int bad_label(const char* text)
{
    if (!is_symstart(text)) {
        char c = text ? text[0] : '\0';
        return (ends_label(c) || c == '*') ? 0 : 1;
    }
    for (const char* p = text + 1;;) {
        char c = *p;
        if (ends_label(c))
            return 0;
        if (is_symchar(c)) {
            ++p;
        } else if (c == ':' && (ends_label(p[1]) || is_symchar(p[1]))) {
            if (p[1] == '\0')
                return 0;
            p += 2;
        } else {
            return 1;
        }
    }
}

int is_symstart(const char* text)
{
    return (text && (is_letter(text[0]) || text[0] == '_' || text[0] == '~')) ? 1 : 0;
}

int is_white(const char* text)
{
    if (!text)
        return 0;
    char c = text[0];
    return (c == '\t' || c == '\n' || c == '\r' || c == ' ') ? 1 : 0;
}

} // namespace asmcore

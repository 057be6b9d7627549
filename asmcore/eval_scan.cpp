// The evaluator's scanner and number reader: tokens of an expression text,
// and numbers in their notations (hexadecimal with H or 0x, binary with B,
// octal, decimal, floating point, character constants) or symbol values.
#include <charconv>
#include <cstring>

#include "COMMON/msgs.h"
#include "COMMON/symbols.h"
#include "asmcore/eval_internal.h"

namespace asmcore::eval_detail {

namespace {

constexpr char DELIMITERS[] = "+-*/%^=(),&|!~<>";

bool is_delimiter(char c)
{
    return c != '\0' && std::strchr(DELIMITERS, c) != nullptr;
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void skip_space()
{
    while (is_space(expr_buf[expr_ptr]))
        ++expr_ptr;
}

// A token that does not fit its buffer ends the scan and fails the evaluation.
void token_overflow()
{
    expr_fault = true;
    token_kind = 0;
    token[0] = '\0';
}

// Copies the run of characters up to the next token end into token.
bool read_run()
{
    std::size_t n = 0;
    while (!is_token_end(expr_buf[expr_ptr])) {
        if (n == EXPR_TOKEN_MAX) {
            token_overflow();
            return false;
        }
        token[n++] = expr_buf[expr_ptr++];
    }
    token[n] = '\0';
    return true;
}

bool holds_hex_prefix(const char* s)
{
    for (; s[0] && s[1]; ++s)
        if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
            return true;
    return false;
}

// "1.5e+1" reaches the scanner as "1.5e", "+", "1": join them back into one
// number. A token that cannot be an exponent cut by its sign stays as it is.
void join_exponent()
{
    const std::size_t len = std::strlen(token);
    const char first = token[0];
    const char last = token[len - 1];
    if (!(is_digit(first) || first == '.') || !(last == 'e' || last == 'E') || holds_hex_prefix(token))
        return;
    const std::size_t resume = expr_ptr;
    skip_space();
    const char sign = expr_buf[expr_ptr];
    if (sign != '+' && sign != '-') {
        expr_ptr = resume;
        return;
    }
    ++expr_ptr;
    skip_space();
    if (!is_digit(expr_buf[expr_ptr])) {
        expr_ptr = resume;
        return;
    }
    if (len >= EXPR_TOKEN_MAX) {
        token_overflow(); // no room left for the sign
        return;
    }
    char joined[EXPR_TOKEN_MAX + 1];
    std::memcpy(joined, token, len);
    std::size_t n = len;
    joined[n++] = sign;
    while (!is_token_end(expr_buf[expr_ptr])) {
        if (n >= EXPR_TOKEN_MAX) {
            token_overflow();
            return;
        }
        joined[n++] = expr_buf[expr_ptr++];
    }
    joined[n] = '\0';
    std::memcpy(token, joined, n + 1);
}

// A character constant: the quote, one character or a backslash and the
// character it stands for, and the closing quote when it is there.
void read_char_constant()
{
    std::size_t n = 0;
    token[n++] = expr_buf[expr_ptr++];
    if (expr_buf[expr_ptr] == '\\')
        token[n++] = expr_buf[expr_ptr++];
    if (expr_buf[expr_ptr] != '\0')
        token[n++] = expr_buf[expr_ptr++];
    if (expr_buf[expr_ptr] == '\'')
        token[n++] = expr_buf[expr_ptr++];
    token[n] = '\0';
}

// Reads digits of the given base; the whole text must be used. Values beyond
// 32 bits saturate at 0xFFFFFFFF.
bool read_unsigned(const char* s, std::size_t len, unsigned base, std::uint32_t& out)
{
    if (len == 0)
        return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < len; ++i) {
        const char c = s[i];
        unsigned d;
        if (is_digit(c))
            d = unsigned(c - '0');
        else if (c >= 'A' && c <= 'F')
            d = unsigned(c - 'A' + 10);
        else
            return false;
        if (d >= base)
            return false;
        v = v * base + d;
        if (v > 0xFFFFFFFFu)
            v = 0x100000000u;
    }
    out = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(v);
    return true;
}

// A digit string with one suffix letter: the suffix must end the text.
bool read_suffixed(const char* s, char suffix, unsigned base, std::uint32_t& out)
{
    const char* at = std::strchr(s, suffix);
    return at[1] == '\0' && read_unsigned(s, std::size_t(at - s), base, out);
}

// A decimal floating-point number, limited to the single range and rounded
// to single precision.
bool read_float(const char* s, float& out)
{
    double v = 0.0;
    const char* end = s + std::strlen(s);
    auto [p, ec] = std::from_chars(s, end, v);
    if (p != end)
        return false;
    if (ec == std::errc::result_out_of_range) {
        // Too small for a double when the exponent is negative, else too large.
        const char* e = std::strchr(s, 'E');
        v = (e && e[1] == '-') ? 0.0 : 3.4028234e38;
    } else if (ec != std::errc()) {
        return false;
    }
    if (v > 3.4028234e38)
        v = 3.4028234e38;
    if (v < -3.4028235e38)
        v = -3.4028235e38;
    out = float(v);
    return true;
}

int symbol_value(const char* name, std::int32_t& value)
{
    std::int32_t v = 0;
    const int type = common::ref_value(name, &v);
    if (type != T_LONG && type != T_FLOAT)
        return 0;
    value = v;
    return type;
}

int char_constant(const char* s, std::int32_t& value)
{
    std::size_t i = 1;
    if (s[i] == '\\')
        ++i;
    if (s[i] == '\0' || s[i + 1] != '\'' || s[i + 2] != '\0')
        return 0;
    value = static_cast<unsigned char>(s[i]);
    return T_LONG;
}

} // namespace

void start_scan(const char* text)
{
    std::strncpy(expr_buf, text, EXPR_BUF_SIZE - 1);
    expr_buf[EXPR_BUF_SIZE - 1] = '\0';
    expr_ptr = 0;
    token_kind = 0;
    token[0] = '\0';
    expr_fault = false;
}

bool is_token_end(char c)
{
    return c == '\0' || c == ' ' || c == '\t' || c == '\r' || is_delimiter(c);
}

void get_token()
{
    token_kind = 0;
    token[0] = '\0';
    if (expr_fault)
        return;
    skip_space();
    const char c = expr_buf[expr_ptr];
    if (c == '\0')
        return;
    if (is_delimiter(c)) {
        token[0] = c;
        token[1] = '\0';
        ++expr_ptr;
        token_kind = common::DELIMITER;
    } else if (is_alpha(c) || c == '_') {
        if (read_run())
            token_kind = char(find_math_func(token) ? common::FUNCTION : common::VARIABLE);
    } else if (is_digit(c) || c == '.' || c == '$') {
        if (read_run()) {
            token_kind = common::NUMBER;
            join_exponent();
        }
    } else if (c == '\'') {
        read_char_constant();
        token_kind = common::NUMBER;
    }
    // Any other character starts no token; the text is read no further.
}

bool token_is(char delimiter)
{
    return token_kind == common::DELIMITER && token[0] == delimiter;
}

bool at_text_end()
{
    if (token_kind != 0)
        return false;
    std::size_t p = expr_ptr;
    while (is_space(expr_buf[p]))
        ++p;
    return expr_buf[p] == '\0';
}

int get_number(const char* text, std::int32_t& value)
{
    char s[EXPR_TOKEN_MAX + 1];
    while (*text == ' ' || *text == '\t')
        ++text;
    std::strncpy(s, text, EXPR_TOKEN_MAX);
    s[EXPR_TOKEN_MAX] = '\0';

    const bool number_start = is_digit(s[0]) || (s[0] == '.' && is_digit(s[1]));
    if (s[0] == '\'')
        return char_constant(s, value);
    if (!number_start)
        return symbol_value(s, value);

    for (char* p = s; *p; ++p)
        *p = to_upper(*p);
    std::uint32_t u = 0;
    if (std::strchr(s, 'H')) {
        if (!read_suffixed(s, 'H', 16, u))
            return 0;
    } else if (std::strchr(s, 'X')) {
        if (!(s[0] == '0' && s[1] == 'X' && read_unsigned(s + 2, std::strlen(s + 2), 16, u)))
            return 0;
    } else if (std::strchr(s, 'B')) {
        if (!read_suffixed(s, 'B', 2, u))
            return 0;
    } else if (std::strchr(s, 'E') || std::strchr(s, '.')) {
        float f = 0.0f;
        if (!read_float(s, f))
            return 0;
        value = single_bits(f);
        return T_FLOAT;
    } else if (!read_unsigned(s, std::strlen(s), s[0] == '0' ? 8 : 10, u)) {
        return 0;
    }
    value = static_cast<std::int32_t>(u);
    return T_LONG;
}

} // namespace asmcore::eval_detail

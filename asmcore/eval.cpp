// The expression evaluator: Eval_Expression flattens groups and calls into
// temporary symbols, innermost first, and eval_flat reads what is left
// through the precedence levels. Every value is a 32-bit integer and a double
// side by side; the type says which one the caller takes.
#include "asmcore/eval.h"
#include "asmcore/registers.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "COMMON/msgs.h"
#include "COMMON/symbols.h"
#include "asmcore/asm_message.h"
#include "asmcore/eval_internal.h"
#include "asmcore/fperror.h"

namespace asmcore {

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

EvalState eval_state;

namespace eval_detail {

std::int32_t wrap_to_long(double x)
{
    if (!std::isfinite(x))
        return std::numeric_limits<std::int32_t>::min();
    double m = std::fmod(std::trunc(x), 4294967296.0);
    if (m < 0)
        m += 4294967296.0;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(m));
}

std::int32_t single_bits(double x)
{
    return std::bit_cast<std::int32_t>(static_cast<float>(x));
}

} // namespace eval_detail

using namespace eval_detail;

namespace {

constexpr std::int32_t LONG_MAX32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t LONG_MIN32 = std::numeric_limits<std::int32_t>::min();

constexpr char*& saved_symbol_ptr = eval_state.saved_symbol_ptr;
constexpr int& saved_last_ref = eval_state.saved_last_ref;
constexpr common::XREF_TABLE& saved_end_row = eval_state.saved_end_row;

// After a binary operator the chain is floating point when its first operand
// is, else it takes the type of the operand just read.
int chain_type(int first, int right)
{
    return first == T_FLOAT ? T_FLOAT : right;
}

std::int32_t wrap_add(std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) + std::uint32_t(b)); }
std::int32_t wrap_sub(std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) - std::uint32_t(b)); }
std::int32_t wrap_mul(std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) * std::uint32_t(b)); }

// Integer division with the fixed results for a zero divisor; the one
// quotient that does not fit wraps.
std::int32_t long_div(std::int32_t a, std::int32_t b)
{
    if (b == 0)
        return a > 0 ? LONG_MAX32 : LONG_MIN32;
    if (a == LONG_MIN32 && b == -1)
        return LONG_MIN32;
    return a / b;
}

// The remainder takes the dividend's sign; a zero divisor gives the same
// fixed results as the division.
std::int32_t long_mod(std::int32_t a, std::int32_t b)
{
    if (b == 0)
        return a > 0 ? LONG_MAX32 : LONG_MIN32;
    if (b == -1)
        return 0;
    return a % b;
}

// A floating-point result as the integer part of a product or quotient:
// clamped to +-2147483647 and truncated.
std::int32_t clamp_to_long(double f)
{
    if (std::isnan(f))
        return LONG_MIN32;
    if (f > 2147483647.0)
        f = 2147483647.0;
    if (f < -2147483647.0)
        f = -2147483647.0;
    return static_cast<std::int32_t>(f);
}

// Shift counts outside 0..32 give 0, both ways; a count of 32 leaves
// nothing of a left shift and the sign of a right shift.
std::int32_t shift_left(std::int32_t v, std::int32_t n)
{
    if (n < 0 || n >= 32)
        return 0;
    return std::int32_t(std::uint32_t(v) << n);
}

std::int32_t shift_right(std::int32_t v, std::int32_t n)
{
    if (n == 32)
        return v < 0 ? -1 : 0;
    if (n < 0 || n > 32)
        return 0;
    return v >> n;
}

void set_long(std::int32_t v)
{
    expr_lval = v;
    expr_fval = v;
}

int expr_compare(int wanted);
int expr_add(int wanted);
int expr_mul(int wanted);
int expr_bits(int wanted);
int expr_unary(int wanted);
int expr_primary(int wanted);
int expr_atom(int wanted);

// Reads a comparison or shift operator formed from one or two delimiter
// tokens into op ("<", "<=", "!=", "<<" ...). false: no operator here;
// invalid set when the tokens form none that is allowed.
bool read_compare_op(char op[3], bool& invalid)
{
    invalid = false;
    if (token_kind != common::DELIMITER || !std::strchr("<>=!", token[0]))
        return false;
    op[0] = token[0];
    op[1] = op[2] = '\0';
    get_token();
    if (token_kind == common::DELIMITER) {
        const char a = op[0], b = token[0];
        if (a == '=' && (b == '!' || b == '<' || b == '>')) {
            invalid = true;
            return true;
        }
        const bool pair = (a == '<' && (b == '=' || b == '>' || b == '<')) ||
                          (a == '>' && (b == '=' || b == '>')) || (a == '=' && b == '=') ||
                          (a == '!' && b == '=');
        if (pair) {
            op[1] = b;
            get_token();
        }
    }
    if (op[0] == '!' && op[1] != '=')
        invalid = true;
    return true;
}

void apply_compare(const char* op, std::int32_t ll, double lf, std::int32_t rl, double rf)
{
    const std::string o(op);
    if (o == "<<" || o == ">>") {
        set_long(o == "<<" ? shift_left(ll, rl) : shift_right(ll, rl));
        return;
    }
    bool li = false, fi = false;
    if (o == "<") { li = ll < rl; fi = lf < rf; }
    else if (o == ">") { li = ll > rl; fi = lf > rf; }
    else if (o == "<=") { li = ll <= rl; fi = lf <= rf; }
    else if (o == ">=") { li = ll >= rl; fi = lf >= rf; }
    else if (o == "=" || o == "==") { li = ll == rl; fi = lf == rf; }
    else { li = ll != rl; fi = lf != rf; } // "!=" and "<>"
    expr_lval = li ? 1 : 0;
    expr_fval = fi ? 1.0 : 0.0;
}

int expr_compare(int wanted)
{
    int t = expr_add(wanted);
    if (!good_type(t))
        return t;
    const int first = t;
    char op[3];
    bool invalid = false;
    while (read_compare_op(op, invalid)) {
        if (invalid)
            return 0;
        const std::int32_t ll = expr_lval;
        const double lf = expr_fval;
        const int r = expr_add(T_ANY);
        if (r == 0)
            return 0;
        apply_compare(op, ll, lf, expr_lval, expr_fval);
        t = chain_type(first, r);
    }
    return t;
}

int expr_add(int wanted)
{
    int t = expr_mul(wanted);
    if (!good_type(t))
        return t;
    const int first = t;
    while (token_is('+') || token_is('-')) {
        const char op = token[0];
        get_token();
        const std::int32_t ll = expr_lval;
        const double lf = expr_fval;
        const int r = expr_mul(T_ANY);
        if (r == 0)
            return 0;
        if (op == '+') {
            expr_lval = wrap_add(ll, expr_lval);
            expr_fval = lf + expr_fval;
        } else {
            expr_lval = wrap_sub(ll, expr_lval);
            expr_fval = lf - expr_fval;
        }
        t = chain_type(first, r);
    }
    return t;
}

int expr_mul(int wanted)
{
    int t = expr_bits(wanted);
    if (!good_type(t))
        return t;
    const int first = t;
    while (token_is('*') || token_is('/') || token_is('%')) {
        const char op = token[0];
        get_token();
        const std::int32_t ll = expr_lval;
        const double lf = expr_fval;
        const int r = expr_bits(T_ANY);
        if (r == 0)
            return 0;
        const std::int32_t rl = expr_lval;
        const double rf = expr_fval;
        const bool floating = r == T_FLOAT || first == T_FLOAT;
        if (op == '*') {
            expr_fval = lf * rf;
            expr_lval = wrap_mul(ll, rl);
        } else if (op == '/') {
            if (floating)
                expr_fval = rf == 0.0 ? (lf > 0.0 ? 1e128 : -1e128) : lf / rf;
            else
                set_long(long_div(ll, rl));
        } else {
            expr_lval = long_mod(ll, rl);
            expr_fval = long_mod(dbl_to_long(lf), dbl_to_long(rf));
        }
        if (floating)
            expr_lval = clamp_to_long(expr_fval);
        t = chain_type(first, r);
    }
    return t;
}

int expr_bits(int wanted)
{
    int t = expr_unary(wanted);
    if (!good_type(t))
        return t;
    const int first = t;
    while (token_is('&') || token_is('|') || token_is('^')) {
        const char op = token[0];
        get_token();
        const std::int32_t ll = expr_lval;
        const int r = expr_unary(T_LONG);
        if (r == 0)
            return 0;
        const std::int32_t rl = expr_lval;
        set_long(op == '&' ? (ll & rl) : op == '|' ? (ll | rl) : (ll ^ rl));
        t = chain_type(first, r);
    }
    return t;
}

int expr_unary(int wanted)
{
    if (!(token_is('-') || token_is('!') || token_is('~') || token_is('+')))
        return expr_primary(wanted);
    const char op = token[0];
    get_token();
    const int t = expr_unary(wanted);
    switch (op) {
    case '-':
        expr_lval = wrap_sub(0, expr_lval);
        expr_fval = -expr_fval;
        break;
    case '!':
        expr_lval = expr_lval == 0 ? 1 : 0;
        expr_fval = expr_fval == 0.0 ? 1.0 : 0.0;
        break;
    case '~':
        set_long(~expr_lval);
        break;
    default:
        break;
    }
    return t;
}

int expr_primary(int wanted)
{
    if (token_is('(')) {
        get_token();
        const int t = expr_top(wanted);
        if (token_is(')'))
            get_token();
        return t;
    }
    if (token_kind == common::FUNCTION && expr_buf[expr_ptr] == '(')
        return expr_function(wanted);
    return expr_atom(wanted);
}

int expr_atom(int wanted)
{
    expr_lval = 0;
    expr_fval = 0.0;
    if (token_kind != common::NUMBER && token_kind != common::VARIABLE && token_kind != common::FUNCTION)
        return wanted; // no operand here: 0, of the type asked for
    int type = 0;
    if (token[0] == '$') {
        if (token[1] != '\0' || common::current_seg < 0 || common::current_seg >= common::SEG_ROWS)
            return 0;
        set_long(common::SEG[std::size_t(common::current_seg)].offs);
        type = T_LONG;
    } else {
        char name[EXPR_TOKEN_MAX + 1];
        std::memcpy(name, token, sizeof name);
        if (KAV5D && find_cpu_reg(name))
            for (char* p = name; *p; ++p)
                *p = to_upper(*p);
        std::int32_t v = 0;
        type = get_number(name, v);
        if (type == T_LONG) {
            set_long(v);
        } else if (type == T_FLOAT) {
            expr_fval = std::bit_cast<float>(v);
            expr_lval = dbl_to_long(expr_fval);
        } else {
            return 0;
        }
    }
    get_token();
    return wanted == T_ANY ? type : wanted;
}

// Parentheses must close after they open and all be closed; every character
// constant must be closed. Inside a constant a backslash takes the next
// character with it. 1 when the text does not balance.
int check_balance(const char* text)
{
    int depth = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '\'') {
            for (++p; *p && *p != '\''; ++p)
                if (*p == '\\' && p[1])
                    ++p;
            if (!*p)
                return 1;
        } else if (*p == '(') {
            ++depth;
        } else if (*p == ')' && --depth < 0) {
            return 1;
        }
    }
    return depth != 0 ? 1 : 0;
}

// Index just behind the character constant that starts at i.
std::size_t skip_char_constant(const std::string& e, std::size_t i)
{
    for (++i; i < e.size() && e[i] != '\''; ++i)
        if (e[i] == '\\' && i + 1 < e.size())
            ++i;
    return i < e.size() ? i + 1 : i;
}

// The last "(" among the first twenty of the text, outside constants.
bool find_group_open(const std::string& e, std::size_t& open)
{
    int seen = 0;
    for (std::size_t i = 0; i < e.size() && seen < EXPR_MAX_GROUPS;) {
        if (e[i] == '\'') {
            i = skip_char_constant(e, i);
            continue;
        }
        if (e[i] == '(') {
            open = i;
            ++seen;
        }
        ++i;
    }
    return seen > 0;
}

// The first ")" after the "(" at open. A "(" on the way means nesting deeper
// than the search looks: that text is refused.
bool find_group_close(const std::string& e, std::size_t open, std::size_t& close)
{
    for (std::size_t i = open + 1; i < e.size();) {
        if (e[i] == '\'') {
            i = skip_char_constant(e, i);
            continue;
        }
        if (e[i] == '(')
            return false;
        if (e[i] == ')') {
            close = i;
            return true;
        }
        ++i;
    }
    return false;
}

void save_symbols()
{
    saved_symbol_ptr = common::symbol_ptr;
    saved_last_ref = common::last_ref;
    if (saved_last_ref >= 0 && saved_last_ref < common::SYM_ROWS)
        saved_end_row = common::SYM[std::size_t(saved_last_ref)];
}

// Drops every temporary symbol: the counters go back, the pool is ended at
// its old end and the row behind the last symbol is as it was.
void restore_symbols()
{
    common::symbol_ptr = saved_symbol_ptr;
    common::last_ref = saved_last_ref;
    if (common::symbol_ptr >= common::symbols.data() &&
        common::symbol_ptr < common::symbols.data() + common::symbols.size())
        *common::symbol_ptr = '\0';
    if (saved_last_ref >= 0 && saved_last_ref < common::SYM_ROWS)
        common::SYM[std::size_t(saved_last_ref)] = saved_end_row;
}

// Evaluates a text that holds no groups to flatten (or whose groups are
// left to the levels).
int eval_flat(const char* text, std::int32_t& result, int wanted)
{
    if (std::strlen(text) >= EXPR_BUF_SIZE)
        return 0;
    start_scan(text);
    get_token();
    bool memory_read = false;
    if (KAV5D && token_is('*')) {
        memory_read = true;
        get_token();
        wanted = T_LONG;
    }
    install_fpe_handler();
    if (token_kind == 0) {
        check_fpe();
        return 0;
    }
    const int t = expr_top(T_ANY);
    if (expr_fault || !good_type(t)) {
        check_fpe();
        return expr_fault ? 0 : t;
    }
    if (wanted == T_ANY)
        wanted = t;
    std::int32_t value = 0;
    if (wanted == T_LONG)
        value = expr_lval;
    else if (wanted == T_FLOAT)
        value = single_bits(expr_fval);
    check_fpe();
    if (wanted != T_LONG && wanted != T_FLOAT)
        return 0;
    if (memory_read) {
        std::uint32_t word = 0;
        if (!eval_getmem || eval_getmem(std::uint32_t(expr_lval), 1, &word) != common::NO_ERR)
            return 0;
        value = std::int32_t(word);
    }
    result = value;
    return wanted;
}

// Replaces innermost groups and calls by temporary symbols until none is
// left or twenty groups are done; then evaluates what remains.
int flatten_and_eval(std::string e, std::int32_t& result, int wanted)
{
    int groups = 0;
    int temps = 0;
    std::size_t open = 0;
    while (groups < EXPR_MAX_GROUPS && find_group_open(e, open)) {
        std::size_t close = 0;
        if (!find_group_close(e, open, close))
            return 0;
        const bool call = open > 0 && is_alnum(e[open - 1]);
        std::size_t start = open;
        std::string part;
        if (call) {
            while (start > 0 && is_alnum(e[start - 1]))
                --start;
            part = e.substr(start, close + 1 - start);
        } else {
            part = e.substr(open + 1, close - open - 1);
        }
        std::int32_t value = 0;
        const int t = eval_flat(part.c_str(), value, wanted);
        if (!good_type(t))
            return 0;
        char name[24];
        std::snprintf(name, sizeof name, "_$x$_%d", temps++);
        if (common::xref_add(name, std::uint32_t(value), std::int8_t(t), 0) != common::NO_ERR)
            return 0;
        e.replace(start, close + 1 - start, name);
        if (!call)
            ++groups;
    }
    return eval_flat(e.c_str(), result, wanted);
}

} // namespace

namespace eval_detail {

int expr_top(int wanted)
{
    return expr_compare(wanted);
}

} // namespace eval_detail

std::int32_t dbl_to_long(double x)
{
    if (x > 2147483647.0)
        return LONG_MAX32;
    if (x < -2147483648.0 || std::isnan(x))
        return LONG_MIN32;
    return static_cast<std::int32_t>(x);
}

int find_cpu_reg(const char* name)
{
    if (!name)
        return 0;
    char upper[8];
    std::size_t n = 0;
    for (; name[n]; ++n) {
        if (n + 1 == sizeof upper)
            return 0; // longer than any register name
        upper[n] = to_upper(name[n]);
    }
    upper[n] = '\0';
    for (int i = 0; i < CPU_REGS; ++i)
        if (common::strexact(upper, cpu_reg_names[i]))
            return i + 1;
    return 0;
}

int Eval_Expression(const char* text, std::int32_t& result, int wanted)
{
    if (!text || ::strnlen(text, EXPR_TEXT_MAX + 1) > EXPR_TEXT_MAX)
        return 0;
    if (check_balance(text)) {
        (void)Asm_Message(common::x_ubalance, "");
        return 0;
    }
    save_symbols();
    const int t = flatten_and_eval(text, result, wanted);
    restore_symbols();
    return t;
}

void reset_eval()
{
    eval_state = EvalState{};
}

} // namespace asmcore

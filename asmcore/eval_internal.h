// Shared insides of the expression evaluator: the scanner's state, the
// precedence levels and the number reader, used by the evaluator, its
// scanner and its functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "asmcore/eval.h"

namespace asmcore::eval_detail {

// The scanner's state, in the evaluator's record.
inline constexpr char (&expr_buf)[EXPR_BUF_SIZE] = eval_state.expr_buf;
inline constexpr std::size_t& expr_ptr = eval_state.expr_ptr; // read position in expr_buf
inline constexpr char& token_kind = eval_state.token_kind;     // DELIMITER, VARIABLE, NUMBER, FUNCTION or 0
inline constexpr char (&token)[EXPR_TOKEN_MAX + 1] = eval_state.token;
inline constexpr bool& expr_fault = eval_state.expr_fault;     // a token outgrew its bound: the evaluation fails

// ASCII classes; the C library's are undefined for negative chars.
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_alnum(char c) { return is_digit(c) || is_alpha(c); }
inline char to_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
inline char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

inline bool good_type(int t) { return t == T_LONG || t == T_FLOAT; }

// Scanner.
void start_scan(const char* text);
void get_token();
bool is_token_end(char c);
bool token_is(char delimiter); // the current token is that one-character delimiter
bool at_text_end();            // no token left: the text is used up
int get_number(const char* text, std::int32_t& value);

// Precedence levels, lowest first. Each takes the wanted type and returns
// the type; the value is left in expr_lval and expr_fval.
int expr_top(int wanted);
int expr_function(int wanted);

// The integer part a floating-point result leaves: its low 32 bits after
// truncation; infinities and NaN give 0x80000000.
std::int32_t wrap_to_long(double x);

// The IEEE single bits of a double.
std::int32_t single_bits(double x);

} // namespace asmcore::eval_detail

// The expression evaluator: numbers in several notations, symbols, "$",
// character constants, operators and function calls, each value carried as a
// 32-bit integer and a double at once. The assembler's operands and the
// debugger's numbers all go through Eval_Expression.
#pragma once

#include <cstddef>
#include <cstdint>

#include "COMMON/msgs.h"
#include "COMMON/symbols.h"

namespace asmcore {

// Value types: 1 integer, 2 floating point; as a wanted type 7 means "the
// value's own type". Any other returned type is a failure.
constexpr int T_LONG = 1;
constexpr int T_FLOAT = 2;
constexpr int T_ANY = 7;

constexpr std::size_t EXPR_TEXT_MAX = 119;  // characters of an expression taken
constexpr std::size_t EXPR_TOKEN_MAX = 79;  // characters of one token
constexpr int EXPR_MAX_GROUPS = 20;         // groups flattened before the rest is read directly

// Evaluates text. On success returns 1 or 2 and stores into result the
// integer (wanted 1, or 7 with an integer value) or the IEEE single bits of
// the value (wanted 2, or 7 with a floating-point value). On failure returns
// another type and leaves result unchanged. The symbol table is as before
// after every call.
int Eval_Expression(const char* text, std::int32_t& result, int wanted);

// The 1-based position of the name among the 37 CPU register names (any
// case), or 0.
int find_cpu_reg(const char* name);

// Saturating conversion: above 2147483647 gives 0x7FFFFFFF, below -2147483648
// (and NaN) gives 0x80000000, anything else is truncated toward zero.
std::int32_t dbl_to_long(double x);

// Reads one word of target memory for the debugger's "*" expressions. The
// debugger wires it to the kernel's getmem; while it is null a "*" read fails.
using EvalMemRead = common::MSGS (*)(std::uint32_t address, std::uint32_t count, std::uint32_t* data);

// The text one evaluation scans. It holds the flattened text, which can
// outgrow the caller's text by the temporary names that replace groups.
constexpr std::size_t EXPR_BUF_SIZE = 512;

// The evaluator's state, one record per program.
struct EvalState {
    EvalMemRead eval_getmem = nullptr;

    // The current value of the evaluator, as the levels and the functions
    // leave it.
    std::int32_t expr_lval = 0;
    double expr_fval = 0.0;

    // State of the generator behind rand() and srand(); runs on from the
    // program's start through every evaluation.
    std::uint32_t rand_value = 0;

    // The scanner's own (eval_internal.h): the text, the read position,
    // the token just read, and whether a token outgrew its bound.
    char expr_buf[EXPR_BUF_SIZE] = "";
    std::size_t expr_ptr = 0;
    char token_kind = 0;
    char token[EXPR_TOKEN_MAX + 1] = "";
    bool expr_fault = false;

    // The symbol table as it was when the evaluation began, so that every
    // temporary symbol goes again.
    char* saved_symbol_ptr = nullptr;
    int saved_last_ref = 0;
    common::XREF_TABLE saved_end_row{};
};
extern EvalState eval_state;

// The state by its own names.
inline constexpr EvalMemRead& eval_getmem = eval_state.eval_getmem;
inline constexpr std::int32_t& expr_lval = eval_state.expr_lval;
inline constexpr double& expr_fval = eval_state.expr_fval;
inline constexpr std::uint32_t& rand_value = eval_state.rand_value;

// The code 1-30 of a function name (any case), 0 for none.
int find_math_func(const char* name);

// base to the power exponent in 32-bit arithmetic, with fixed results for
// the cases that have none.
std::int32_t long_power(std::int32_t base, std::int32_t exponent);

// x with its low log2(n) bits reversed, for bit-reversed table addressing.
std::uint32_t bit_reverse(std::uint32_t x, std::uint32_t n);

// One step of the generator from x; becomes and returns the new rand_value.
std::uint32_t rand_step(std::uint32_t x);
std::uint32_t rand_next();

// A fresh record: the evaluator's state back to its initial values.
void reset_eval();

} // namespace asmcore

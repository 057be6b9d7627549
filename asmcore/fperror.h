// Floating-point trouble while an expression is evaluated: the exception
// check, the math-error hook, and checked wrappers around the math functions
// the evaluator calls. Neither the assembler nor the debugger stops on a bad
// operand: a failing function gives 0.0 and the evaluation goes on.
#pragma once

namespace asmcore {

// Kinds of math error, as the math library reports them.
enum MathErrorType : int {
    MATH_DOMAIN = 1, MATH_SING = 2, MATH_OVERFLOW = 3, MATH_UNDERFLOW = 4, MATH_TLOSS = 5, MATH_PLOSS = 6
};

// What a math function hands the hook: the kind of error, the function's
// name, its arguments and the place for the result it is to return.
struct MATH_EXCEPTION {
    int type;
    const char* name;
    double arg1;
    double arg2;
    double retval;
};

struct MATH_EXCEPTION_L {
    int type;
    const char* name;
    long double arg1;
    long double arg2;
    long double retval;
};

// The status-line operation a floating-point exception uses in the
// debugger (text, attribute, show, keep cursor). The default shows nothing,
// as the assembler wants; the debugger installs its status line.
using StatusLineHook = void (*)(const char* text, int attr, int show, int keep_cursor);

// The assembler's status line: shows nothing.
void Status_Line_stub(const char* text, int attr, int show, int keep_cursor);

struct FpErrorState {
    StatusLineHook Status_Line_hook = Status_Line_stub;
};
extern FpErrorState fperror_state;

inline constexpr StatusLineHook& Status_Line_hook = fperror_state.Status_Line_hook;

// Reports one floating-point exception: "Floating Point Error!" on the status
// line in the debugger, nothing in the assembler; then re-arms the check so
// that the next exception is caught too.
void fpe_handler();

// Arms the exception check; the evaluator calls it at the start of every
// evaluation.
void install_fpe_handler();

// Calls fpe_handler when the arithmetic since install_fpe_handler raised
// overflow, invalid operation or division by zero. Returns 1 when it did.
int check_fpe();

// The math-error hook: reports math_err and the function's name outside the
// debugger, sets the result to 0 and returns 1 (dealt with).
int Math_Error(MATH_EXCEPTION* e);
int Math_Error_Long(MATH_EXCEPTION_L* e);

// Calls a math function and hands a domain, pole or overflow error to the
// hook under the given name; the result is then the hook's (0.0).
double checked_math(const char* name, double (*fn)(double), double x);
double checked_math2(const char* name, double (*fn)(double, double), double x, double y);
long double checked_math_long(const char* name, long double (*fn)(long double), long double x);

// The evaluator's math functions, each reporting under its own name.
double checked_acos(double x);
double checked_asin(double x);
double checked_atan(double x);
double checked_ceil(double x);
double checked_cos(double x);
double checked_cosh(double x);
double checked_exp(double x);
double checked_floor(double x);
double checked_log(double x);
double checked_log10(double x);
double checked_sin(double x);
double checked_sinh(double x);
double checked_sqrt(double x);
double checked_tan(double x);
double checked_tanh(double x);
double checked_pow(double x, double y);
double checked_pow10(int p);

// A fresh record: back to the default status line (none).
void reset_fperror();

} // namespace asmcore

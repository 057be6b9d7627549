// Floating-point error hooks. The arithmetic runs without traps; the
// evaluator arms the exception check before an evaluation and tests it after,
// and every math function it calls goes through a checked wrapper that hands
// a domain, pole or overflow error to Math_Error with the function's name.
#include "asmcore/fperror.h"

#include <cerrno>
#include <cfenv>
#include <cmath>
#include <string>

#include "COMMON/msgs.h"
#include "asmcore/asm_message.h"

namespace asmcore {

FpErrorState fperror_state;

void Status_Line_stub(const char*, int, int, int) {}

namespace {

constexpr int FP_TROUBLE = FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;

void report_function(const char* name)
{
    if (KAV5D)
        return;
    (void)Asm_Message(common::math_err, "");
    std::string note = std::string(">>>> Function generating error => ") + (name ? name : "") + "\n>>>>\n";
    asm_print(note.c_str());
}

// The kind of error a call raised, or 0. Underflow is not an error: the tiny
// or zero result is already as close as the format allows.
int error_kind(int raised, int err, bool infinite)
{
    if ((raised & FE_INVALID) || err == EDOM)
        return MATH_DOMAIN;
    if (raised & FE_DIVBYZERO)
        return MATH_SING;
    if ((raised & FE_OVERFLOW) || (err == ERANGE && infinite))
        return MATH_OVERFLOW;
    return 0;
}

// Runs one call with the exception flags saved and cleared, and gives back
// the caller's flags afterwards, so that a math error is reported once, here,
// and not again as a floating-point exception.
template <class T, class Call>
int run_checked(Call call, T& result)
{
    std::fenv_t saved;
    std::feholdexcept(&saved);
    errno = 0;
    volatile T r = call();
    int raised = std::fetestexcept(FP_TROUBLE);
    int err = errno;
    std::fesetenv(&saved);
    result = r;
    return error_kind(raised, err, std::isinf(result));
}

} // namespace

void reset_fperror()
{
    fperror_state = FpErrorState{};
}

void fpe_handler()
{
    if (KAV5D)
        Status_Line_hook("Floating Point Error!", 0x4F, 1, 1);
    install_fpe_handler();
}

void install_fpe_handler()
{
    std::feclearexcept(FP_TROUBLE);
}

int check_fpe()
{
    if (!std::fetestexcept(FP_TROUBLE))
        return 0;
    fpe_handler();
    return 1;
}

int Math_Error(MATH_EXCEPTION* e)
{
    report_function(e->name);
    e->retval = 0.0;
    return 1;
}

int Math_Error_Long(MATH_EXCEPTION_L* e)
{
    report_function(e->name);
    e->retval = 0.0L;
    return 1;
}

double checked_math(const char* name, double (*fn)(double), double x)
{
    double r = 0.0;
    int kind = run_checked([&] { return fn(x); }, r);
    if (!kind)
        return r;
    MATH_EXCEPTION e{kind, name, x, 0.0, r};
    Math_Error(&e);
    return e.retval;
}

double checked_math2(const char* name, double (*fn)(double, double), double x, double y)
{
    double r = 0.0;
    int kind = run_checked([&] { return fn(x, y); }, r);
    if (!kind)
        return r;
    MATH_EXCEPTION e{kind, name, x, y, r};
    Math_Error(&e);
    return e.retval;
}

long double checked_math_long(const char* name, long double (*fn)(long double), long double x)
{
    long double r = 0.0L;
    int kind = run_checked([&] { return fn(x); }, r);
    if (!kind)
        return r;
    MATH_EXCEPTION_L e{kind, name, x, 0.0L, r};
    Math_Error_Long(&e);
    return e.retval;
}

double checked_acos(double x) { return checked_math("acos", [](double v) { return std::acos(v); }, x); }
double checked_asin(double x) { return checked_math("asin", [](double v) { return std::asin(v); }, x); }
double checked_atan(double x) { return checked_math("atan", [](double v) { return std::atan(v); }, x); }
double checked_ceil(double x) { return checked_math("ceil", [](double v) { return std::ceil(v); }, x); }
double checked_cos(double x) { return checked_math("cos", [](double v) { return std::cos(v); }, x); }
double checked_cosh(double x) { return checked_math("cosh", [](double v) { return std::cosh(v); }, x); }
double checked_exp(double x) { return checked_math("exp", [](double v) { return std::exp(v); }, x); }
double checked_floor(double x) { return checked_math("floor", [](double v) { return std::floor(v); }, x); }
double checked_log(double x) { return checked_math("log", [](double v) { return std::log(v); }, x); }
double checked_log10(double x) { return checked_math("log10", [](double v) { return std::log10(v); }, x); }
double checked_sin(double x) { return checked_math("sin", [](double v) { return std::sin(v); }, x); }
double checked_sinh(double x) { return checked_math("sinh", [](double v) { return std::sinh(v); }, x); }
double checked_sqrt(double x) { return checked_math("sqrt", [](double v) { return std::sqrt(v); }, x); }
double checked_tan(double x) { return checked_math("tan", [](double v) { return std::tan(v); }, x); }
double checked_tanh(double x) { return checked_math("tanh", [](double v) { return std::tanh(v); }, x); }

double checked_pow(double x, double y)
{
    return checked_math2("pow", [](double a, double b) { return std::pow(a, b); }, x, y);
}

double checked_pow10(int p)
{
    return checked_math2("pow10", [](double a, double b) { return std::pow(a, b); }, 10.0, double(p));
}

} // namespace asmcore

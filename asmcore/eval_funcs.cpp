// The evaluator's functions: the math library's, the integer and
// floating-point power, bit-reversed addressing (br, circ), the DSP float
// patterns (float, sfloat, float8, float16, ieee) and the rand/srand
// generator.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "COMMON/dspfloat.h"
#include "COMMON/msgs.h"
#include "asmcore/asm_message.h"
#include "asmcore/eval.h"
#include "asmcore/eval_internal.h"
#include "asmcore/fperror.h"

namespace asmcore {

namespace {

using namespace eval_detail;

// Codes start at 1 and follow the order of MATH_FUNCS, because find_math_func returns a name's
// index plus one; a new function needs an entry in both, at the same position.
enum MathFunc : int {
    F_ABS = 1, F_ACOS, F_ASIN, F_ATAN, F_CEIL, F_COS, F_COSH, F_EXP, F_FABS, F_FLOOR,
    F_LABS, F_LOG, F_LOG10, F_POW10, F_SIN, F_SINH, F_SQRT, F_TAN, F_TANH, F_POW,
    F_LOG2, F_BR, F_CIRC, F_SFLOAT, F_FLOAT, F_FLOAT8, F_FLOAT16, F_IEEE, F_RAND, F_SRAND,
};

// Lowercase names, compared exactly with the lowered input, so "SQRT" and "Sqrt" both give F_SQRT.
constexpr const char* MATH_FUNCS[] = {
    "abs", "acos", "asin", "atan", "ceil", "cos", "cosh", "exp", "fabs", "floor",
    "labs", "log", "log10", "pow10", "sin", "sinh", "sqrt", "tan", "tanh", "pow",
    "log2", "br", "circ", "sfloat", "float", "float8", "float16", "ieee", "rand", "srand",
};

constexpr std::size_t FUNC_NAME_MAX = 16;
constexpr double SINGLE_MAX = 3.4028234e38;
constexpr double SINGLE_MIN = -3.4028235e38;

// Clamps to the single-precision range before a result is stored; NaN fails both comparisons and
// passes through unchanged.
double single_range(double x)
{
    if (x > SINGLE_MAX)
        return SINGLE_MAX;
    if (x < SINGLE_MIN)
        return SINGLE_MIN;
    return x;
}

// The low 16 bits of the truncated value, as a signed 16-bit number.
std::int16_t low_short(double x)
{
    // wrap_to_long keeps the value modulo 2^32 and the cast then keeps its low 16 bits: 65537.9
    // truncates to 65537 and gives 1.
    return static_cast<std::int16_t>(wrap_to_long(x));
}

void set_float_result(double r)
{
    expr_fval = r;
    // The integer part wraps rather than saturates: 4294967297.0 gives 1.
    expr_lval = wrap_to_long(r);
}

void set_rand_result(std::uint32_t r)
{
    expr_lval = static_cast<std::int32_t>(r);
    // The floating-point part is the integer scaled by 1/2147483647, so 2147483647 gives 1.0 and
    // negative integers give negative fractions.
    expr_fval = expr_lval / 2147483647.0;
}

// Entered with "(" as the current token; rand takes no argument, so only "()" is accepted, and
// under T_ANY the result is floating point.
int call_rand(int wanted)
{
    if (!token_is('('))
        return 0;
    get_token();
    if (!token_is(')'))
        return 0;
    get_token();
    set_rand_result(rand_next());
    return wanted == T_ANY ? T_FLOAT : wanted;
}

// pow(a, b) with a already read: integer power for two integers, else the
// floating-point power limited to the single range.
int call_pow(int a_type, std::int32_t al, double af)
{
    // expr_function leaves a "," current for two-argument functions, so the exponent is read here.
    if (!token_is(','))
        return 0;
    get_token();
    int b_type = expr_top(T_ANY);
    if (token_is(')'))
        get_token();
    if (b_type == 0)
        return 0;
    double bf = good_type(b_type) ? expr_fval : 0.0; // a missing exponent counts as 0.0
    // Two integers stay integer: pow(2, 10) gives 1024 as T_LONG through long_power's wrapping
    // arithmetic.
    if (a_type == T_LONG && b_type == T_LONG) {
        const std::int32_t r = long_power(al, expr_lval);
        expr_lval = r;
        expr_fval = r;
        return T_LONG;
    }
    double r;
    // A zero base gives 1.0 for exponent 0, 0.0 for a positive one and SINGLE_MAX for a negative
    // one; other negative exponents are taken as the reciprocal of the positive power.
    if (bf >= 0.0)
        r = af == 0.0 ? (bf == 0.0 ? 1.0 : 0.0) : checked_pow(af, bf);
    else
        r = af == 0.0 ? SINGLE_MAX : 1.0 / checked_pow(af, -bf);
    r = single_range(r);
    expr_fval = r;
    expr_lval = dbl_to_long(r);
    return T_FLOAT;
}

int call_bit_reverse(std::int32_t x)
{
    if (!token_is(','))
        return 0;
    get_token();
    // The count is read as an integer; a failed type is handed back unchanged to the caller.
    const int n_type = expr_top(T_LONG);
    if (token_is(')'))
        get_token();
    if (!good_type(n_type))
        return n_type;
    const std::int32_t r = std::int32_t(bit_reverse(std::uint32_t(x), std::uint32_t(expr_lval)));
    expr_lval = r;
    expr_fval = r;
    return T_LONG;
}

// The DSP float patterns keep x's value in the floating-point part, so a
// floating-point context takes x itself.
int call_pattern(int code, double x)
{
    // Every pattern starts from the value rounded to single precision; ieee returns those single
    // bits as they are.
    const float single = static_cast<float>(x);
    const std::uint32_t dsp = common::ieee2dsp(single);
    std::uint32_t bits = 0;
    switch (code) {
    case F_FLOAT: bits = dsp; break;
    case F_SFLOAT: bits = common::dsp2sfloat(dsp); break;
    case F_FLOAT8: bits = common::dsp2float8(dsp); break;
    case F_FLOAT16: bits = common::dsp2float16(dsp); break;
    default: bits = std::bit_cast<std::uint32_t>(single); break; // ieee
    }
    expr_lval = static_cast<std::int32_t>(bits);
    return T_LONG;
}

double math_function(int code, double x)
{
    switch (code) {
    case F_ACOS: return checked_acos(x);
    case F_ASIN: return checked_asin(x);
    case F_ATAN: return checked_atan(x);
    case F_CEIL: return checked_ceil(x);
    case F_COS: return checked_cos(x);
    case F_COSH: return checked_cosh(x);
    case F_EXP: return checked_exp(x);
    case F_FLOOR: return checked_floor(x);
    case F_LOG: return checked_log(x);
    case F_LOG10: return checked_log10(x);
    case F_SIN: return checked_sin(x);
    case F_SINH: return checked_sinh(x);
    case F_SQRT: return checked_sqrt(x);
    case F_TAN: return checked_tan(x);
    case F_TANH: return checked_tanh(x);
    case F_FABS: return std::fabs(x);
    // Works on the low 16 bits: abs(-5.7) gives 5, abs(70000) gives 4464.
    case F_ABS: {
        const int v = low_short(x);
        return static_cast<std::int16_t>(v < 0 ? -v : v); // abs(-32768) stays -32768
    }
    case F_LABS: {
        const std::int32_t v = dbl_to_long(x);
        // dbl_to_long saturates first; the unsigned negation then leaves -2147483648 as it is.
        return v < 0 ? static_cast<std::int32_t>(0u - std::uint32_t(v)) : v;
    }
    case F_POW10: return checked_pow10(low_short(x));
    // The base-2 logarithm as the ratio of two natural logarithms.
    case F_LOG2: return checked_log(x) / checked_log(2.0);
    default: return 0.0;
    }
}

} // namespace

// Null and names longer than FUNC_NAME_MAX give 0 before anything is copied into lower.
int find_math_func(const char* name)
{
    if (!name || std::strlen(name) > FUNC_NAME_MAX)
        return 0;
    char lower[FUNC_NAME_MAX + 1];
    std::size_t n = 0;
    for (; name[n]; ++n)
        lower[n] = to_lower(name[n]);
    lower[n] = '\0';
    for (int i = 0; i < int(std::size(MATH_FUNCS)); ++i)
        if (std::strcmp(lower, MATH_FUNCS[i]) == 0)
            return i + 1;
    return 0;
}

namespace eval_detail {

// Entered with the function name as the token and "(" next in the text. The first argument is read
// for every function but rand; the closing ")" is consumed here, except for pow, br and circ,
// whose helpers read the second argument.
int expr_function(int wanted)
{
    const int code = find_math_func(token);
    get_token(); // the "("
    if (code == F_RAND)
        return call_rand(wanted);

    get_token();
    const int t = expr_top(T_ANY);
    const bool takes_two = code == F_POW || code == F_BR || code == F_CIRC;
    // An unexpected token only raises a syntax message; evaluation goes on with the value read.
    if (!(at_text_end() || token_is(')') || (takes_two && token_is(','))))
        (void)Asm_Message(common::x_syntax, "");
    if (!token_is(','))
        get_token();
    if (!good_type(t))
        return t;

    const std::int32_t xl = expr_lval;
    const double x = expr_fval;
    switch (code) {
    case F_POW:
        return call_pow(t, xl, x);
    case F_BR:
    case F_CIRC:
        return call_bit_reverse(xl);
    case F_SFLOAT:
    case F_FLOAT:
    case F_FLOAT8:
    case F_FLOAT16:
    case F_IEEE:
        return call_pattern(code, x);
    case F_SRAND:
        set_rand_result(rand_step(std::uint32_t(xl)));
        return T_FLOAT;
    default:
        set_float_result(math_function(code, x));
        return T_FLOAT;
    }
}

} // namespace eval_detail

std::int32_t long_power(std::int32_t base, std::int32_t exponent)
{
    constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
    // Exponent 0 or base 1 gives 1, so 0 to the power 0 is 1; base -1 alternates by the parity of
    // the exponent.
    if (exponent == 0 || base == 1)
        return 1;
    if (base == -1)
        return (exponent & 1) ? -1 : 1;
    if (exponent < 0)
        return base == 0 ? MAX : 0;
    if (exponent > 32)
        return (base < 0 && (exponent & 1)) ? MIN : MAX;
    // Repeated multiplication modulo 2^32: 2 to the power 31 wraps to -2147483648 and 2 to the
    // power 32 gives 0.
    std::uint32_t r = std::uint32_t(base);
    for (std::int32_t i = 1; i < exponent; ++i)
        r *= std::uint32_t(base);
    return std::int32_t(r);
}

std::uint32_t bit_reverse(std::uint32_t x, std::uint32_t n)
{
    // For a power-of-two n, the bits of x at log2(n) and above are kept as they are. Example: x =
    // 11, n = 8 keeps 8, the loop turns the low bits 011 into 110, and the result is 14.
    std::uint32_t result = x & (0u - n);
    std::uint32_t bit = 1;
    while (n != 0) {
        n >>= 1;
        if (x & n)
            result |= bit;
        bit <<= 1;
    }
    return result;
}

std::uint32_t rand_step(std::uint32_t x)
{
    // Linear congruential step wrapping modulo 2^32; srand seeds it with its integer argument, and
    // the value it returns is the first one drawn.
    rand_value = x * 0x107465u + 0x234567u;
    return rand_value;
}

std::uint32_t rand_next()
{
    return rand_step(rand_value);
}

} // namespace asmcore

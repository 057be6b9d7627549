// Floating-point error hooks: a failing math function gives 0.0 with the
// math_err block and the function's name in the assembler and nothing in the
// debugger; a floating-point exception is shown on the debugger's status
// line; in both cases the calculation goes on.
#include "asmcore/fperror.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

#include "asmcore/asm_message.h"
#include "asmcore/reset.h"

using namespace asmcore;

namespace {

// Collects every text sent to asm_console, so a test can compare the assembler's message block on
// the console with what reached the list file.
std::string console;
// Each status-line call is kept as one "text/attr/show/keep_cursor" string, e.g. "Floating Point
// Error!/79/1/1", so a whole sequence of calls compares as a single vector.
std::vector<std::string> status_calls;

void capture(const char* text) { console += text; }

void record_status(const char* text, int attr, int show, int keep_cursor)
{
    status_calls.push_back(std::string(text) + "/" + std::to_string(attr) + "/" + std::to_string(show) + "/" +
                           std::to_string(keep_cursor));
}

// Flushes and rewinds first because the code under test writes through this same FILE*; without
// the flush, buffered text would be missing from the result. Reading leaves the position at the
// end of the file.
std::string file_text(std::FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;)
        s += char(c);
    return s;
}

class FpError : public ::testing::Test {
protected:
    // The hooks and the list file are set after reset_asmcore, so they are the ones in force while
    // the test runs.
    void SetUp() override
    {
        reset_asmcore();
        console.clear();
        status_calls.clear();
        asm_console = capture;
        Status_Line_hook = record_status;
        list = std::tmpfile();
        ASSERT_NE(nullptr, list);
        list_file = list;
        set_line_text(msg_module, "PROG.ASM");
        line_no = 3;
        set_line_text(src_line, "  .float sqrt(-4.0)");
        // Clears flags left by earlier code, so check_fpe sees only what this test raises.
        std::feclearexcept(FE_ALL_EXCEPT);
    }
    void TearDown() override
    {
        std::fclose(list);
        reset_asmcore();
    }
    std::FILE* list = nullptr;
};

double overflow_product(double a)
{
    // Volatile keeps 1e300 * 1e300 from being folded at compile time, so the overflow is raised at
    // run time, where the installed handler can see it.
    volatile double big = a;
    volatile double product = big * big;
    return product;
}

double divide(double a, double b)
{
    volatile double d = b;
    volatile double quotient = a / d;
    return quotient;
}

} // namespace

TEST_F(FpError, MathErrorInTheAssemblerGivesZeroTheBlockAndTheName)
{
    EXPECT_EQ(0.0, checked_sqrt(-4.0));
    const std::string out = ">>>> PROG.ASM     line 3: ERROR 1  WARNING 0\n"
                            ">>>>    math() input or output has generated an error\n"
                            ">>>>   .float sqrt(-4.0)\n"
                            ">>>>\n"
                            ">>>> Function generating error => sqrt\n"
                            ">>>>\n";
    EXPECT_EQ(out, console);
    EXPECT_EQ(out, file_text(list));
    // One failing call gives exactly one error.
    EXPECT_EQ(1, err_count);
    // Reported once: the call leaves no exception behind for check_fpe.
    EXPECT_EQ(0, check_fpe());
}

TEST_F(FpError, MathErrorInTheDebuggerGivesZeroSilently)
{
    KAV5D = 1;
    EXPECT_EQ(0.0, checked_log(0.0));
    EXPECT_EQ(0.0, checked_sqrt(-1.0));
    EXPECT_EQ("", console);
    EXPECT_EQ("", file_text(list));
    EXPECT_EQ(0, err_count);
    EXPECT_TRUE(status_calls.empty());
}

TEST_F(FpError, EveryFailingFunctionReportsItsOwnName)
{
    struct Case {
        const char* name;
        double result;
    };
    // The results are computed in order while the list is built, so the console holds the blocks
    // in table order. The cases cover domain errors (sqrt(-1), pow(-8, 1/3)), poles (log(0),
    // pow(0, -1)) and overflows (exp(1000), pow(10, 400)).
    const std::vector<Case> failing = {
        {"sqrt", checked_sqrt(-1.0)},   {"log", checked_log(-1.0)},     {"log", checked_log(0.0)},
        {"log10", checked_log10(0.0)},  {"acos", checked_acos(2.0)},    {"asin", checked_asin(-2.0)},
        {"exp", checked_exp(1000.0)},   {"cosh", checked_cosh(1000.0)}, {"sinh", checked_sinh(-1000.0)},
        {"pow", checked_pow(-8.0, 1.0 / 3.0)}, {"pow", checked_pow(0.0, -1.0)}, {"pow", checked_pow(10.0, 400.0)},
        {"pow10", checked_pow10(400)},
    };
    std::string names;
    for (const Case& c : failing) {
        EXPECT_EQ(0.0, c.result) << c.name;
        names += std::string(">>>> Function generating error => ") + c.name + "\n";
    }
    std::string found;
    // Each match is copied up to and including its newline, and the search resumes from that
    // newline, so found lists the name lines in console order.
    for (std::size_t at = 0; (at = console.find(">>>> Function", at)) != std::string::npos;) {
        std::size_t eol = console.find('\n', at);
        found += console.substr(at, eol + 1 - at);
        at = eol;
    }
    EXPECT_EQ(names, found);
    EXPECT_EQ(int(failing.size()), err_count);
}

TEST_F(FpError, FunctionsThatSucceedAreQuiet)
{
    EXPECT_EQ(2.0, checked_sqrt(4.0));
    EXPECT_DOUBLE_EQ(2.0, checked_log10(100.0));
    EXPECT_EQ(100.0, checked_pow10(2));
    EXPECT_EQ(0.0, checked_exp(-1000.0));  // underflow: already the nearest value
    EXPECT_EQ(3.0, checked_ceil(2.5));
    EXPECT_EQ(-3.0, checked_floor(-2.5));
    EXPECT_DOUBLE_EQ(std::tanh(0.5), checked_tanh(0.5));
    EXPECT_EQ("", console);
    EXPECT_EQ(0, err_count);
}

TEST_F(FpError, LongDoubleHookSetsZeroToo)
{
    // The reported name is the string passed in, so the block ends with "sqrtl" exactly.
    long double r = checked_math_long("sqrtl", [](long double v) { return std::sqrt(v); }, -1.0L);
    EXPECT_EQ(0.0L, r);
    EXPECT_NE(std::string::npos, console.find(">>>> Function generating error => sqrtl\n>>>>\n"));

    MATH_EXCEPTION_L e{MATH_DOMAIN, "x", -1.0L, 0.0L, 7.0L};
    KAV5D = 1;
    // Called directly in debugger mode, the hook returns 1 and leaves retval at 0.0L.
    EXPECT_EQ(1, Math_Error_Long(&e));
    EXPECT_EQ(0.0L, e.retval);
}

TEST_F(FpError, MathCallKeepsExceptionsRaisedBeforeIt)
{
    // The overflow comes before a successful math call; check_fpe must still report it afterwards.
    install_fpe_handler();
    double r = overflow_product(1e300);
    EXPECT_TRUE(std::isinf(r));
    EXPECT_EQ(2.0, checked_sqrt(4.0));
    EXPECT_EQ(1, check_fpe());
}

TEST_F(FpError, ExceptionInTheDebuggerIsShownEachTimeAndTheCalculationGoesOn)
{
    KAV5D = 1;
    install_fpe_handler();
    double a = overflow_product(1e300);
    // Each check answers 1 only for a new exception since the previous check and shows the status
    // line once for it; the third check, with nothing new, answers 0.
    EXPECT_EQ(1, check_fpe());
    double b = divide(1.0, 0.0);
    EXPECT_EQ(1, check_fpe());
    EXPECT_TRUE(std::isinf(a));
    EXPECT_TRUE(std::isinf(b));
    EXPECT_EQ((std::vector<std::string>{"Floating Point Error!/79/1/1", "Floating Point Error!/79/1/1"}),
              status_calls);
    EXPECT_EQ(0, check_fpe());  // re-armed: nothing new since
    EXPECT_EQ("", console);
}

TEST_F(FpError, ExceptionInTheAssemblerShowsNothing)
{
    install_fpe_handler();
    volatile double zero = 0.0;
    // 0/0 gives NaN and raises an invalid-operation exception; in assembler mode check_fpe still
    // answers 1 but nothing is shown or counted.
    volatile double r = zero / zero;
    EXPECT_TRUE(std::isnan(r));
    EXPECT_EQ(1, check_fpe());
    EXPECT_TRUE(status_calls.empty());
    EXPECT_EQ("", console);
    EXPECT_EQ(0, err_count);
}

TEST_F(FpError, DefaultStatusLineShowsNothing)
{
    // After reset_fperror, record_status is no longer the hook in use, so the overflow is reported
    // by check_fpe while status_calls stays empty.
    reset_fperror();
    KAV5D = 1;
    install_fpe_handler();
    overflow_product(1e300);
    EXPECT_EQ(1, check_fpe());
    EXPECT_TRUE(status_calls.empty());
}

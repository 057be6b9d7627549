// Tests of the expression evaluator and its functions: values and types of a
// table of expressions, the messages it gives in the assembler and the
// debugger, the debugger's register names and memory read, and the symbol
// table left exactly as it was after every evaluation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "COMMON/reset.h"
#include "COMMON/symbols.h"
#include "asmcore/asm_message.h"
#include "asmcore/eval.h"
#include "asmcore/fperror.h"
#include "asmcore/reset.h"

using namespace asmcore;

namespace {

// Collects every message the evaluator writes through asm_console; SetUp clears it, so each test
// sees only its own output.
std::string console;
void capture(const char* text) { console += text; }

// Counts each call through Status_Line_hook; the floating-point test expects one per overflowing
// evaluation and none for a plain one.
int status_lines = 0;
void count_status(const char*, int, int, int) { ++status_lines; }

std::uint32_t mem_address = 0;
// Stands for the board link: it records the address, refuses any transfer but a single word with
// XMIT_ERR, and returns the address XORed with 0x12345678, so each address reads a different word
// (0x809800 gives 0x12B4CE78).
common::MSGS fake_getmem(std::uint32_t address, std::uint32_t count, std::uint32_t* data)
{
    mem_address = address;
    if (count != 1)
        return common::XMIT_ERR;
    *data = 0x12345678u ^ address;
    return common::NO_ERR;
}
// Always reports a receive error and writes nothing, so a `*` read through it must fail the whole
// expression.
common::MSGS failing_getmem(std::uint32_t, std::uint32_t, std::uint32_t*) { return common::RECV_ERR; }

// Gives the bit pattern of a single, the form a floating-point symbol value and a floating-point
// result take in an int32_t; 2.5f gives 0x40200000.
std::int32_t bits(float f) { return std::bit_cast<std::int32_t>(f); }

// The table (rows) an evaluation must leave exactly as it found it.
struct SymbolSnapshot {
    // Count of rows in use; take() copies rows 0 to last_ref-1.
    int last_ref;
    char* symbol_ptr;
    std::vector<std::string> names;
    std::vector<std::int32_t> values;
    std::vector<int> types;
    // numt of the first unused row, so a temporary written just past the end and not cleared also
    // changes the snapshot.
    int end_numt;
    // The name storage from its start up to symbol_ptr, so a name appended and left behind makes
    // two snapshots differ.
    std::string pool;

    // The two type fields are packed as numt*16 + symt so that one int compares both; numt 2 and
    // symt 1 give 33.
    static SymbolSnapshot take()
    {
        SymbolSnapshot s{common::last_ref, common::symbol_ptr, {}, {}, {}, common::SYM[std::size_t(common::last_ref)].numt,
                         std::string(common::symbols.data(), common::symbol_ptr)};
        for (int i = 0; i < common::last_ref; ++i) {
            const auto& row = common::SYM[std::size_t(i)];
            s.names.emplace_back(row.sptr);
            s.values.push_back(row.value);
            s.types.push_back(row.numt * 16 + row.symt);
        }
        return s;
    }
    // The defaulted comparison checks every field, so a change in the count, the pointer, any
    // name, value, type or pooled byte fails the tests that use it.
    bool operator==(const SymbolSnapshot&) const = default;
};

class Eval : public ::testing::Test {
protected:
    // Both state layers are reset before the hooks are set, and the symbols are added last, so
    // each test starts from the same table of seven symbols.
    void SetUp() override
    {
        common::reset_common();
        reset_asmcore();
        console.clear();
        status_lines = 0;
        asm_console = capture;
        Status_Line_hook = count_status;
        // `$` reads the current segment's offset: with segment 1 at 0x809900, "$+1" gives
        // 0x809901.
        common::current_seg = 1;
        common::SEG[1].offs = 0x809900;
        ASSERT_EQ(common::xref_add("ABC", 77, 1, 1), common::NO_ERR);
        ASSERT_EQ(common::xref_add("LOOP", 0x809810, 1, 2), common::NO_ERR);
        // HALF holds the bits of 2.5f and reads back as a floating-point value ("HALF*2" gives
        // 5.0); ODD, which has 3 in that same argument, fails to evaluate.
        ASSERT_EQ(common::xref_add("HALF", std::uint32_t(bits(2.5f)), 2, 1), common::NO_ERR);
        // A symbol named like a function: "pow+1" gives 41, while "pow(2, 10)" still calls the
        // function.
        ASSERT_EQ(common::xref_add("pow", 40, 1, 2), common::NO_ERR);
        ASSERT_EQ(common::xref_add("ODD", 1, 3, 1), common::NO_ERR);
        ASSERT_EQ(common::xref_add("R0", 5, 1, 1), common::NO_ERR);
        ASSERT_EQ(common::xref_add("AR1", 0x809C00, 1, 1), common::NO_ERR);
    }
};

struct Case {
    const char* text;
    // The wanted type passed to Eval_Expression: with 7 the result keeps its own type, 1 turns it
    // into an integer ("2.75" gives 2), 2 into a float ("2" gives 2.0), and 5 fails.
    int wanted;
    int type;     // the type returned; 0 for a failure
    double value; // the integer, or the floating-point value (compared as a single)
};

// The sentinel proves that a failed evaluation leaves the result untouched; a failure is any
// returned type other than T_LONG or T_FLOAT.
void check(const Case& c)
{
    SCOPED_TRACE(std::string("expression: ") + c.text + "  wanted " + std::to_string(c.wanted));
    const std::int32_t sentinel = 0x5A5A5A5A;
    std::int32_t result = sentinel;
    const int type = Eval_Expression(c.text, result, c.wanted);
    if (c.type == 0) {
        EXPECT_TRUE(type != T_LONG && type != T_FLOAT) << "type " << type;
        EXPECT_EQ(result, sentinel);
        return;
    }
    ASSERT_EQ(type, c.type);
    if (type == T_LONG)
        EXPECT_EQ(result, static_cast<std::int32_t>(static_cast<std::int64_t>(c.value)));
    else
        EXPECT_EQ(std::bit_cast<float>(result), static_cast<float>(c.value));
}

// The integer limits the evaluator saturates to: "1/0" gives MAXL, while "-1/0" and "0/0" give
// MINL.
constexpr double MAXL = 2147483647.0;
constexpr double MINL = -2147483648.0;

TEST_F(Eval, OperatorsAndPrecedence)
{
    // Several rows show where the evaluation stops instead of failing: "5 # 3" and "2 3" give the
    // first number, and "1.5+" gives 1.5, while "1+" and the reversed comparisons such as "3 =< 4"
    // fail.
    const Case cases[] = {
        {"7/2", 7, 1, 3}, {"7.0/2", 7, 2, 3.5}, {"7/2.0", 7, 2, 3.5}, {"-7/2", 7, 1, -3},
        {"1/0", 7, 1, MAXL}, {"-1/0", 7, 1, MINL}, {"0/0", 7, 1, MINL},
        {"1.0/0", 1, 1, MAXL}, {"-1.0/0", 1, 1, -MAXL}, {"0.0/0", 7, 2, -1e128},
        {"0x80000000/-1", 7, 1, MINL}, {"0x80000000%-1", 7, 1, 0},
        {"10%3", 7, 1, 1}, {"-7%2", 7, 1, -1}, {"7%-2", 7, 1, 1}, {"5%0", 7, 1, MAXL}, {"-5%0", 7, 1, MINL},
        {"7.5%2", 7, 2, 1.0}, {"7.5%0", 1, 1, MAXL},
        {"6*7", 7, 1, 42}, {"0x10000*0x10000", 7, 1, 0}, {"0x7FFFFFFF+1", 7, 1, MINL}, {"-0x80000000", 7, 1, MINL},
        {"1.5*2", 1, 1, 3}, {"1e38*1e38", 1, 1, MAXL}, {"-1e38*1e38", 1, 1, -MAXL},
        {"1 < 2+5", 7, 1, 1}, {"5 == 2+3", 7, 1, 1}, {"3 = 3", 7, 1, 1}, {"3 != 4", 7, 1, 1},
        {"3 <> 3", 7, 1, 0}, {"2 <= 2", 7, 1, 1}, {"3 >= 4", 7, 1, 0}, {"2 > 1", 7, 1, 1}, {"-1 < 1", 7, 1, 1},
        {"3 =< 4", 7, 0, 0}, {"3 => 4", 7, 0, 0}, {"3 =! 4", 7, 0, 0}, {"3 ! 4", 7, 0, 0},
        {"1 << 2+1", 7, 1, 8}, {"1 << 33", 7, 1, 0}, {"1 << 32", 7, 1, 0}, {"-8 >> 1", 7, 1, -4},
        {"-1 >> 32", 7, 1, -1}, {"5 >> 32", 7, 1, 0}, {"-1 >> 40", 7, 1, 0}, {"1 << -1", 7, 1, 0}, {"-4 >> -1", 7, 1, 0},
        {"0x40000000 << 1", 7, 1, MINL},
        {"!3", 7, 1, 0}, {"!0", 7, 1, 1}, {"~0", 7, 1, -1}, {"- -3", 7, 1, 3}, {"+5", 7, 1, 5}, {"-~0", 7, 1, 1},
        {"2*3&1", 7, 1, 2}, {"1+2&3", 7, 1, 3}, {"6|1", 7, 1, 7}, {"6^3", 7, 1, 5}, {"6&", 7, 1, 0},
        {"2.5&3", 7, 2, 2}, {"1 < 2 == 1", 7, 1, 1},
        {"1+2.5", 7, 2, 3.5}, {"1.5+1", 7, 2, 2.5}, {"1+2.5+3", 7, 1, 6}, {"1+2.5+3", 2, 2, 6.5},
        {"(1.5+1.5)*2", 1, 1, 4}, {"(1.5+1.5)*2", 7, 2, 6.0}, {"1.5+", 7, 2, 1.5}, {"1+", 7, 0, 0},
        {"5 # 3", 7, 1, 5}, {"2 3", 7, 1, 2}, {"", 7, 0, 0}, {"   ", 7, 0, 0}, {"#", 7, 0, 0}, {")", 7, 0, 0},
        {"2", 2, 2, 2.0}, {"2.75", 1, 1, 2}, {"-2.75", 1, 1, -2}, {"2", 5, 0, 0},
    };
    for (const auto& c : cases)
        check(c);
}

// An evaluation keeps an integer and a float result side by side. In "1+2.5+3" the integer side
// adds 2 for 2.5 and reaches 6, while the float side reaches 6.5, and the wanted type picks which
// one is returned.
TEST_F(Eval, ChainKeepsBothParts)
{
    std::int32_t r = 0;
    ASSERT_EQ(Eval_Expression("1+2.5+3", r, 7), 1);
    EXPECT_EQ(expr_lval, 6);
    EXPECT_EQ(expr_fval, 6.5);
    // With wanted 7, "1.0/0" returns the float type; the float side holds 1e128 and the integer
    // side is saturated to 0x7FFFFFFF.
    ASSERT_EQ(Eval_Expression("1.0/0", r, 7), 2);
    EXPECT_EQ(expr_fval, 1e128);
    EXPECT_EQ(expr_lval, 0x7FFFFFFF);
}

TEST_F(Eval, NumberForms)
{
    // Hex is written with 0x or a trailing H that follows a leading digit (0FFH, not FFH), binary
    // with B, and octal with a leading 0 ("08" fails). In "0x1E+1" the E is a hex digit, not an
    // exponent, so 30+1 gives 31; numbers too big for a single clamp to 3.4028234e38, and numbers
    // too small become 0.
    const Case cases[] = {
        {"0x1F", 7, 1, 31}, {"0X1f", 7, 1, 31}, {"1FH", 7, 1, 31}, {"1fh", 7, 1, 31}, {"11111B", 7, 1, 31}, {"31", 7, 1, 31},
        {"0FFH", 7, 1, 255}, {"1AH", 7, 1, 26}, {"101B", 7, 1, 5}, {"017", 7, 1, 15}, {"0", 7, 1, 0},
        {"FFH", 7, 0, 0}, {"37Q", 7, 0, 0}, {"08", 7, 0, 0}, {"12B", 7, 0, 0}, {"1AH5", 7, 0, 0}, {"0x", 7, 0, 0},
        {"1X5", 7, 0, 0}, {"0xFFFFFFFF", 7, 1, -1}, {"4294967296", 7, 1, -1}, {"3000000000", 7, 1, -1294967296},
        {"1.5e1", 7, 2, 15.0}, {"1.5E+1", 7, 2, 15.0}, {"1.5e+1*2", 7, 2, 30.0}, {"1.5e + 1", 7, 2, 15.0},
        {"1.5e-1", 7, 2, 0.15}, {"1E2", 7, 2, 100.0}, {".5", 7, 2, 0.5}, {"2.", 7, 2, 2.0}, {"1.5e", 7, 0, 0},
        {"1.5.3", 7, 0, 0}, {"1e39", 7, 2, 3.4028234e38}, {"1e400", 7, 2, 3.4028234e38}, {"1e-50", 7, 2, 0.0},
        {"1e-400", 7, 2, 0.0}, {"0.1", 7, 2, 0.1}, {"0x1E+1", 7, 1, 31}, {"0X1E+1", 7, 1, 31},
        {"'A'", 7, 1, 65}, {"'A'+1", 7, 1, 66}, {"'\\''", 7, 1, 39}, {"' '", 7, 1, 32}, {"'(' + 1", 7, 1, 41},
        {"')'", 7, 1, 41}, {"'\\\\'", 7, 1, 92}, {"'\\n'", 7, 1, 'n'}, {"'\xE9'", 7, 1, 0xE9}, {"'AB'", 7, 0, 0},
        {"'A", 7, 0, 0},
        {"$", 7, 1, 0x809900}, {"$+1", 7, 1, 0x809901}, {"$1", 7, 0, 0}, {"$$", 7, 0, 0},
        {"ABC", 7, 1, 77}, {"ABC+1", 7, 1, 78}, {"LOOP", 7, 1, 0x809810}, {"HALF*2", 7, 2, 5.0}, {"HALF", 1, 1, 2},
        {"abc", 7, 0, 0}, {"UNDEFINED", 7, 0, 0}, {"ODD", 7, 0, 0}, {"ABC(1)", 7, 1, 77}, {"pow+1", 7, 1, 41},
        {"r0", 7, 0, 0}, {"R0+1", 7, 1, 6},
    };
    for (const auto& c : cases)
        check(c);
}

TEST_F(Eval, Functions)
{
    // br reverses the low bits that the size spans and keeps the others: with size 8, 9 = 1001b
    // has 001 turned into 100, giving 1100b = 12. abs works on 16 bits (70000 - 65536 = 4464), and
    // pow10 takes its argument modulo 65536 in the same way (65538 gives 2).
    const Case cases[] = {
        {"br(1, 8)", 7, 1, 4}, {"br(6,8)", 7, 1, 3}, {"br(9,8)", 7, 1, 12}, {"circ(9,8)", 7, 1, 12}, {"CIRC(6,8)", 7, 1, 3},
        {"br(9,0)", 7, 1, 0}, {"br(9,)", 7, 1, 0}, {"br(9)", 7, 0, 0},
        {"pow(2, 10)", 7, 1, 1024}, {"pow(2,31)", 7, 1, MINL}, {"pow(2,33)", 7, 1, MAXL}, {"pow(-2,33)", 7, 1, MINL},
        {"pow(0,5)", 7, 1, 0}, {"pow(5,-1)", 7, 1, 0}, {"pow(0,-1)", 7, 1, MAXL}, {"pow(-1,-3)", 7, 1, -1},
        {"pow(-1,4)", 7, 1, 1}, {"pow(7,0)", 7, 1, 1}, {"pow(3,3)+1", 7, 1, 28},
        {"pow(2.0,0.5)", 7, 2, 1.4142135}, {"pow(0.0,2.0)", 7, 2, 0.0}, {"pow(0.0,0)", 7, 2, 1.0},
        {"pow(0.0,-1.0)", 7, 2, 3.4028234e38}, {"pow(10.0,100.0)", 7, 2, 3.4028234e38}, {"pow(10.0,100.0)", 1, 1, MAXL},
        {"pow(2.0,-2)", 7, 2, 0.25}, {"pow(2.5,)", 7, 2, 1.0}, {"pow(2)", 7, 0, 0}, {"pow(sin(0)+2,3)", 7, 2, 8.0},
        {"abs(-5)", 7, 2, 5.0}, {"abs(70000)", 7, 2, 4464.0}, {"abs(-32768)", 7, 2, -32768.0}, {"abs(-5)", 1, 1, 5},
        {"labs(-70000)", 7, 2, 70000.0}, {"labs(0x80000000)", 7, 2, MINL}, {"labs(1e20)", 7, 2, MAXL},
        {"log10(100)", 7, 2, 2.0}, {"pow10(2)", 7, 2, 100.0}, {"pow10(65538)", 7, 2, 100.0}, {"log2(8)", 7, 2, 3.0},
        {"sqrt(16)", 7, 2, 4.0}, {"SQRT(16)", 1, 1, 4}, {"exp(1)", 1, 1, 2}, {"sin(0)", 7, 2, 0.0}, {"cos(0)", 7, 2, 1.0},
        {"tan(0)", 7, 2, 0.0}, {"atan(0)", 7, 2, 0.0}, {"asin(0)", 7, 2, 0.0}, {"acos(1)", 7, 2, 0.0},
        {"sinh(0)", 7, 2, 0.0}, {"cosh(0)", 7, 2, 1.0}, {"tanh(0)", 7, 2, 0.0}, {"exp(0)", 7, 2, 1.0},
        {"log(1)", 7, 2, 0.0}, {"ceil(1.2)", 7, 2, 2.0}, {"floor(-1.2)", 7, 2, -2.0}, {"fabs(-2.5)", 7, 2, 2.5},
        {"float(1.0)", 7, 1, 0}, {"float(0.5)", 7, 1, double(std::int32_t(0xFF000000u))},
        {"float(-1.0)", 7, 1, double(std::int32_t(0xFF800000u))}, {"ieee(1.0)", 7, 1, 0x3F800000},
        {"sfloat(1.0)", 7, 1, 0}, {"sfloat(0.5)", 7, 1, 0xF000}, {"float16(1.0)", 7, 1, 0}, {"float8(1.0)", 7, 1, 0},
        {"float(1.5)", 2, 2, 1.5}, {"float(1.5)", 1, 1, 0x00400000},
        {"rand(1)", 7, 0, 0}, {"sqrt()", 7, 0, 0}, {"sqrt(UNDEFINED)", 7, 0, 0},
    };
    for (const auto& c : cases)
        check(c);
}

TEST_F(Eval, RandomGenerator)
{
    // The generator starts from a fixed state, so the first three draws are always these values.
    std::int32_t r = 0;
    ASSERT_EQ(Eval_Expression("rand()", r, 1), 1);
    EXPECT_EQ(r, 2311527);
    ASSERT_EQ(Eval_Expression("rand()", r, 1), 1);
    EXPECT_EQ(r, 1609585418);
    ASSERT_EQ(Eval_Expression("rand()", r, 1), 1);
    EXPECT_EQ(r, -264990631);

    // srand(0) sets rand_value to 0x234567 = 2311527, the first draw, so the next rand() gives the
    // second value; wanted 7 returns it as a float scaled by 1/2147483647.
    ASSERT_EQ(Eval_Expression("srand(0)", r, 7), 2);
    EXPECT_EQ(rand_value, 0x234567u);
    ASSERT_EQ(Eval_Expression("rand()", r, 7), 2);
    EXPECT_EQ(std::bit_cast<float>(r), float(1609585418 / 2147483647.0));

    // reset_eval restarts the sequence, and the name is matched in any case.
    reset_eval();
    ASSERT_EQ(Eval_Expression("RAND()", r, 7), 2);
    EXPECT_EQ(std::bit_cast<float>(r), float(2311527 / 2147483647.0));
}

TEST_F(Eval, SyntaxErrorInCallIsReportedAndEvaluationGoesOn)
{
    std::int32_t r = 0;
    // The syntax error is counted and printed once, and the call still uses 4, so sqrt gives 2.0;
    // in the debugger (KAV5D = 1) the same text prints nothing and err_count stays at 1.
    ASSERT_EQ(Eval_Expression("sqrt(4 5)", r, 7), 2);
    EXPECT_EQ(std::bit_cast<float>(r), 2.0f);
    EXPECT_EQ(err_count, 1);
    EXPECT_NE(console.find(">>>>  Syntax error\n"), std::string::npos) << console;

    KAV5D = 1;
    console.clear();
    ASSERT_EQ(Eval_Expression("sqrt(4 5)", r, 7), 2);
    EXPECT_TRUE(console.empty());
    EXPECT_EQ(err_count, 1);
}

TEST_F(Eval, MathErrorGivesZeroAndIsReportedOnlyInTheAssembler)
{
    // A math error makes the call's value 0.0; only the assembler prints the two-part message
    // naming the function.
    std::int32_t r = -1;
    ASSERT_EQ(Eval_Expression("sqrt(-1)", r, 7), 2);
    EXPECT_EQ(std::bit_cast<float>(r), 0.0f);
    EXPECT_EQ(err_count, 1);
    EXPECT_NE(console.find("math() input or output has generated an error"), std::string::npos);
    EXPECT_NE(console.find(">>>> Function generating error => sqrt\n>>>>\n"), std::string::npos) << console;

    KAV5D = 1;
    console.clear();
    r = -1;
    ASSERT_EQ(Eval_Expression("log(0)", r, 7), 2);
    EXPECT_EQ(std::bit_cast<float>(r), 0.0f);
    EXPECT_EQ(err_count, 1);
    EXPECT_TRUE(console.empty());
}

TEST_F(Eval, FloatingPointExceptionShownEachTimeInTheDebugger)
{
    KAV5D = 1;
    std::int32_t r = 0;
    // Nine factors of 1e38 overflow; the result saturates to 0x7FFFFFFF and each overflowing
    // evaluation calls the status hook once.
    const char* overflow = "1e38*1e38*1e38*1e38*1e38*1e38*1e38*1e38*1e38";
    EXPECT_EQ(Eval_Expression(overflow, r, 1), 1);
    EXPECT_EQ(r, 0x7FFFFFFF);
    EXPECT_EQ(Eval_Expression(overflow, r, 1), 1);
    EXPECT_EQ(status_lines, 2);
    EXPECT_EQ(Eval_Expression("1+1", r, 1), 1);
    EXPECT_EQ(status_lines, 2);
}

TEST_F(Eval, UnbalancedTextFailsInBothModes)
{
    for (const char* text : {"(1+2", "1+2)", ")1+2(", "'A", "'\\'"}) {
        SCOPED_TRACE(text);
        // The message state is reset for each text and capture is set again after the reset, so
        // err_count counts exactly one error per text.
        reset_asm_message();
        asm_console = capture;
        console.clear();
        std::int32_t r = 99;
        EXPECT_EQ(Eval_Expression(text, r, 1), 0);
        EXPECT_EQ(r, 99);
        EXPECT_EQ(err_count, 1);
        EXPECT_NE(console.find("Unbalanced () parenthesis"), std::string::npos);

        KAV5D = 1;
        console.clear();
        EXPECT_EQ(Eval_Expression(text, r, 7), 0);
        EXPECT_EQ(r, 99);
        EXPECT_TRUE(console.empty());
    }
}

TEST_F(Eval, GroupsAndCallsAreFlattened)
{
    // Twenty-five side-by-side groups give 25. "calls_after_groups" adds pow(2,3) = 8 and br(1,8)
    // = 4 for 37, and "calls_read_directly" gives 8 + 4 + 21 = 33.
    std::string side_by_side = "(1)";
    for (int i = 1; i < 25; ++i)
        side_by_side += "+(1)";
    std::string deep20 = std::string(20, '(') + "1" + std::string(20, ')');
    std::string deep21 = std::string(21, '(') + "1" + std::string(21, ')');
    // The twentieth "(" opens a group that holds another: the search for
    // the innermost group looks no further, and the text is refused.
    std::string window_cut = "(1)";
    for (int i = 1; i < 19; ++i)
        window_cut += "+(1)";
    window_cut += "+((1))";
    std::string calls_after_groups = side_by_side + "+pow(2,3)+br(1,8)";
    // Here the calls come first and are left to the levels once twenty
    // groups are done.
    std::string calls_read_directly = "pow(2,3)+br(1,8)";
    for (int i = 0; i < 21; ++i)
        calls_read_directly += "+(1)";
    const Case cases[] = {
        {side_by_side.c_str(), 7, 1, 25}, {deep20.c_str(), 7, 1, 1}, {deep21.c_str(), 7, 0, 0}, {window_cut.c_str(), 7, 0, 0},
        {calls_after_groups.c_str(), 7, 1, 37}, {calls_read_directly.c_str(), 7, 1, 33}, {"((2+3)*(4-1))", 7, 1, 15}, {"2*(3+4)", 7, 1, 14},
        {"sqrt(sqrt(16))", 7, 2, 2.0}, {"pow(2,(3))", 7, 1, 8}, {"()", 7, 0, 0}, {"(1)(2)", 7, 0, 0},
        {"(')')+1", 7, 1, 42}, {"('(')", 7, 1, 40},
    };
    for (const auto& c : cases)
        check(c);
}

TEST_F(Eval, BoundsEndInAnError)
{
    // long_text is 121 characters and is refused, while "fits", at 119, gives 2.
    const std::string long_text = "1" + std::string(118, ' ') + "+1";
    const std::string fits = "1" + std::string(116, ' ') + "+1";
    const std::string name79 = "N" + std::string(78, 'x');
    const std::string name80 = name79 + "x";
    ASSERT_EQ(common::xref_add(name79.c_str(), 3, 1, 1), common::NO_ERR);
    const std::string digits80(80, '1');
    // exponent79 is 2 + 73 + 4 = 79 characters and is read; one more zero makes 80 and the number
    // is refused.
    const std::string exponent79 = "1." + std::string(73, '0') + "e+10";
    const std::string exponent80 = "1." + std::string(74, '0') + "e+10";
    const std::string name79_plus = name79 + "+1";
    const std::string float_plus_name80 = "1.5+" + name80;
    const std::string mantissa79_exponent = "1." + std::string(76, '0') + "e+1"; // no room for the sign
    const Case cases[] = {
        {long_text.c_str(), 7, 0, 0}, {fits.c_str(), 7, 1, 2}, {name79.c_str(), 7, 1, 3},
        {name80.c_str(), 7, 0, 0}, {name79_plus.c_str(), 7, 1, 4}, {float_plus_name80.c_str(), 7, 0, 0},
        {digits80.c_str(), 7, 0, 0}, {exponent79.c_str(), 7, 2, 1e10}, {exponent80.c_str(), 7, 0, 0},
        {mantissa79_exponent.c_str(), 7, 0, 0},
    };
    for (const auto& c : cases)
        check(c);
    std::int32_t r = 0;
    // A null text fails like an empty one, without touching the result.
    EXPECT_EQ(Eval_Expression(nullptr, r, 7), 0);
}

TEST_F(Eval, FullSymbolTableFailsOnlyWhereATemporaryIsNeeded)
{
    // The loop stops at SYM_MAX, so the table is exactly full before the snapshot is taken.
    for (int i = 0; common::last_ref < common::SYM_MAX; ++i)
        ASSERT_EQ(common::xref_add(("S" + std::to_string(i)).c_str(), 1, 1, 1), common::NO_ERR);
    const auto before = SymbolSnapshot::take();
    // A group needs a temporary row, so "(1)+1" fails with the table full, while "1+1" needs none
    // and succeeds.
    check({"(1)+1", 7, 0, 0});
    check({"1+1", 7, 1, 2});
    EXPECT_TRUE(SymbolSnapshot::take() == before);
}

TEST_F(Eval, DebuggerRegisterNamesAndMemoryRead)
{
    // In the debugger, r0 and ar1 in any case give the values of the symbols R0 and AR1, while
    // "abc" still fails; a `*` read returns the integer type even when the wanted type is 2.
    KAV5D = 1;
    eval_getmem = fake_getmem;
    const Case cases[] = {
        {"r0 + 1", 7, 1, 6}, {"ar1", 7, 1, 0x809C00}, {"Ar1+1", 7, 1, 0x809C01}, {"abc", 7, 0, 0},
        {"*0x809800", 7, 1, double(std::int32_t(0x12345678u ^ 0x809800u))},
        {"*0x809800", 2, 1, double(std::int32_t(0x12345678u ^ 0x809800u))},
        {"*(0x809800+1)", 7, 1, double(std::int32_t(0x12345678u ^ 0x809801u))},
        {"*", 7, 0, 0},
    };
    for (const auto& c : cases)
        check(c);

    // A failing transfer or no getmem at all fails the read, and outside the debugger (KAV5D = 0)
    // `*` fails even with a working getmem.
    eval_getmem = failing_getmem;
    check({"*0x809800", 7, 0, 0});
    eval_getmem = nullptr;
    check({"*0x809800", 7, 0, 0});

    KAV5D = 0;
    eval_getmem = fake_getmem;
    check({"*0x809800", 7, 0, 0});
}

TEST_F(Eval, FindCpuReg)
{
    // Indexes are counted from 1, with 0 for no match: F0 is 1, R0 is 9 and AR7 is 24. Names match
    // in any case, and a prefix ("R"), an extra character ("PC1") or an overlong name gives 0.
    EXPECT_EQ(find_cpu_reg("F0"), 1);
    EXPECT_EQ(find_cpu_reg("r0"), 9);
    EXPECT_EQ(find_cpu_reg("ar7"), 24);
    EXPECT_EQ(find_cpu_reg("iof"), 33);
    EXPECT_EQ(find_cpu_reg("PC"), 37);
    EXPECT_EQ(find_cpu_reg("PC1"), 0);
    EXPECT_EQ(find_cpu_reg("R"), 0);
    EXPECT_EQ(find_cpu_reg(""), 0);
    EXPECT_EQ(find_cpu_reg(std::string(300, 'R').c_str()), 0);
}

TEST_F(Eval, IntegerHelpers)
{
    // dbl_to_long truncates toward zero (-2.9 gives -2), saturates at both ends and at infinity,
    // and turns NaN into the lowest value.
    EXPECT_EQ(dbl_to_long(2147483648.0), 0x7FFFFFFF);
    EXPECT_EQ(dbl_to_long(-2147483648.0), std::int32_t(0x80000000u));
    EXPECT_EQ(dbl_to_long(-2147483649.0), std::int32_t(0x80000000u));
    EXPECT_EQ(dbl_to_long(-2.9), -2);
    EXPECT_EQ(dbl_to_long(INFINITY), 0x7FFFFFFF);
    EXPECT_EQ(dbl_to_long(NAN), std::int32_t(0x80000000u));
    EXPECT_EQ(long_power(3, 4), 81);
    // long_power gives 1 for base 1 with any exponent and for 0 to the power 0, and keeps the sign
    // for an odd power (-3 cubed is -27).
    EXPECT_EQ(long_power(1, -5), 1);
    EXPECT_EQ(long_power(0, 0), 1);
    EXPECT_EQ(long_power(-3, 3), -27);
    EXPECT_EQ(bit_reverse(0x12, 16), 0x14u);
    EXPECT_EQ(bit_reverse(0xFFFFFFFF, 0x80000000u), 0xFFFFFFFFu);
    // The lookup ignores case and gives 0 for an unknown name, including one that only begins with
    // a known name.
    EXPECT_EQ(find_math_func("Float16"), 27);
    EXPECT_EQ(find_math_func("floatx"), 0);
}

// Random expressions over symbols, groups, calls and junk: whatever they
// give, the symbol table afterwards is the one before.
TEST_F(Eval, SymbolTableUnchangedAfterRandomExpressions)
{
    eval_getmem = fake_getmem;
    // The brackets appear twice so that groups come up more often; the pieces also include a `*`
    // read, calls and text that cannot be parsed.
    const char* pieces[] = {"(", ")", "(", ")", "1", "2.5", "ABC", "HALF", "LOOP", "pow", "sqrt(", "pow(", "br(",
                            "rand()", "+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "<", "=", "!", "~", ",",
                            "'A'", "'('", "$", "0x1F", "1e+", "R0", "*", " ", "UNDEF", "1FH", "#", "_$x$_0"};
    // A fixed seed makes the same 4000 texts come up on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    const auto before = SymbolSnapshot::take();
    for (int i = 0; i < 4000; ++i) {
        std::string text;
        const int n = 1 + int(rng() % 30);
        for (int k = 0; k < n; ++k)
            text += pieces[rng() % std::size(pieces)];
        KAV5D = int(rng() % 2);
        std::int32_t r = 0;
        // Each text is tried as assembler or debugger, with wanted 7, 1 or 2. The result is
        // ignored; only the table matters, and the assertion stops at the first text that changes
        // it and prints that text.
        Eval_Expression(text.c_str(), r, (rng() % 2) ? 7 : int(1 + rng() % 2));
        ASSERT_TRUE(SymbolSnapshot::take() == before) << text;
    }
}

} // namespace

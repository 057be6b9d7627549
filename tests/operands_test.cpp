// The operand parser: register names in both instruction sets, the four
// operand classes, every indirect modifier in its 16-bit and 8-bit forms,
// the indirect errors, short-float immediates, size warnings and the
// register codes of the parallel instructions.
#include "asmcore/operands.h"

#include "core_fixture.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace asmcore;
using namespace common;
using core_test::console;

namespace {

class Operands : public core_test::CoreTest {};

struct Parsed {
    int cls;
    std::int32_t value;
};

Parsed parse(const char* text, std::uint32_t mask = 0xFFFF, int wanted = WANT_INT)
{
    char buf[200];
    std::strncpy(buf, text, sizeof buf - 1);
    buf[sizeof buf - 1] = '\0';
    OPFIELD f{};
    int cls = get_operand(buf, f, 3, mask, wanted);
    EXPECT_EQ(f.pos, 3);
    EXPECT_EQ(f.mask, mask);
    return {cls, f.value};
}

TEST_F(Operands, RegisterNamesInAnyCaseAndBothSets)
{
    OPFIELD f{};
    EXPECT_EQ(get_register("r5", f, 16, 0x1F), 6);
    EXPECT_EQ(f.value, 5);
    EXPECT_EQ(f.pos, 16);
    EXPECT_EQ(f.mask, 0x1Fu);
    EXPECT_GT(get_register("fp", f, 0, 7), 0);
    EXPECT_EQ(f.value, 11);
    EXPECT_GT(get_register("Rc", f, 0, 7), 0);
    EXPECT_EQ(f.value, 27);
    EXPECT_GT(get_register("F3", f, 0, 7), 0);
    EXPECT_EQ(f.value, 3);

    // The K6x registers are names only in the K6x set.
    for (const char* k6x : {"R8", "IVTP", "DIE", "F11"})
        EXPECT_EQ(get_register(k6x, f, 0, 7), 0) << k6x;
    K5x_mode = 0;
    EXPECT_GT(get_register("R8", f, 0, 7), 0);
    EXPECT_EQ(f.value, 28);
    EXPECT_GT(get_register("ivtp", f, 0, 7), 0);
    EXPECT_EQ(f.value, 32);
    EXPECT_GT(get_register("DIE", f, 0, 7), 0);
    EXPECT_EQ(f.value, 22);

    // The end row is no register, and a failed look-up still sets the field.
    OPFIELD g{};
    EXPECT_EQ(get_register("ERR", g, 9, 0xFF), 0);
    EXPECT_EQ(g.pos, 9);
    EXPECT_EQ(g.mask, 0xFFu);
    EXPECT_EQ(get_register("R", g, 0, 7), 0);
}

TEST_F(Operands, RegisterClassesAndModeBits)
{
    EXPECT_EQ(is_xreg(7, 1), 1);
    EXPECT_EQ(is_xreg(8, 1), 0);
    EXPECT_EQ(is_xreg(-3, 1), 1);
    EXPECT_EQ(is_xreg(27, 0), 0);
    EXPECT_EQ(is_xreg(28, 0), 1);
    EXPECT_EQ(mode_bits(SRC_REG), 0);
    EXPECT_EQ(mode_bits(SRC_DIR), 1);
    EXPECT_EQ(mode_bits(SRC_IND), 2);
    EXPECT_EQ(mode_bits(SRC_IMM), 3);
    EXPECT_EQ(mode_bits(BAD_ARG), BAD_ARG);
}

TEST_F(Operands, FourClasses)
{
    Parsed p = parse("R5");
    EXPECT_EQ(p.cls, SRC_REG);
    EXPECT_EQ(p.value, 5);
    p = parse("@809800h");
    EXPECT_EQ(p.cls, SRC_DIR);
    EXPECT_EQ(p.value, 0x809800);
    p = parse("*AR3");
    EXPECT_EQ(p.cls, SRC_IND);
    EXPECT_EQ(p.value, 0xC300);
    p = parse("2+3");
    EXPECT_EQ(p.cls, SRC_IMM);
    EXPECT_EQ(p.value, 5);

    // Undefined names, as an address or as a value, are no operand.
    EXPECT_EQ(parse("@NOWHERE").cls, BAD_ARG);
    EXPECT_EQ(parse("NOWHERE").cls, BAD_ARG);

    // R8 in the K5x set is an expression: a symbol of that name, if any.
    EXPECT_EQ(parse("R8").cls, BAD_ARG);
    ASSERT_EQ(xref_add("R8", 77, 1, 1), NO_ERR);
    p = parse("R8");
    EXPECT_EQ(p.cls, SRC_IMM);
    EXPECT_EQ(p.value, 77);
    K5x_mode = 0;
    p = parse("R8");
    EXPECT_EQ(p.cls, SRC_REG);
    EXPECT_EQ(p.value, 28);
}

TEST_F(Operands, ShortFloatImmediates)
{
    struct Case {
        const char* text;
        std::int32_t sfloat;
    } cases[] = {
        {"1.0", 0x0000}, {"-1.0", 0xF800}, {"0.5", 0xF000}, {"0", 0x8000},
        {"2.5", 0x1200}, {"256.0", 0x77FF}, {"1.0e-3", 0x8000},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.text, 0xFFFF, WANT_FLOAT);
        EXPECT_EQ(p.cls, SRC_IMM) << c.text;
        EXPECT_EQ(p.value, c.sfloat) << c.text;
    }
    // Only the 16-bit field takes a short float; other widths keep the bits.
    Parsed p = parse("1.0", 0xFFFFFFFF, WANT_FLOAT);
    EXPECT_EQ(p.value, 0x3F800000);
}

TEST_F(Operands, SizeWarnings)
{
    std::strcpy(par_line, " || LDI R0,R1");
    Parsed p = parse("300", 0xFF);
    EXPECT_EQ(p.cls, SRC_IMM);
    EXPECT_EQ(p.value, 300);
    EXPECT_EQ(warn_count, 1);
    EXPECT_EQ(par_line[0], '\0');
    EXPECT_NE(console.find(">>>>  WARNING - Operand is not 8 bit immediate\n"), std::string::npos) << console;

    // All ones above the field is a negative number that fits.
    for (const char* fits : {"-1", "255", "-128"})
        parse(fits, 0xFF);
    EXPECT_EQ(warn_count, 1);

    parse("65536", 0xFFFF);
    EXPECT_NE(console.find("WARNING - Operand is not 16 bit immediate"), std::string::npos);
    parse("1000000h", 0xFFFFFF);
    EXPECT_NE(console.find("WARNING - Operand is not 24 bit immediate"), std::string::npos);
    EXPECT_EQ(warn_count, 3);
    // Other widths, and addresses, are never warned about.
    parse("1000", 0x1F);
    parse("@1000000h", 0xFFFF);
    EXPECT_EQ(warn_count, 3);

    // The debugger hears nothing.
    KAV5D = 1;
    console.clear();
    parse("70000", 0xFFFF);
    EXPECT_EQ(console, "");
}

// Every modifier, in the 16-bit form (mask FFFF) and in the 8-bit form.
TEST_F(Operands, IndirectModifiers)
{
    struct Case {
        const char* text;
        std::int32_t wide;   // code * 2048 + n * 256 + displacement
        std::int32_t narrow; // code * 8 + n, or -1 when the 8-bit form refuses it
    } cases[] = {
        {"*+AR3(5)", 0x0305, -1},       {"*-AR3(5)", 0x0B05, -1},
        {"*++AR3(5)", 0x1305, -1},      {"*--AR3(5)", 0x1B05, -1},
        {"*AR3++(5)", 0x2305, -1},      {"*AR3--(5)", 0x2B05, -1},
        {"*AR3++(5)%", 0x3305, -1},     {"*AR3--(5)%", 0x3B05, -1},
        {"*+AR3(1)", 0x0301, 0x03},     {"*-AR3(1)", 0x0B01, 0x0B},
        {"*++AR3(1)", 0x1301, 0x13},    {"*--AR3(1)", 0x1B01, 0x1B},
        {"*AR3++(1)", 0x2301, 0x23},    {"*AR3--(1)", 0x2B01, 0x2B},
        {"*AR3++(1)%", 0x3301, 0x33},   {"*AR3--(1)%", 0x3B01, 0x3B},
        {"*+AR3(IR0)", 0x4300, 0x43},   {"*-AR3(IR0)", 0x4B00, 0x4B},
        {"*++AR3(IR0)", 0x5300, 0x53},  {"*--AR3(IR0)", 0x5B00, 0x5B},
        {"*AR3++(IR0)", 0x6300, 0x63},  {"*AR3--(IR0)", 0x6B00, 0x6B},
        {"*AR3++(IR0)%", 0x7300, 0x73}, {"*AR3--(IR0)%", 0x7B00, 0x7B},
        {"*+AR3(IR1)", 0x8300, 0x83},   {"*-AR3(IR1)", 0x8B00, 0x8B},
        {"*++AR3(IR1)", 0x9300, 0x93},  {"*--AR3(IR1)", 0x9B00, 0x9B},
        {"*AR3++(IR1)", 0xA300, 0xA3},  {"*AR3--(IR1)", 0xAB00, 0xAB},
        {"*AR3++(IR1)%", 0xB300, 0xB3}, {"*AR3--(IR1)%", 0xBB00, 0xBB},
        {"*AR3", 0xC300, 0xC3},         {"*AR3++(IR0)B", 0xCB00, 0xCB},
        // Short forms: a sign without parenthesis means a displacement of 1.
        {"*+AR3", 0x0301, 0x03},        {"*AR2++", 0x2201, 0x22},
        {"*--AR0", 0x1801, 0x18},       {"*AR7--%", 0x3F01, 0x3F},
        {"*AR3(IR0)", 0x4300, 0x43},    {"*AR3(IR1)", 0x8300, 0x83},
        // A zero displacement; the 8-bit form writes it as plain *ARn.
        {"*AR3(0)", 0x0300, 0xC3},      {"*+AR1(0)", 0x0100, 0xC1},
        {"*+AR1(255)", 0x01FF, -1},     {"*ar3++(ir0)b", 0xCB00, 0xCB},
        {"*+AR1(2*3)", 0x0106, -1},     {"*+AR0((1+2))", 0x0003, -1},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.text, 0xFFFF);
        EXPECT_EQ(p.cls, SRC_IND) << c.text;
        EXPECT_EQ(p.value, c.wide) << c.text;
        p = parse(c.text, 0xFF);
        if (c.narrow < 0) {
            EXPECT_EQ(p.cls, DISP_ERR) << c.text;
        } else {
            EXPECT_EQ(p.cls, SRC_IND) << c.text;
            EXPECT_EQ(p.value, c.narrow) << c.text;
        }
    }
}

// The 8-bit field stores no displacement: codes 0-7 mean a displacement of
// 1, and a displacement of 0 with any of them is plain ARn (code 24).
TEST_F(Operands, EightBitFieldZeroDisplacementIsPlainRegister)
{
    const char* forms[8] = {"*+AR2(%d)",  "*-AR2(%d)",  "*++AR2(%d)",  "*--AR2(%d)",
                            "*AR2++(%d)", "*AR2--(%d)", "*AR2++(%d)%%", "*AR2--(%d)%%"};
    for (int code = 0; code < 8; ++code) {
        for (int disp : {0, 1}) {
            char text[32];
            std::snprintf(text, sizeof text, forms[code], disp);
            Parsed p = parse(text, 0xFF);
            EXPECT_EQ(p.cls, SRC_IND) << text;
            EXPECT_EQ(p.value, (disp == 0 ? 24 : code) * 8 + 2) << text;
            p = parse(text, 0xFFFF);
            EXPECT_EQ(p.value, code * 2048 + 2 * 256 + disp) << text;
        }
    }
}

TEST_F(Operands, DisplacementKeepsTheCaseOfSymbols)
{
    ASSERT_EQ(xref_add("Step", 7, 1, 1), NO_ERR);
    EXPECT_EQ(parse("*+ar1(Step)").value, 0x0107);
    EXPECT_EQ(parse("*+AR1(STEP)").cls, DISP_ERR);
}

// The auxiliary register is the one written before the displacement; a
// symbol in the displacement whose name holds "AR0".."AR7" is no register.
TEST_F(Operands, DisplacementSymbolsMayHoldRegisterNames)
{
    ASSERT_EQ(xref_add("VAR0", 7, 1, 1), NO_ERR);
    ASSERT_EQ(xref_add("PAR2", 1, 1, 1), NO_ERR);
    EXPECT_EQ(parse("*+AR5(VAR0)").value, 0x0507);
    EXPECT_EQ(parse("*AR3++(PAR2)").value, 0x2301);
    EXPECT_EQ(parse("*-AR1(VAR0)", 0xFF).cls, DISP_ERR);
    EXPECT_EQ(parse("*(AR1)").cls, IND_ERR);
}

TEST_F(Operands, IndirectErrors)
{
    std::string long_text = "*+AR1(" + std::string(60, '1') + ")";
    struct Case {
        const char* text;
        int error;
    } cases[] = {
        {"*+AR1(256)", DISP_ERR},   {"*+AR1(-1)", DISP_ERR},    {"*++AR0(1)%", CIR_ERR},
        {"*+AR0(1)%", CIR_ERR},     {"*--AR0%", IND_ERR},       {"*AR0+", DISP_ERR},
        {"*AR0-", DISP_ERR},        {"*AR0(5)", BAD_MOD},       {"*AR0++(IR1)B", IRX_ERR},
        {"*AR0(IR0)B", INC_ERR},    {"*AR0+-", IND_ERR},        {"*-+AR0", IND_ERR},
        {"*AR0+++", IND_ERR},       {"*AR0---", IND_ERR},       {"*AR8", IND_ERR},
        {"*R3", IND_ERR},           {"*XAR1", IND_ERR},         {"*AR1X", IND_ERR},
        {"*AR1+(1)", IND_ERR},      {"*AR1-(1)", IND_ERR},      {"*+AR1(1", DISP_ERR},
        {"*AR1++)", DISP_ERR}, {"*AR1)", IND_ERR},        {"*+AR1(NOWHERE)", DISP_ERR}, {"*+AR1()", DISP_ERR},
        {long_text.c_str(), NO_REF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.text).cls, c.error) << c.text;

    // Only the two widths of indirect field exist.
    char text[] = "*AR1";
    OPFIELD f{};
    EXPECT_EQ(indirect_mode(text, f, 0xFFF), BAD_ARG);
    EXPECT_EQ(indirect_mode(text, f, 0xFF), NO_ERR);
}

// A "%" right after ARn ends the operand after its fourth character, in the
// caller's text too.
TEST_F(Operands, PercentRightAfterTheRegisterCutsTheOperand)
{
    char text[] = "*AR2%junk";
    OPFIELD f{};
    EXPECT_EQ(get_operand(text, f, 0, 0xFFFF, WANT_INT), SRC_IND);
    EXPECT_EQ(f.value, 0xC200);
    EXPECT_STREQ(text, "*AR2");
}

// With register codes allowed, a register written in an 8-bit field of a
// parallel store becomes a code (E0 + number) while the line holds at most
// one indirect operand and does not begin with one.
TEST_F(Operands, RegisterCodesOfTheParallelInstructions)
{
    ext_codes = 1;
    cur_opcode = 0xC0000000; // STF || STF
    std::strcpy(ARGS[0], "R0");
    std::strcpy(ARGS[1], "R1");
    std::strcpy(ARGS[3], "R2");
    std::strcpy(ARGS[4], "*AR1");
    Parsed p = parse("AR1", 0xFF); // pos 3: not an 8-bit field
    EXPECT_EQ(p.cls, SRC_REG);
    OPFIELD f{};
    char reg[] = "AR1";
    EXPECT_EQ(get_operand(reg, f, 0, 0xFF, WANT_INT), SRC_IND);
    EXPECT_EQ(f.value, 0xE9);
    EXPECT_EQ(get_operand(reg, f, 8, 0xFF, WANT_INT), SRC_IND);
    EXPECT_EQ(f.value, 0xE9);

    std::strcpy(ARGS[1], "*AR0"); // two indirect operands
    EXPECT_EQ(get_operand(reg, f, 0, 0xFF, WANT_INT), SRC_REG);
    std::strcpy(ARGS[1], "R1");
    std::strcpy(ARGS[0], "*AR0"); // the line begins with one
    EXPECT_EQ(get_operand(reg, f, 0, 0xFF, WANT_INT), SRC_REG);

    // The multiply rows get the plain number, marked indirect for the
    // encoder to sort out.
    cur_opcode = 0x80000000;
    EXPECT_EQ(get_operand(reg, f, 0, 0xFF, WANT_INT), SRC_IND);
    EXPECT_EQ(f.value, 9);

    // Without register codes a register is a register.
    ext_codes = 0;
    EXPECT_EQ(get_operand(reg, f, 0, 0xFF, WANT_INT), SRC_REG);
}

} // namespace

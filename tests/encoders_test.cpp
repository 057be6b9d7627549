// The class encoders: source lines and the exact words they give for every
// class, addressing mode, modifier and parallel arrangement; wrong operands
// and the exact message text of each error; the reports that do not stop
// the encoding; and the round trip through the disassembler for every row
// of the opcode table.
#include "asmcore/encoders.h"

#include "core_fixture.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "COMMON/dspfloat.h"
#include "COMMON/strhelp.h"
#include "asmcore/disasm.h"
#include "asmcore/operands.h"
#include "asmcore/registers.h"

using namespace asmcore;
using namespace common;
using core_test::console;

namespace {

struct Encoded {
    int code;
    std::uint32_t word;
};

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Joins ARGS into the operand text the way the line assembler hands it on:
// label and mnemonic fields blank, the operands after them.
std::string joined_operands()
{
    std::strcpy(ARGS[0], " ");
    std::strcpy(ARGS[1], " ");
    static char buf[JOIN_SIZE];
    join_fields(buf, sizeof buf);
    return buf;
}

// Assembles one instruction as the line assembler does in pass 2: the text
// is cut with the tokenizer (a parallel pair is split at "||" into the line
// and its look-ahead line), the row is found by the upper-cased mnemonic and
// its encoder fills a record with cleared field masks.
Encoded assemble(const std::string& text)
{
    std::size_t bar = text.find("||");
    std::string line = text.substr(0, bar);
    if (split_line(line.c_str()) < 1)
        return {NO_CODE, 0};
    std::string mnemonic = upper(ARGS[1]);
    std::string operands = joined_operands();
    if (bar != std::string::npos) {
        std::string look = " " + text.substr(bar);
        split_line(look.c_str());
        if (!strexact(ARGS[1], "||"))
            return {PAR_ERR, 0};
        mnemonic += " || " + upper(ARGS[2]);
        for (int i = 2; i < ARGS_COUNT - 1; ++i)
            std::strcpy(ARGS[i], ARGS[i + 1]);
        ARGS[ARGS_COUNT - 1][0] = '\0';
        operands += " ||" + joined_operands();
    }
    int row = 0;
    while (opcode_table[row].id != ID_WORD && !strexact(opcode_table[row].mnem, mnemonic.c_str()))
        ++row;
    if (opcode_table[row].id == ID_WORD)
        return {BAD_OPCD, 0};
    INSTR ins{};
    cur_opcode = opcode_table[row].opcode;
    int code = opcode_table[row].encode(row, ins, operands.c_str());
    return {code, pack_opcode(ins)};
}

std::string hex(std::uint32_t w)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08" PRIX32, w);
    return buf;
}

class Encoders : public core_test::CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        SEG[current_seg].offs = 0x100;
    }
};

struct Good {
    const char* text;
    std::uint32_t word;
};

void expect_words(const std::vector<Good>& cases)
{
    for (const Good& c : cases) {
        Encoded e = assemble(c.text);
        int want = std::strstr(c.text, "||") ? PAR_NO_ERR : NO_ERR;
        EXPECT_EQ(e.code, want) << c.text << ": " << (Error_Strg(e.code) ? Error_Strg(e.code) : "");
        EXPECT_EQ(hex(e.word), hex(c.word)) << c.text;
    }
}

struct Bad {
    const char* text;
    const char* message;
};

void expect_messages(const std::vector<Bad>& cases)
{
    for (const Bad& c : cases) {
        Encoded e = assemble(c.text);
        const char* text = Error_Strg(e.code);
        EXPECT_STREQ(text ? text : "(none)", c.message) << c.text;
    }
}

const char* const BAD = "Invalid, undefined or missing operand";

TEST_F(Encoders, FloatingPointTwoOperand)
{
    expect_words({
        {" ABSF R1", 0x00010001},
        {" ABSF R1,R1", 0x00010001},
        {" ADDF *AR0++(1),R2", 0x01C22001},
        {" LDF @1234h,R0", 0x07201234},
        {" LDF 1.0,R3", 0x07630000},
        {" LDF -1.0,R3", 0x0763F800},
        {" LDF 0,R0", 0x07608000},
        {" ldf 2.5 , r1", 0x07611200},
        {" FLOAT AR0,R1", 0x05810008},
        {" FIX R0,AR1", 0x05090000},
        {" PUSHF R3", 0x0FA30000},
        {" POPF R7", 0x0EA70000},
        {" NORM R2", 0x0D020002},
        {" LDFNZ R1,R2", 0x43020001},
        {" LDFU *AR1,R0", 0x4040C100},
        // FLOAT converts an integer: its immediate is a signed 16-bit integer.
        {" FLOAT 10,R3", 0x05E3000A},
        {" FLOAT -1,R3", 0x05E3FFFF},
        {" FLOAT -32768,R3", 0x05E38000},
        {" FLOAT 32767,R0", 0x05E07FFF},
        // LDM takes the sign and fraction of a short float, whatever its
        // exponent field holds.
        {" LDM 100.0,R0", 0x09606480},
        {" LDM 3.5,R0", 0x09601600},
        {" LDM 0.5,R7", 0x0967F000},
        {" LDM 0,R0", 0x09608000},
    });
}

// Outside -32768..32767 FLOAT's immediate gives the integer immediates'
// size warning and keeps its low 16 bits.
TEST_F(Encoders, FloatImmediateOutsideSixteenSignedBitsIsReported)
{
    for (const char* line : {" FLOAT 32768,R3", " FLOAT -32769,R3", " FLOAT 65536,R3"}) {
        console.clear();
        const int warnings = warn_count;
        Encoded e = assemble(line);
        EXPECT_EQ(e.code, NO_ERR) << line;
        EXPECT_NE(console.find("WARNING - Operand is not 16 bit immediate"), std::string::npos) << line;
        EXPECT_EQ(warn_count, warnings + 1) << line;
    }
    EXPECT_EQ(hex(assemble(" FLOAT 32768,R3").word), "05E38000");
}

TEST_F(Encoders, IntegerTwoOperand)
{
    expect_words({
        {" LDI 5,R0", 0x08600005},
        {" LDI -1,R0", 0x0860FFFF},
        {" LDI R1,AR0", 0x08080001},
        {" LDI @0FFFFh,R2", 0x0822FFFF},
        {" LDI *-AR1(255),R3", 0x084309FF},
        {" ABSI R3", 0x00830003},
        {" NOT R2", 0x0D820002},
        {" CMPI 5,R1", 0x04E10005},
        {" AND 0FFFFh,R0", 0x02E0FFFF},
        {" LDIZ 1,R0", 0x52E00001},
        {" STI R0,@09800H", 0x15209800},
        {" STI R1,*AR2", 0x1541C200},
        {" STII AR0,*+AR1(3)", 0x15C80103},
        {" STF R2,@1", 0x14220001},
        {" STFI R0,*AR7", 0x14C0C700},
        {" NOP", 0x0C800000},
        {" NOP *AR1", 0x0CC0C100},
        {" IACK *AR0", 0x1B40C000},
        {" IACK @808000h", 0x1B208000},
        {" POP R3", 0x0E230000},
        {" PUSH AR1", 0x0F290000},
        {" ROL R1", 0x11E10001},
        {" RORC R7", 0x1367FFFF},
        {" RPTS", 0x139B001B},
        {" RPTS 10", 0x13FB000A},
        {" RPTS @5", 0x13BB0005},
        {" RPTS *AR0", 0x13DBC000},
        {" LDP 809800h", 0x50700080},
        {" LDP @809800h,DP", 0x50700080},
        {" LDP 809800h,dp", 0x50700080},
    });
}

// Two-operand instructions written with three operands are assembled in
// their three-operand form; CMPI with an indirect second operand too.
TEST_F(Encoders, RewrittenAsThreeOperand)
{
    expect_words({
        {" ADDF R0,R1,R2", 0x20820100},
        {" MPYF *AR0,R1,R2", 0x24C201C0},
        {" ADDI R0,R1,R2", 0x21020100},
        {" SUBI *AR1,*AR2,R0", 0x2760C2C1},
        {" CMPI R0,*AR0", 0x23A0C000},
        {" TSTB R1,R2", 0x1A020001},
    });
    EXPECT_EQ(assemble(" CMPF R0,R1,R2").code, BAD_ARG);  // CMPF3 takes two
    EXPECT_EQ(assemble(" CMPI R0,*AR0,R1").code, BAD_ARG);
}

TEST_F(Encoders, ThreeOperand)
{
    expect_words({
        {" ADDI3 R1,R2,R3", 0x21030201},
        {" ADDI3 R1,*+AR0(1),R5", 0x21250001},
        {" ADDI3 *AR0++(IR0)B,R1,R5", 0x214501C8},
        {" ADDI3 *AR0,*AR1--(IR1)%,R5", 0x2165B9C0},
        {" ADDI3 AR0,R1,R2", 0x21020108},
        {" CMPI3 R1,R2", 0x23800201},
        {" TSTB3 *AR2,R0", 0x27C000C2},
        {" ADDF3 R0,R1,R7", 0x20870100},
        {" CMPF3 *+AR1,*-AR2", 0x23600A01},
        {" SUBF3 R7,*AR7,R0", 0x26A0C707},
    });
}

// A displacement of 0 in an 8-bit indirect field is plain ARn whatever the
// modifier, in either source of a three-operand instruction and in both
// halves of a parallel pair; a displacement of 1 keeps the modifier.
TEST_F(Encoders, EightBitZeroDisplacementInEveryPosition)
{
    const char* modifiers[8] = {"*+AR1(%d)",  "*-AR1(%d)",  "*++AR1(%d)",  "*--AR1(%d)",
                                "*AR1++(%d)", "*AR1--(%d)", "*AR1++(%d)%%", "*AR1--(%d)%%"};
    for (int code = 0; code < 8; ++code) {
        for (int disp : {0, 1}) {
            char op[32];
            std::snprintf(op, sizeof op, modifiers[code], disp);
            std::uint32_t field = static_cast<std::uint32_t>((disp == 0 ? 24 : code) * 8 + 1);
            std::string o = op;
            // ADDI3 indirect,register: T 2, the field in bits 7-0.
            expect_words({{(" ADDI3 " + o + ",R2,R3").c_str(), 0x21430200u | field}});
            // ADDI3 register,indirect: T 1, the field in bits 15-8.
            expect_words({{(" ADDI3 R2," + o + ",R3").c_str(), 0x21230002u | (field << 8)}});
            // Parallel store: the load's source in bits 7-0, the store's in 15-8.
            expect_words({{(" LDI " + o + ",R0 || STI R2,*AR0").c_str(), 0xDA02C000u | field}});
            expect_words({{(" LDI *AR0,R0 || STI R2," + o).c_str(), 0xDA0200C0u | (field << 8)}});
            // Parallel multiply: both multiply sources indirect (bits 7-0, 15-8).
            expect_words({{(" MPYI3 " + o + ",*AR0,R0 || ADDI3 R2,R3,R2").c_str(), 0x881AC000u | field}});
            expect_words({{(" MPYI3 *AR0," + o + ",R0 || ADDI3 R2,R3,R2").c_str(), 0x881A00C0u | (field << 8)}});
        }
    }
}

// The parallel multiply arrangements: every pair of indirect sources.
TEST_F(Encoders, ParallelMultiplyArrangements)
{
    expect_words({
        {" MPYF3 *AR0,*AR1,R0 || ADDF3 R2,R3,R2", 0x801AC1C0},
        {" MPYF *AR0,*AR1,R0 || ADDF R2,R3,R2", 0x801AC1C0},
        {" MPYF3 R0,R1,R0 || ADDF3 *AR0,*AR1,R2", 0x8208C1C0},
        {" MPYF3 *AR0,R1,R1 || SUBF3 R2,*AR1,R3", 0x85CAC0C1},
        {" MPYI3 R1,*AR0,R0 || ADDI3 R2,*AR1,R2", 0x890AC0C1},
        {" MPYI3 *AR0,R1,R0 || SUBI3 *AR1,R2,R2", 0x8F0AC0C1},
        {" MPYI3 R1,*AR0,R0 || SUBI3 *AR1,R2,R2", 0x8F0AC0C1},
        {" MPYF3 *++AR2(1),*AR3--(IR0),R1 || ADDF3 R4,R5,R3", 0x80EC6B12},
    });
}

// The parallel store layouts of every group of rows.
TEST_F(Encoders, ParallelStoreLayouts)
{
    expect_words({
        {" STF R1,*+AR0(1) || STF R2,*+AR1(1)", 0xC0420100},
        {" STI R0,*AR0 || STI R7,*AR7", 0xC207C7C0},
        {" LDF *+AR0(1),R1 || LDF *+AR1(1),R2", 0xC4500100},
        {" LDI *AR0,R0 || LDI *AR1,R7", 0xC638C1C0},
        {" ABSF *+AR0(1),R1 || STF R2,*+AR1(1)", 0xC8420100},
        {" NOT *AR0,R1 || STI R2,*AR1", 0xE642C1C0},
        {" ADDF3 R3,*+AR0(1),R1 || STF R2,*+AR1(1)", 0xCC5A0100},
        {" ADDF3 *+AR0(1),R3,R1 || STF R2,*+AR1(1)", 0xCC5A0100},
        {" ADDF *+AR0(1),R3,R1 || STF R2,*+AR1(1)", 0xCC5A0100},
        {" SUBF3 R3,*+AR0(1),R1 || STF R2,*+AR1(1)", 0xEA5A0100},
        {" LSH3 R3,*AR0,R1 || STI R2,*AR1", 0xDC5AC1C0},
    });
}

TEST_F(Encoders, BranchesAndDisplacements)
{
    // The location counter is 100h.
    expect_words({
        {" B 103h", 0x6A000002},
        {" BUD 103h", 0x6A200000},
        {" B 100h", 0x6A00FFFF},
        {" BNZD 0FEh", 0x6A26FFFB},
        {" BZ $+2", 0x6A050001},
        {" B R5", 0x68000005},
        {" BU AR0", 0x68000008},
        {" CALLNZ R0", 0x70060000},
        {" CALLU 200h", 0x720000FF},
        {" DB AR1,106h", 0x6E400005},
        {" DBNZD AR2,R3", 0x6CA60003},
        {" DBD AR7,105h", 0x6FE00002},
        {" RETSU", 0x78800000},
        {" RETS", 0x78800000},
        {" RETINZ", 0x78060000},
        {" BR 809800h", 0x60809800},
        {" BRD 1", 0x61000001},
        {" CALL 0", 0x62000000},
        {" RPTB 809810h", 0x64809810},
        {" TRAPU 5", 0x74000025},
        {" TRAPLO 5", 0x74010025},
        {" TRAP 31", 0x7400003F},
        {" IDLE", 0x06000000},
        {" IDLE2", 0x06000001},
        {" SIGI", 0x16000000},
        {" SWI", 0x66000000},
        {" LOPOWER", 0x10800001},
        {" MAXSPEED", 0x10800000},
    });
}

TEST_F(Encoders, K6xOnlyInstructions)
{
    K5x_mode = 0;
    expect_words({
        {" STIK 5,*AR1", 0x1565C100},
        {" STIK -1,@100h", 0x151F0100},
        {" STIK 15,*AR1", 0x156FC100},
        {" STIK -16,*AR1", 0x1570C100},
        {" LDA *AR0,SP", 0x1ED4C000},
        {" LDA 1,AR0", 0x1EE80001},
        {" FRIEEE *AR0,R0", 0x1C40C000},
        {" TOIEEE R0,R1", 0x1B810000},
        {" TRAP6XU 511", 0x740001FF},
        {" LDI R0,R8", 0x081C0000},
    });
    // The stored immediate is a signed 5-bit number: a value that does not
    // fit is refused rather than cut into another.
    expect_messages({
        {" STIK 16,*AR1", BAD},
        {" STIK -17,@100h", BAD},
    });
    K5x_mode = 1;
    expect_messages({
        {" STIK 5,*AR1", "Invalid operation - STIK (store immediate)"},
        {" LDA 1,AR0", BAD},
        {" FRIEEE *AR0,R0", BAD},
    });
}

TEST_F(Encoders, LdpInTheSelfTestForm)
{
    LDP_as_LDI = 1;
    expect_words({{" LDP 809800h", 0x08700080}, {" LDP @809800h,DP", 0x08700080}});
}

TEST_F(Encoders, OperandCountsAndKinds)
{
    expect_messages({
        {" ADDI R0", "No operand found"},
        {" ADDI", "No operand found"},
        {" ABSI", "No operand found"},
        {" ABSF", "No operand found"},
        {" LDF R0", "Operand(s) are missing"},
        {" ABSI R0,R1,R2", "Too many operands"},
        {" ADDI R0,R1,R2,R3", "Too many operands"},
        {" LDF R0,R1,R2", "Too many operands"},
        {" PUSHF R0,R1", "Too many operands"},
        {" LDI 1,R0,R1", BAD},
        {" LDI 1", BAD},
        {" PUSHF 5", BAD},
        {" PUSHF AR0", "Improper use of Integer Register field"},
        {" ADDF AR0,R1", "Improper use of Integer Register field"},
        {" ADDF R0,AR1", "Improper use of Integer Register field"},
        {" ADDF R0,5", BAD},
        {" ADDF *AR0(5),R0", BAD},  // the float encoder turns every operand error into BAD_ARG
        {" LDI *AR0(5),R0", "Bad modifier"},
        {" LDI *+AR0(256),R0", "Illegal displacement"},
        {" LDI *AR0++(IR1)B,R0", "Illegal indirect IRX value"},
        {" LDI *AR0(IR0)B,R0", "Illegal indirect increment value"},
        {" LDI *++AR0(1)%,R0", "Illegal indirect circular addressing"},
        {" LDI *AR9,R0", "Illegal indirect operation"},
        {" LDI UNDEFINED,R0", BAD},
        {" LDI 5,UNDEFINED", BAD},
        {" STI R0,R1", "Invalid operation - Use LDI"},
        {" STI R0,5", "Invalid operation - STIK (store immediate)"},
        {" STF AR0,@0", "Improper use of Integer Register field"},
        {" STF R0,R1", "Invalid operation - Use LDI"},
        {" STI 5,@0", BAD},
        {" STI R0", BAD},
        {" STI R0,*AR0(5)", "Bad modifier"},
        {" LDP 0,AR0", BAD},
        {" LDP R0", BAD},
        {" LDP *AR0", BAD},
        {" LDP", BAD},
        {" NOP R0", "... is not allowed or invalid for this operation"},
        {" NOP 5", "... is not allowed or invalid for this operation"},
        {" NOP @5", "... is not allowed or invalid for this operation"},
        {" NOP *AR0,*AR1", "Too many operands"},
        {" NOP *AR0(5)", "Bad modifier"},
        {" IACK R0", BAD},
        {" IACK 5", BAD},
        {" IACK", BAD},
        {" POP 5", BAD},
        {" ROL", BAD},
        {" RPTS 1,2", BAD},
        {" ADDI3 R0,R1", BAD},
        {" CMPI3 R0,R1,R2", BAD},
        {" ADDI3 5,R1,R2", BAD},
        {" ADDI3 R0,@1,R2", BAD},
        {" ADDI3 R0,R1,5", BAD},
        {" ADDI3 *+AR1(2),R0,R1", "Illegal displacement"},
        {" ADDI3 R0,*AR0(5),R1", "Bad modifier"},
        {" ADDF3 AR0,R1,R2", "Improper use of Integer Register field"},
        {" ADDF3 R0,R1,AR2", "Improper use of Integer Register field"},
        {" CMPF3 R0,AR1", "Improper use of Integer Register field"},
    });
}

TEST_F(Encoders, K6xOperandRules)
{
    K5x_mode = 0;
    expect_messages({
        {" STIK R0,*AR1", BAD},
        {" STIK 1,R0", BAD},
        {" STIK 1,5", BAD},
        {" STIK UNDEFINED,*AR0", BAD},
        {" STIK 1,*AR0(5)", "Bad modifier"},
        {" LDA *AR0,R0", BAD},
        {" LDA *AR0,BK", BAD},  // the disassembler reads no LDA into BK
        {" LDA *AR0,ST", BAD},
        {" FRIEEE R0,R1", BAD},
        {" FRIEEE 1,R1", BAD},
        {" FRIEEE *AR0,AR0", BAD},
        {" TRAP6XU 512", BAD},
        {" BU R8", BAD},  // the K6x set's extra registers are no branch targets
        {" CALLU R11", BAD},
        // The interlocked loads read memory only, as the disassembler reads them.
        {" LDII 1,R0", BAD},
        {" LDII R1,R0", BAD},
        {" LDFI 1.0,R0", BAD},
        {" LDFI R1,R0", BAD},
    });
    expect_words({{" BU RC", 0x6800001B}, {" LDA *AR0,SP", 0x1ED4C000}, {" LDM 1.0,R0", 0x09600000},
                  {" LDM 1.5,R0", 0x09600400}});
}

// Every register name in every kind of register field of the K6x set: what
// assembles disassembles as an instruction that names the same register
// (R8-R11 only as the destination of the integer two-operand form; IVTP and
// TVTP in no field, rather than cut to R0 and R1).
TEST_F(Encoders, K6xRegistersOnlyWhereTheDisassemblerReadsThem)
{
    K5x_mode = 0;
    const char* const templates[] = {
        " ADDI %s,R0",     " LDI R0,%s",         " LDIU %s,R1",     " ADDI3 %s,R1,R2",
        " ADDI3 R1,%s,R2", " ADDI3 R0,R1,%s",    " CMPI3 %s,R0",    " ADDF3 %s,R1,R2",
        " FLOAT %s,R0",    " FIX R0,%s",         " RPTS %s",        " PUSH %s",
        " POP %s",         " ROL %s",            " STI %s,*AR0",    " STF %s,*AR0",
        " LDA *AR0,%s",    " BU %s",             " CALLNZ %s",      " DB AR0,%s",
        " ADDI3 R1,%s,R0 || STI R3,*AR1",        " MPYF3 *AR0,%s,R0 || ADDF3 R2,R3,R2",
        " LDI *AR0,%s || LDI *AR1,R1",           " STF R0,%s || STF R2,*AR1",
    };
    for (int codes : {0, 1}) {
        ext_codes = codes;
        for (const REG_NAME& reg : reg_table) {
            if (std::strcmp(reg.name, "ERR") == 0)
                break;
            const unsigned number = static_cast<unsigned>(reg.num < 0 ? -reg.num : reg.num);
            for (const char* form : templates) {
                char line[64];
                std::snprintf(line, sizeof line, form, reg.name);
                const Encoded e = assemble(line);
                if (e.code != NO_ERR && e.code != PAR_NO_ERR)
                    continue;
                SCOPED_TRACE(std::string(line) + " -> " + hex(e.word) + (codes ? " with register codes" : ""));
                ASSERT_LE(number, 31u);
                char text[DASM_TEXT];
                ASSERT_EQ(Disassemble(0x100, e.word, text), 0);
                const std::string name = reg_name(number);
                const std::string shown = upper(text);
                bool named = false;
                for (std::size_t at = shown.find(name); at != std::string::npos && !named;
                     at = shown.find(name, at + 1))
                    named = (at == 0 || !std::isalnum(static_cast<unsigned char>(shown[at - 1]))) &&
                            !std::isalnum(static_cast<unsigned char>(shown[at + name.size()]));
                EXPECT_TRUE(named) << text;
            }
        }
    }
}

TEST_F(Encoders, ParallelErrors)
{
    expect_messages({
        {" MPYF3 *AR0,*AR1,R0 || ADDF3 *AR2,R3,R2", "Invalid combination of operands"},
        {" MPYF3 R0,R1,R0 || ADDF3 R2,R3,R2", "Invalid combination of operands"},
        {" MPYF3 *AR0,*AR1,R2 || ADDF3 R2,R3,R2", BAD},
        {" MPYF3 *AR0,*AR1,R0 || ADDF3 R2,R3,R0", BAD},
        {" MPYF3 *AR0,*AR1,*AR2 || ADDF3 R2,R3,R2", "Illegal parallel operation"},
        {" MPYF3 *AR0,*AR1,R0 || ADDF3 R2,R3,5", "Illegal parallel operation"},
        {" MPYF3 *AR0,*AR1 || ADDF3 R2,R3,R2", "Illegal parallel operation"},
        {" MPYF3 *AR0,5,R0 || ADDF3 R2,*AR1,R2", BAD},
        {" MPYF3 *AR0,*AR1,R0 || ADDF3 AR2,R3,R2", BAD},
        {" MPYF3 *AR0(5),*AR1,R0 || ADDF3 R2,R3,R2", "Bad modifier"},
        {" SUBF3 *AR0,R1,R2 || STF R3,*AR1", "Illegal parallel operation"},
        {" ADDF3 *AR0,*AR2,R2 || STF R3,*AR1", "Illegal parallel operation"},
        {" ADDF3 R1,*AR0,AR2 || STF R3,*AR1", "Improper use of Integer Register field"},
        {" ADDF3 R1,*AR0,R2 || STF AR3,*AR1", "Improper use of Integer Register field"},
        {" ADDF3 R1,*AR0 || STF R3,*AR1", BAD},
        {" STF R0,R1 || STF R2,*AR1", "Illegal parallel operation"},
        {" STF R0,*AR0 || STF *AR1,R2", "Illegal parallel operation"},
        {" LDF *AR0,R1 || LDF *AR1", BAD},
        {" ABSF *AR0(5),R0 || STF R1,*AR1", "Illegal parallel operation"},
        {" LDI *AR0,R0 || LDI *AR1,R9", "Illegal parallel operation"},
    });
}

// With register codes allowed (".xon"), a register may stand in an 8-bit
// indirect field of a parallel instruction.
TEST_F(Encoders, RegisterCodesInParallelInstructions)
{
    ext_codes = 1;
    expect_words({
        {" MPYF3 *AR0,R5,R0 || ADDF3 R2,R3,R2", 0x801AE5C0},
        {" MPYF3 *AR0,R1,R0 || ADDF3 AR1,R3,R2", 0x830BC0E9},
        {" MPYF3 *AR0,*AR1,R0 || ADDF3 R2,R3,R2", 0x801AC1C0},
        // The first source in bits 21-19, the second as a register code,
        // as the disassembler shows them; a first source above R7 changes
        // places in a commutative pair.
        {" ADDF3 R1,R2,R0 || STF R3,*AR1", 0xCC0BC1E2},
        {" ADDF3 R2,R1,R0 || STF R3,*AR1", 0xCC13C1E1},
        {" ADDI3 R1,AR0,R0 || STI R3,*AR1", 0xCE0BC1E8},
        {" ADDI3 AR0,R1,R0 || STI R3,*AR1", 0xCE0BC1E8},
        // A shift keeps its written order.
        {" ASH3 R1,R2,R0 || STI R3,*AR1", 0xD20BC1E2},
        {" ASH3 R2,R1,R0 || STI R3,*AR1", 0xD213C1E1},
        {" ASH3 R1,*AR0,R0 || STI R3,*AR1", 0xD20BC1C0},
        {" ADDF3 *AR0,R1,R2 || STF R3,*AR1", 0xCC8BC1C0},
        {" STF R0,R1 || STF R2,*AR1", 0xC002C1E1},
    });
    expect_messages({
        {" MPYF3 R0,R1,R0 || ADDF3 R2,R3,R2", BAD},
        {" MPYF3 *AR0,*AR1,R0 || ADDF3 *AR2,R3,R2", BAD},
        // A source that is no register stays refused, it does not become one.
        {" MPYF3 *AR0,5,R0 || ADDF3 R2,R3,R2", BAD},
        {" MPYF3 *AR0++(9),R1,R0 || ADDF3 R2,R3,R2", "Illegal displacement"},
        {" ADDF3 *AR0,*AR2,R0 || STF R3,*AR1", "Illegal parallel operation"},
        {" ADDF3 R1,R2,*AR0 || STF R3,*AR1", "Illegal parallel operation"},
        {" ADDF3 R1,R2,R0 || STF R3,R4", "Illegal parallel operation"},
        {" ADDF3 R1,5,R0 || STF R3,*AR1", "Illegal parallel operation"},
        {" ADDF3 AR1,AR2,R0 || STF R3,*AR1", "Improper use of Integer Register field"},
        {" ASH3 AR0,R1,R0 || STI R3,*AR1", "Improper use of Integer Register field"},
        {" ASH3 *AR0,R1,R0 || STI R3,*AR1", "Illegal parallel operation"},
        {" ADDF3 R1,R2,AR0 || STF R3,*AR1", "Improper use of Integer Register field"},
    });
}

TEST_F(Encoders, FlowErrors)
{
    expect_messages({
        {" DB R0,LOOP", BAD},
        {" DB AR0", BAD},
        {" DB AR0,*AR1", BAD},
        {" B", BAD},
        {" B 1,2", BAD},
        {" B *AR0", BAD},
        {" B *AR0(5)", BAD},  // operand errors become BAD_ARG here
        {" DB AR0,*+AR0(256)", BAD},
        {" TRAPU *AR0(5)", BAD},
        {" BR *AR0(5)", BAD},
        {" B @100h", BAD},
        {" B UNDEFINED", BAD},
        {" RETSU R0", BAD},
        {" TRAPU 32", BAD},
        {" TRAPU -1", BAD},
        {" TRAPU R0", BAD},
        {" TRAPU", BAD},
        {" IDLE R0", BAD},
        {" BR", BAD},
        {" BR *AR0", BAD},
        {" BR UNDEFINED", BAD},
        {" BR 1,2", BAD},
    });
}

// Reports that go through Asm_Message and leave the word encoded.
TEST_F(Encoders, ReportsThatDoNotStopTheEncoding)
{
    std::strcpy(par_line, "|| look-ahead");
    Encoded e = assemble(" B 40100h");  // 3FFFFh words away
    EXPECT_EQ(e.code, NO_ERR);
    EXPECT_EQ(hex(e.word), "6A00FFFF");
    EXPECT_NE(console.find(">>>>  Displacement greater than 16 bits\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("look-ahead"), std::string::npos);
    EXPECT_EQ(err_count, 1);

    console.clear();
    e = assemble(" BR R0");
    EXPECT_EQ(e.code, NO_ERR);
    EXPECT_EQ(hex(e.word), "60000000");
    EXPECT_NE(console.find(">>>> R0 ... is not defined\n"), std::string::npos) << console;

    console.clear();
    std::strcpy(par_line, "|| look-ahead");
    e = assemble(" LDP 1000000h");
    EXPECT_EQ(e.code, NO_ERR);
    EXPECT_EQ(hex(e.word), "50700100");
    EXPECT_NE(console.find("WARNING - Operand is not 8 bit immediate"), std::string::npos);
    EXPECT_EQ(console.find("look-ahead"), std::string::npos);

    console.clear();
    e = assemble(" LDI 65536,R0");
    EXPECT_EQ(hex(e.word), "08600000");
    EXPECT_NE(console.find("WARNING - Operand is not 16 bit immediate"), std::string::npos);

    e = assemble(" CALL 1000000h");
    EXPECT_EQ(hex(e.word), "62000000");
    EXPECT_NE(console.find("WARNING - Operand is not 24 bit immediate"), std::string::npos);
    EXPECT_EQ(warn_count, 3);
}

// An operand text too long for the encoder's buffer is refused, not cut.
TEST_F(Encoders, OverlongOperandTextIsRefused)
{
    EXPECT_EQ(assemble(" LDI " + std::string(70, '0') + "1,R0").code, NO_ERR);
    EXPECT_EQ(assemble(" LDI " + std::string(80, '0') + "1,R0").code, BAD_ARG);
    // The operands fit, the rewritten three-operand line does not.
    EXPECT_EQ(assemble(" ADDI *+AR0(" + std::string(54, '0') + "1),R1,R2").code, NO_ERR);
    EXPECT_EQ(assemble(" ADDI *+AR0(" + std::string(55, '0') + "1),R1,R2").code, BAD_ARG);
}

// ---------------------------------------------------------------- round trip

// Words that disassemble to a text which assembles back to another word,
// each for a reason the instruction set gives.
const char* known_exception(std::uint32_t word, int row)
{
    int id = opcode_table[row].id;
    if (id == ID_NOP && ((word >> 21) & 3) == 0 && (word & 0xFFFF) != 0)
        return "NOP without operand shows no source; its bits 15-0 are ignored";
    if (!sfloat_exact_zero && (word & 0x00600000) == 0x00600000 && (word & 0xF000) == 0x8000 &&
        (word & 0xFFFF) != 0x8000 && opcode_table[row].encode == asm_float)
        return "a short float with exponent -8 reads as zero unless sfloat_exact_zero is set";
    return nullptr;
}

std::uint32_t next_random(std::uint32_t& seed)
{
    seed = seed * 0x00107465u + 0x00234567u;
    return seed;
}

struct RoundTrip {
    int decoded = 0;
    int excepted = 0;
    std::vector<std::string> mismatches;
};

RoundTrip round_trip_every_row(int max_samples)
{
    RoundTrip result;
    std::uint32_t seed = 4;
    std::uint32_t address = 0x809800;
    Init_Dasm_Hash();
    for (int row = 0; row < OPC_END_ROW; ++row) {
        std::uint32_t mask = opcode_table[row].mask;
        std::uint32_t opcode = opcode_table[row].opcode;
        std::vector<std::uint32_t> words = {opcode, opcode | ~mask};
        // As many samples as the self-test draws: more for rows with more free bits.
        std::int32_t free_values = static_cast<std::int32_t>(~mask);
        int samples = static_cast<int>(std::log(free_values > 0 ? free_values : 1) * 20.0 + 4.0);
        samples = std::min(samples, max_samples);
        for (int i = 0; i < samples; ++i)
            words.push_back(opcode | (next_random(seed) & ~mask));
        for (std::uint32_t word : words) {
            ++address;
            SEG[current_seg].offs = static_cast<std::int32_t>(address);
            char text[DASM_TEXT];
            if (Disassemble(address, word, text) != 0)
                continue;
            ++result.decoded;
            Encoded e = assemble(std::string(" ") + text);
            int want = std::strstr(text, "||") ? PAR_NO_ERR : NO_ERR;
            if (e.code == want && e.word == word)
                continue;
            if (known_exception(word, find_opcode(word))) {
                ++result.excepted;
                continue;
            }
            result.mismatches.push_back(hex(word) + " \"" + text + "\" -> " + hex(e.word) + " code " +
                                        std::to_string(e.code));
        }
    }
    return result;
}

// Samples per row in the runs of each flag set; the full count of the
// self-test (up to 364 per row) runs once in each instruction set below.
constexpr int SAMPLES_PER_ROW = 24;

std::string first_of(const std::vector<std::string>& lines)
{
    std::string s;
    for (std::size_t i = 0; i < lines.size() && i < 20; ++i)
        s += lines[i] + "\n";
    return s;
}

// The exceptions, each shown on one word.
TEST_F(Encoders, KnownRoundTripExceptions)
{
    Init_Dasm_Hash();
    char text[DASM_TEXT];
    ASSERT_EQ(Disassemble(0x809800, 0x0C800005, text), 0);
    EXPECT_STREQ(text, "NOP ");
    EXPECT_EQ(hex(assemble(std::string(" ") + text).word), "0C800000");
    EXPECT_NE(known_exception(0x0C800005, find_opcode(0x0C800005)), nullptr);

    ASSERT_EQ(Disassemble(0x809800, 0x07608123, text), 0);
    EXPECT_STREQ(text, "LDF 0.000000e+00,R0");
    EXPECT_EQ(hex(assemble(std::string(" ") + text).word), "07608000");
    EXPECT_NE(known_exception(0x07608123, find_opcode(0x07608123)), nullptr);
    sfloat_exact_zero = 1;
    ASSERT_EQ(Disassemble(0x809800, 0x07608123, text), 0);
    EXPECT_EQ(hex(assemble(std::string(" ") + text).word), "07608123");
    EXPECT_EQ(known_exception(0x07608123, find_opcode(0x07608123)), nullptr);
}

TEST_F(Encoders, RoundTripK5xAsTheSelfTestRunsIt)
{
    sfloat_exact_zero = 1;
    LDP_as_LDI = 1;
    RoundTrip r = round_trip_every_row(SAMPLES_PER_ROW);
    EXPECT_GT(r.decoded, 4000);
    EXPECT_TRUE(r.mismatches.empty()) << r.mismatches.size() << " mismatches\n" << first_of(r.mismatches);
}

TEST_F(Encoders, RoundTripK6xWithDefaultFlags)
{
    K5x_mode = 0;
    RoundTrip r = round_trip_every_row(SAMPLES_PER_ROW);
    EXPECT_GT(r.decoded, 4000);
    EXPECT_TRUE(r.mismatches.empty()) << r.mismatches.size() << " mismatches\n" << first_of(r.mismatches);
}

} // namespace

namespace {

// The self-test's full sample count, in both sets.
TEST_F(Encoders, RoundTripFullSampleCount)
{
    for (int k5x : {1, 0}) {
        K5x_mode = k5x;
        sfloat_exact_zero = 1;
        RoundTrip r = round_trip_every_row(1000);
        EXPECT_TRUE(r.mismatches.empty()) << r.mismatches.size() << " mismatches\n" << first_of(r.mismatches);
    }
}

} // namespace

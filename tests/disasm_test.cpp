// The disassembler: its hash, the exact text of every class and number
// format, every refusal, labels, and a large random sample of words.
#include "asmcore/disasm.h"

#include "COMMON/dspfloat.h"
#include "COMMON/reset.h"
#include "COMMON/symbols.h"
#include "asmcore/opcodes.h"
#include "asmcore/reset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

using namespace asmcore;

namespace {

class Dasm : public ::testing::Test {
protected:
    void SetUp() override
    {
        common::reset_common();
        reset_asmcore();
        Init_Dasm_Hash();
    }

    // The text of a word, in a buffer of exactly DASM_TEXT characters so that
    // the sanitizers see any write past it.
    static std::string text(uint32_t word, uint32_t address = 0x809900, int* result = nullptr)
    {
        auto out = std::make_unique<char[]>(DASM_TEXT);
        int r = Disassemble(address, word, out.get());
        if (result != nullptr)
            *result = r;
        return out.get();
    }
};

// Modes a case runs in.
enum Mode : unsigned { K5X = 0, K6X = 1, EXT = 2, LDP = 4 };

struct Case {
    uint32_t word;
    unsigned mode;
    const char* expect;
};

// Every class, every refusal rule and every number format, at address
// 809900 with dasm_dp 0x80 and no labels.
const Case CASES[] = {
    // FLT2: register, direct, indirect and short-float immediate sources.
    {0x00000000, K5X, "ABSF R0,R0"},
    {0x01C22001, K5X, "ADDF *AR0++(1),R2"},
    {0x0581001B, K5X, "FLOAT RC,R1"},
    {0x05E3000A, K5X, "FLOAT 10,R3"},            // FLOAT's immediate: a signed integer
    {0x05E3FFFF, K5X, "FLOAT -1,R3"},
    {0x05E38000, K5X, "FLOAT -32768,R3"},
    {0x0581001C, K5X, ".word 00581001ch"},       // source register above 27
    {0x00000008, K5X, ".word 000000008h"},       // float source not R0-R7
    {0x05080000, K5X, "FIX R0,AR0"},             // FIX writes any register
    {0x00080000, K5X, ".word 000080000h"},       // float destination not R0-R7
    {0x051C0000, K6X, ".word 0051c0000h"},       // destination above 27
    {0x07600000, K5X, "LDF 1.000000e+00,R0"},
    {0x0760F800, K5X, "LDF -1.000000e+00,R0"},
    {0x0760F000, K5X, "LDF 5.000000e-01,R0"},
    {0x07608000, K5X, "LDF 0.000000e+00,R0"},
    {0x0720ABCD, K5X, "LDF @0abcdH,R0"},
    {0x09600123, K5X, "LDM 1.142090e+00,R0"},
    {0x09601000, K5X, ".word 009601000h"},       // LDM: bits 15-12 must be 0
    {0x07800000, K5X, ".word 007800000h"},       // LDFI takes direct or indirect only
    {0x07A01234, K5X, "LDFI @01234H,R0"},
    {0x0EA30000, K5X, "POPF R3"},
    {0x0FA30000, K5X, "PUSHF R3"},
    {0x42800000, K5X, "LDFEQ R0,R0"},            // EQ, not its alias Z
    {0x1B800000, K5X, ".word 01b800000h"},       // TOIEEE is K6x only
    {0x1B800000, K6X, "TOIEEE R0,R0"},
    // Indirect 16-bit form: displacement modifiers, IR modifiers, circular,
    // bit-reversed; a displacement with an IR modifier and modifiers above
    // 25 refuse.
    {0x08400305, K5X, "LDI *+AR3(5),R0"},
    {0x084000FF, K5X, "LDI *+AR0(255),R0"},
    {0x08403102, K5X, "LDI *AR1++(2)%,R0"},
    {0x08404000, K5X, "LDI *+AR0(IR0),R0"},
    {0x08404001, K5X, ".word 008404001h"},
    {0x0840BF00, K5X, "LDI *AR7--(IR1)%,R0"},
    {0x0840C500, K5X, "LDI *AR5,R0"},
    {0x0840CB00, K5X, "LDI *AR3++(IR0)B,R0"},
    {0x0840D000, K5X, ".word 00840d000h"},
    {0x0840F800, K5X, ".word 00840f800h"},
    // INT2: the three immediate formats and the per-row rules.
    {0x0260FFFF, K5X, "ADDI -1,R0"},
    {0x08608000, K5X, "LDI -32768,R0"},
    {0x08700080, K5X, "LDI 128,DP"},             // LDP words come through the LDI row
    {0x08700080, LDP, "LDP 0800000h,DP"},
    {0x087000FF, LDP, "LDP 0ff0000h,DP"},
    {0x08700180, LDP, "LDI 384,DP"},             // bits 15-8 not 0: no LDP form
    {0x50700080, K5X, "LDIU 00080h,DP"},
    {0x5060FFFF, K5X, "LDIU 0ffffh,R0"},
    {0x02E1FFFF, K5X, "AND 0ffffh,R1"},
    {0x13FBFFFF, K5X, "RPTS 65535"},
    {0x139B0001, K5X, "RPTS R1"},
    {0x0800001C, K5X, ".word 00800001ch"},       // source register above 27
    {0x081C0000, K5X, ".word 0081c0000h"},       // R8 is K6x only
    {0x081C0000, K6X, "LDI R0,R8"},
    {0x08800000, K5X, ".word 008800000h"},       // LDII refuses a register
    {0x08E00000, K5X, ".word 008e00000h"},       // ... and an immediate
    {0x08A00005, K5X, "LDII @00005H,R0"},
    {0x0C800000, K5X, "NOP "},
    {0x0C800005, K5X, "NOP "},
    {0x0C80001C, K5X, ".word 00c80001ch"},
    {0x0CC02201, K5X, "NOP *AR2++(1)"},
    {0x0CA00000, K5X, ".word 00ca00000h"},
    {0x0CE00000, K5X, ".word 00ce00000h"},
    {0x11E10001, K5X, "ROL R1"},
    {0x12E2FFFF, K5X, "ROR R2"},
    {0x0E200000, K5X, "POP R0"},
    {0x0F280000, K5X, "PUSH AR0"},
    {0x15209800, K5X, "STI R0,@09800H"},
    {0x1540C100, K5X, "STI R0,*AR1"},
    {0x14211234, K5X, "STF R1,@01234H"},
    {0x14280000, K5X, ".word 014280000h"},       // STF stores R0-R7 only
    {0x14000000, K5X, ".word 014000000h"},       // stores refuse a register ...
    {0x14600000, K5X, ".word 014600000h"},       // ... and an immediate
    {0x15A00000, K5X, "STII R0,@00000H"},
    {0x15000000, K5X, ".word 015000000h"},       // STIK is K6x only
    {0x15000000, K6X, "STIK 0,@00000H"},
    {0x157FC100, K6X, "STIK -1,*AR1"},
    {0x156FC100, K6X, "STIK 15,*AR1"},
    {0x1570C100, K6X, "STIK -16,*AR1"},
    {0x1560D000, K6X, ".word 01560d000h"},
    {0x1B201000, K5X, "IACK @01000H"},
    {0x1B40C000, K5X, "IACK *AR0"},
    {0x1B000000, K5X, ".word 01b000000h"},
    {0x1B600000, K5X, ".word 01b600000h"},
    {0x1EE80001, K5X, ".word 01ee80001h"},       // LDA is K6x only
    {0x1EE80001, K6X, "LDA 00001h,AR0"},
    {0x1EF40000, K6X, "LDA 00000h,SP"},
    {0x1EF30000, K6X, ".word 01ef30000h"},       // BK is no LDA destination
    {0x1E800000, K6X, ".word 01e800000h"},       // nor is R0
    {0x1C200000, K6X, "FRIEEE @00000H,R0"},
    {0x1C3C0000, K6X, "FRIEEE @00000H,R8"},
    {0x1C280000, K6X, ".word 01c280000h"},
    {0x1C000000, K6X, ".word 01c000000h"},
    {0x1C600000, K6X, ".word 01c600000h"},
    {0x1C200000, K5X, ".word 01c200000h"},
    // PMPY: the four arrangements, register codes with ext_codes.
    {0x80000000, K5X, "MPYF3 *+AR0(1),*+AR0(1),R0 || ADDF3 R0,R0,R2"},
    {0x80DC010A, K5X, "MPYF3 *-AR2(1),*+AR1(1),R1 || ADDF3 R4,R3,R3"},
    {0x81DC010A, K5X, "MPYF3 *+AR1(1),R3,R1 || ADDF3 R4,*-AR2(1),R3"},
    {0x82DC010A, K5X, "MPYF3 R4,R3,R1 || ADDF3 *-AR2(1),*+AR1(1),R3"},
    {0x83DC010A, K5X, "MPYF3 *+AR1(1),R3,R1 || ADDF3 *-AR2(1),R4,R3"},
    {0x8C000000, K5X, "MPYI3 *+AR0(1),*+AR0(1),R0 || SUBI3 R0,R0,R2"},
    {0x8000C801, K5X, "MPYF3 *+AR1(1),*AR0++(IR0)B,R0 || ADDF3 R0,R0,R2"},
    {0x8000E501, K5X, ".word 08000e501h"},
    {0x8000E501, EXT, "MPYF3 *+AR1(1),R5,R0 || ADDF3 R0,R0,R2"},
    {0x800001FB, EXT, "MPYF3 RC,*+AR1(1),R0 || ADDF3 R0,R0,R2"},
    {0x8000E5E6, EXT, ".word 08000e5e6h"},       // both fields register codes
    {0x8000FC01, EXT, ".word 08000fc01h"},       // register code above 27
    {0x8000D001, EXT, ".word 08000d001h"},       // modifier 26
    {0x8000D801, EXT, ".word 08000d801h"},       // modifier 27
    // PSTO: each layout; the store's field never holds a register code.
    {0xC0000000, K5X, "STF R0,*+AR0(1) || STF R0,*+AR0(1)"},
    {0xC0420100, K5X, "STF R1,*+AR0(1) || STF R2,*+AR1(1)"},
    {0xC2420100, K5X, "STI R1,*+AR0(1) || STI R2,*+AR1(1)"},
    {0xC4500100, K5X, "LDF *+AR0(1),R1 || LDF *+AR1(1),R2"},
    {0xC6500100, K5X, "LDI *+AR0(1),R1 || LDI *+AR1(1),R2"},
    {0xC8420100, K5X, "ABSF *+AR0(1),R1 || STF R2,*+AR1(1)"},
    {0xCC5A0100, K5X, "ADDF3 R3,*+AR0(1),R1 || STF R2,*+AR1(1)"},
    {0xDC000000, K5X, "LSH3 R0,*+AR0(1),R0 || STI R0,*+AR0(1)"},
    {0xEE000000, K5X, "XOR3 R0,*+AR0(1),R0 || STI R0,*+AR0(1)"},
    {0xE6000000, K5X, "NOT *+AR0(1),R0 || STI R0,*+AR0(1)"},
    {0xC8080000, K5X, ".word 0c8080000h"},       // two-operand pair with a first source
    {0xCC5A01E5, K5X, ".word 0cc5a01e5h"},
    {0xCC5A01E5, EXT, "ADDF3 R3,R5,R1 || STF R2,*+AR1(1)"},
    {0xCC5AE500, EXT, ".word 0cc5ae500h"},
    {0xCC5AD000, K5X, ".word 0cc5ad000h"},
    {0xCC5AE5E5, EXT, ".word 0cc5ae5e5h"},
    // INT3 and FLT3: the four operand types, compares without destination.
    {0x21250001, K5X, "ADDI3 R1,*+AR0(1),R5"},
    {0x23800201, K5X, "CMPI3 R1,R2"},
    {0x21400102, K5X, "ADDI3 *+AR2(1),R1,R0"},
    {0x21600A13, K5X, "ADDI3 *++AR3(1),*-AR2(1),R0"},
    {0x21204001, K5X, "ADDI3 R1,*+AR0(IR0),R0"},
    {0x211B1B1B, K5X, "ADDI3 RC,RC,RC"},
    {0x2100001C, K5X, ".word 02100001ch"},
    {0x211C0000, K6X, ".word 0211c0000h"},
    {0x2120D001, K5X, ".word 02120d001h"},
    {0x27800102, K5X, "TSTB3 R2,R1"},
    {0x20800000, K5X, "ADDF3 R0,R0,R0"},
    {0x23000102, K5X, "CMPF3 R2,R1"},
    {0x20880000, K5X, ".word 020880000h"},       // float destination not R0-R7
    {0x20800008, K5X, ".word 020800008h"},       // float source not R0-R7
    {0x24E70F0F, K5X, "MPYF3 *-AR7(1),*-AR7(1),R7"},
    // NONE.
    {0x16000000, K5X, "SIGI"},
    {0x06000000, K5X, "IDLE"},
    {0x06000001, K5X, "IDLE2"},
    {0x10800001, K5X, "LOPOWER"},
    {0x10800000, K5X, "MAXSPEED"},
    {0x66000000, K5X, "SWI"},
    // TRP.
    {0x74000025, K5X, "TRAPU 5"},
    {0x74010025, K5X, "TRAPLO 5"},
    {0x7414003F, K5X, "TRAPZUF 31"},
    {0x740001FF, K5X, ".word 0740001ffh"},       // TRAP6x is K6x only
    {0x740001FF, K6X, "TRAP6XU 511"},
    {0x740A0040, K6X, "TRAP6XGE 64"},
    {0x74000025, K6X, "TRAPU 5"},                // a TRAP6x vector 32-63 reads as TRAP
    {0x740B0020, K6X, ".word 0740b0020h"},       // condition code 11
    // LONG.
    {0x60809800, K5X, "BR 0809800h"},
    {0x61000001, K5X, "BRD 01h"},
    {0x62000000, K5X, "CALL 00h"},
    {0x64FFFFFF, K5X, "RPTB 0ffffffh"},
    // FLOW: relative targets (plain and delayed), registers, counters. A
    // condition with two names prints the first (NE, not NZ).
    {0x6A05FFFE, K5X, "BEQ $-1"},
    {0x6A26FFFA, K5X, "BNED $-3"},
    {0x6A007FFF, K5X, "B $+32768"},
    {0x6A00FFFF, K5X, "B $+0"},
    {0x68000001, K5X, "B  R1"},
    {0x6800001C, K5X, ".word 06800001ch"},
    {0x68260000, K5X, "BNED  R0"},
    {0x70060000, K5X, "CALLNE  R0"},
    {0x72050003, K5X, "CALLEQ $+4"},
    {0x6E400005, K5X, "DB AR1, $+6"},
    {0x6C860003, K5X, "DBNE AR2,  R3"},
    {0x6EE00000, K5X, "DBD AR3, $+3"},
    {0x6FE1FFFD, K5X, "DBLOD AR7, $+0"},
    {0x6C00001C, K5X, ".word 06c00001ch"},
    {0x6C0B0000, K5X, ".word 06c0b0000h"},       // condition code 11
    {0x6C150000, K5X, ".word 06c150000h"},       // condition code above 20
    {0x78800000, K5X, "RETS"},
    {0x78860000, K5X, "RETSNE"},
    {0x78000000, K5X, "RETI"},
    {0x78140000, K5X, "RETIZUF"},
    {0x78800001, K5X, ".word 078800001h"},
    // No row at all.
    {0xFFFFFFFF, K5X, ".word 0ffffffffh"},
    {0xF0000000, K6X, ".word 0f0000000h"},
    {0x30000000, K5X, ".word 030000000h"},
};

}  // namespace

TEST_F(Dasm, TextOfEveryClassRefusalAndFormat)
{
    for (const Case& c : CASES) {
        K5x_mode = (c.mode & K6X) ? 0 : 1;
        ext_codes = (c.mode & EXT) ? 1 : 0;
        LDP_as_LDI = (c.mode & LDP) ? 1 : 0;
        int result = -1;
        EXPECT_EQ(text(c.word, 0x809900, &result), c.expect) << std::hex << c.word;
        EXPECT_EQ(result, std::strncmp(c.expect, ".word", 5) == 0 ? 1 : 0) << std::hex << c.word;
    }
}

// Refusals for fields that the rows' masks already fix, so that no word
// reaches them through Disassemble: the decoders still hold their rules.
TEST_F(Dasm, DecodersRefuseFieldsTheirRowsFix)
{
    struct Direct {
        int row;
        uint32_t word;
    };
    const Direct refused[] = {
        {36, 0x11C10001},   // ROL with G 2
        {40, 0x13800000},   // RPTS into R0
        {43, 0x15000000},   // STIK in the K5x set
        {68, 0xC8080000},   // ABSF || STF with a first source register
        {288, 0x70200000},  // delayed CALLcond
        {288, 0x70400000},  // CALLcond with a counter
        {373, 0x68400000},  // Bcond with a counter
        {373, 0x680B0000},  // condition code 11
        {373, 0x68150000},  // condition code above 20
        {120, 0x74150020},  // TRAP condition above 20
    };
    char out[DASM_TEXT];
    for (const Direct& d : refused) {
        const OPCODE_TBL& r = opcode_table[d.row];
        EXPECT_EQ(r.decode(d.row, d.word & 0xFFFF, d.word >> 16, out), 1) << std::hex << d.word;
    }
    K5x_mode = 0;
    EXPECT_EQ(opcode_table[43].decode(43, 0x0000, 0x1500, out), 0);
    EXPECT_STREQ(out, "STIK 0,@00000H");
}

TEST_F(Dasm, HashFillsNinetyNineEntries)
{
    int filled = 0;
    for (int16_t e : dasm_hash)
        filled += e != -1;
    EXPECT_EQ(filled, 99);
    EXPECT_EQ(dasm_hash[0x000], 0);      // ABSF
    EXPECT_EQ(dasm_hash[0x010], 25);     // LDI, not LDP (row 24)
    EXPECT_EQ(dasm_hash[0x0C0], 371);    // BR
    EXPECT_EQ(dasm_hash[0x0C2], 372);    // BRD
    EXPECT_EQ(dasm_hash[0x1B8], 82);     // LSH3 || STI
    EXPECT_EQ(dasm_hash[0x03D], 428);    // LDA
    EXPECT_EQ(dasm_hash[0x100], -1);     // two spellings of MPYF3 || ADDF3
    EXPECT_EQ(dasm_hash[0x0E8], -1);     // TRAP and TRAP6x
    EXPECT_EQ(dasm_hash[0x1FF], -1);     // no row
    // Every entry's row fixes only the top nine bits, so it fits every word
    // that the entry answers for.
    for (uint32_t v = 0; v < DASM_HASH_SIZE; ++v) {
        int16_t e = dasm_hash[v];
        if (e == -1)
            continue;
        const OPCODE_TBL& r = opcode_table[e];
        EXPECT_EQ(r.mask & 0x007FFFFF, 0u) << v;
        EXPECT_EQ((v << 23) & r.mask, r.opcode) << v;
    }
}

TEST_F(Dasm, CountersAndStateAcrossCalls)
{
    text(0x00000000);
    EXPECT_EQ(Hash_hit, 1u);
    EXPECT_EQ(Hash_miss, 0u);
    text(0xFFFFFFFF);
    EXPECT_EQ(Hash_miss, 1u);
    text(0x1E800000);  // refused in K5x mode, but the hash found its row
    EXPECT_EQ(Hash_hit, 2u);
    text(0x6A05FFFE, 0x1234);
    EXPECT_EQ(dasm_pc, 0x1234u);

    // A lookup before Init_Dasm_Hash builds the hash first, so LDP words
    // still come through the LDI row.
    reset_disasm();
    EXPECT_EQ(text(0x08700080), "LDI 128,DP");
    EXPECT_EQ(Hash_hit, 1u);
    EXPECT_EQ(Hash_miss, 0u);
}

TEST_F(Dasm, LabelsNameAddresses)
{
    ASSERT_EQ(common::xref_add("BUF", 0x809800, 1, 2), common::NO_ERR);
    ASSERT_EQ(common::xref_add("LOOP", 0x8098FF, 1, 2), common::NO_ERR);
    ASSERT_EQ(common::xref_add("VAR", 0x809906, 1, 1), common::NO_ERR);  // not a label
    ASSERT_EQ(common::xref_add("A_VERY_LONG_LABEL", 0x809906, 1, 2), common::NO_ERR);
    ASSERT_EQ(common::xref_add("main:prog.c", 0x809902, 1, 2), common::NO_ERR);
    ASSERT_EQ(common::xref_add("PAGE81", 0x819800, 1, 2), common::NO_ERR);

    EXPECT_EQ(text(0x15209800), "STI R0,@BUF");
    EXPECT_EQ(text(0x6A05FFFE), "BEQ LOOP");
    EXPECT_EQ(text(0x6E400005), "DB AR1, A_VERY_LONG_");
    EXPECT_EQ(text(0x6A200003), "BUD A_VERY_LONG_");  // delayed: 3 words on
    EXPECT_EQ(text(0x6A000001), "B main");
    EXPECT_EQ(text(0x60809800), "BR BUF");
    EXPECT_EQ(text(0x62809902), "CALL main");
    dasm_dp = 0x81;
    EXPECT_EQ(text(0x15209800), "STI R0,@PAGE81");
    EXPECT_EQ(text(0x15209801), "STI R0,@09801H");
}

TEST(DasmText, Helpers)
{
    char out[DASM_TEXT] = "LDI";
    put_operands2(out, "R1", "R2");
    EXPECT_STREQ(out, "LDI R1,R2");
    std::strcpy(out, "NOP");
    put_operands2(out, "", "");
    EXPECT_STREQ(out, "NOP ");
    std::strcpy(out, "CMPI3");
    put_operands3(out, "R1", "R2", "");
    EXPECT_STREQ(out, "CMPI3 R1,R2");
    put_operands3(out, "R3", "R4", "R5");
    EXPECT_STREQ(out, "CMPI3 R1,R2 R3,R4,R5");

    char first[DASM_TEXT], second[DASM_TEXT];
    split_par("MPYF3 || ADDF3", first, second, "||");
    EXPECT_STREQ(first, "MPYF3");
    EXPECT_STREQ(second, " || ADDF3");

    // Texts never pass 79 characters.
    std::string long_text(200, 'X');
    std::memset(out, 'Y', 70);
    out[70] = '\0';
    put_operands3(out, long_text.c_str(), long_text.c_str(), long_text.c_str());
    EXPECT_EQ(std::strlen(out), 79u);
    split_par(long_text.c_str(), first, second, "||");
    EXPECT_EQ(std::strlen(first), 79u);
    EXPECT_STREQ(second, "");
}

// Every word yields a line within the buffer, ".word" exactly when the
// answer is 1, in every combination of the flags; the hash answers like the
// table search except for the LDP words that it sends to the LDI row.
TEST_F(Dasm, RandomWordsAlwaysGiveALine)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr uint32_t SAMPLES = 200000;
#else
    constexpr uint32_t SAMPLES = 3000000;
#endif
    ASSERT_EQ(common::xref_add("L1", 0x809905, 1, 2), common::NO_ERR);
    std::mt19937 rng(12345);
    auto out = std::make_unique<char[]>(DASM_TEXT);
    for (unsigned mode = 0; mode < 8; ++mode) {
        K5x_mode = (mode & K6X) ? 0 : 1;
        ext_codes = (mode & EXT) ? 1 : 0;
        LDP_as_LDI = (mode & LDP) ? 1 : 0;
        uint32_t instructions = 0;
        for (uint32_t i = 0; i < SAMPLES / 8; ++i) {
            uint32_t word = rng();
            int r = Disassemble(0x809900 + (i & 15), word, out.get());
            size_t len = std::strlen(out.get());
            ASSERT_LT(len, static_cast<size_t>(DASM_TEXT));
            ASSERT_GT(len, 0u);
            ASSERT_EQ(r, std::strncmp(out.get(), ".word 0", 7) == 0 ? 1 : 0) << std::hex << word;
            instructions += r == 0;

            int hashed = find_opcode(word);
            int searched = 0;
            while ((word & opcode_table[searched].mask) != opcode_table[searched].opcode)
                ++searched;
            if (hashed != searched) {
                ASSERT_TRUE(hashed == 25 && searched == 24) << std::hex << word;
            }
        }
        EXPECT_GT(instructions, 0u);
    }
}

// The opcode table (rows, families, aliases, classes), pack_opcode, the
// K6x-only rows and the register tables.
#include "asmcore/decoders.h"
#include "asmcore/encoders.h"
#include "asmcore/opcodes.h"
#include "asmcore/registers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

using namespace asmcore;

namespace {

// The first row whose mnemonic equals the text: the assembler's lookup.
int row_by_mnem(const char* mnem)
{
    // The search stops at the ID_WORD row, so an unknown mnemonic returns the end row's index
    // rather than running off the table.
    int row = 0;
    while (opcode_table[row].id != ID_WORD && std::strcmp(opcode_table[row].mnem, mnem) != 0)
        ++row;
    return row;
}

// The first row that fits the word: the disassembler's search.
int row_by_word(uint32_t word)
{
    int row = 0;
    // The loop has no end guard. It relies on the ".word" row, whose opcode and mask are both 0,
    // matching every word, so the search stops at row 431 at the latest.
    while ((word & opcode_table[row].mask) != opcode_table[row].opcode)
        ++row;
    return row;
}

// One expected row: its index, its mnemonic, its id, and the opcode and mask that the disassembler
// tests with (word & mask) == opcode.
struct RowCase {
    int row;
    const char* mnem;
    int id;
    uint32_t opcode;
    uint32_t mask;
};

}  // namespace

TEST(OpcodeTable, RowsOfEveryFamily)
{
    // The spot checks sit at the edges of each family. Rows 44 and 45 are both STI with different
    // opcodes, rows 43 and 46 are both STIK, and aliases such as TRAP/TRAPU or BEQ/BZ share one
    // opcode and mask.
    const RowCase cases[] = {
        {0, "ABSF", 1, 0x00000000, 0xFF800000},
        {15, "NORM", 16, 0x0D000000, 0xFF800000},
        {23, "FIX", 24, 0x05000000, 0xFF800000},
        {24, "LDP", 25, 0x08700000, 0xFFFFFF00},
        {43, "STIK", 45, 0x15000000, 0xFFE00000},
        {44, "STI", 44, 0x15200000, 0xFFE00000},
        {45, "STI", 44, 0x15400000, 0xFFE00000},
        {46, "STIK", 45, 0x15600000, 0xFFE00000},
        {47, "STII", 46, 0x15800000, 0xFF800000},
        {55, "IACK", 55, 0x1B000000, 0xFF9F0000},
        {56, "MPYF3 || ADDF3", 56, 0x80000000, 0xFC000000},
        {60, "MPYF || ADDF", 56, 0x80000000, 0xFC000000},
        {63, "MPYI || SUBI", 59, 0x8C000000, 0xFC000000},
        {64, "STF || STF", 60, 0xC0000000, 0xFE380000},
        {66, "LDF || LDF", 62, 0xC4000000, 0xFE070000},
        {74, "ADDF || STF", 66, 0xCC000000, 0xFE000000},
        {82, "LSH3 || STI", 74, 0xDC000000, 0xFE000000},
        {90, "OR3 || STI", 80, 0xE8000000, 0xFE000000},
        {96, "XOR || STI", 83, 0xEE000000, 0xFE000000},
        {97, "ADDC3", 84, 0x20000000, 0xFF800000},
        {109, "XOR3", 96, 0x28000000, 0xFF800000},
        {110, "ADDF3", 99, 0x20800000, 0xFF800000},
        {113, "SUBF3", 102, 0x26800000, 0xFF800000},
        {114, "SIGI", 47, 0x16000000, 0xFFFFFFFF},
        {119, "SWI", 119, 0x66000000, 0xFFFFFFFF},
        {120, "TRAP", 113, 0x74000020, 0xFFFFFFE0},
        {121, "TRAPU", 113, 0x74000020, 0xFFFFFFE0},
        {122, "TRAPLO", 113, 0x74010020, 0xFFFFFFE0},
        {123, "TRAPC", 113, 0x74010020, 0xFFFFFFE0},
        {124, "TRAPLS", 113, 0x74020020, 0xFFFFFFE0},
        {139, "TRAPNV", 113, 0x740C0020, 0xFFFFFFE0},
        {147, "TRAPZUF", 113, 0x74140020, 0xFFFFFFE0},
        {148, "TRAP6X", 114, 0x74000000, 0xFFFFFE00},
        {149, "TRAP6XU", 114, 0x74000000, 0xFFFFFE00},
        {175, "TRAP6XZUF", 114, 0x74140000, 0xFFFFFE00},
        {176, "LDFU", 108, 0x40000000, 0xFF800000},
        {177, "LDFLO", 108, 0x40800000, 0xFF800000},
        {202, "LDFZUF", 108, 0x4A000000, 0xFF800000},
        {203, "LDIU", 107, 0x50000000, 0xFF800000},
        {229, "LDIZUF", 107, 0x5A000000, 0xFF800000},
        {230, "CALL", 112, 0x62000000, 0xFF000000},
        {231, "RPTB", 122, 0x64000000, 0xFF000000},
        {232, "RETS", 111, 0x78800000, 0xFFFFFFFF},
        {233, "RETSU", 111, 0x78800000, 0xFFFFFFFF},
        {259, "RETSZUF", 111, 0x78940000, 0xFFFFFFFF},
        {260, "RETI", 110, 0x78000000, 0xFFFFFFFF},
        {287, "RETIZUF", 110, 0x78140000, 0xFFFFFFFF},
        {288, "CALLU", 109, 0x70000000, 0xFDFF0000},
        {314, "CALLZUF", 109, 0x70140000, 0xFDFF0000},
        {315, "DB", 103, 0x6C000000, 0xFC3F0000},
        {316, "DBU", 103, 0x6C000000, 0xFC3F0000},
        {342, "DBZUF", 103, 0x6C140000, 0xFC3F0000},
        {343, "DBD", 104, 0x6C200000, 0xFC3F0000},
        {344, "DBUD", 104, 0x6C200000, 0xFC3F0000},
        {354, "DBNZD", 104, 0x6C260000, 0xFC3F0000},
        {370, "DBZUFD", 104, 0x6C340000, 0xFC3F0000},
        {371, "BR", 120, 0x60000000, 0xFF000000},
        {372, "BRD", 121, 0x61000000, 0xFF000000},
        {373, "B", 105, 0x68000000, 0xFDFF0000},
        {374, "BU", 105, 0x68000000, 0xFDFF0000},
        {381, "BEQ", 105, 0x68050000, 0xFDFF0000},
        {382, "BZ", 105, 0x68050000, 0xFDFF0000},
        {392, "BNV", 105, 0x680C0000, 0xFDFF0000},
        {400, "BZUF", 105, 0x68140000, 0xFDFF0000},
        {401, "BUD", 106, 0x68200000, 0xFDFF0000},
        {402, "BLOD", 106, 0x68210000, 0xFDFF0000},
        {403, "BCD", 106, 0x68210000, 0xFDFF0000},
        {411, "BNZD", 106, 0x68260000, 0xFDFF0000},
        {427, "BZUFD", 106, 0x68340000, 0xFDFF0000},
        {428, "LDA", 123, 0x1E800000, 0xFF800000},
        {429, "FRIEEE", 124, 0x1C000000, 0xFF800000},
        {430, "TOIEEE", 125, 0x1B800000, 0xFF800000},
        {431, ".word", 126, 0x00000000, 0x00000000},
    };
    // The table has 432 rows, and the final ".word" row, at index 431, is the end marker.
    ASSERT_EQ(opcode_table.size(), 432u);
    for (const RowCase& c : cases) {
        const OPCODE_TBL& r = opcode_table[c.row];
        EXPECT_STREQ(r.mnem, c.mnem) << "row " << c.row;
        EXPECT_EQ(r.id, c.id) << "row " << c.row;
        EXPECT_EQ(r.opcode, c.opcode) << "row " << c.row;
        EXPECT_EQ(r.mask, c.mask) << "row " << c.row;
    }
}

TEST(OpcodeTable, EveryRowIsConsistent)
{
    for (int row = 0; row < OPC_ROWS; ++row) {
        const OPCODE_TBL& r = opcode_table[row];
        // A set opcode bit outside the mask could never equal word & mask, so row_by_word would
        // never reach that row.
        EXPECT_EQ(r.opcode & ~r.mask, 0u) << "row " << row << " sets bits outside its mask";
        EXPECT_GE(r.id, 1);
        EXPECT_LE(r.id, 126);
        // ID_WORD must appear only at OPC_END_ROW, because both lookups treat the first ID_WORD
        // row as the end.
        EXPECT_EQ(r.id == ID_WORD, row == OPC_END_ROW) << "row " << row;
        EXPECT_NE(r.encode, nullptr);
        EXPECT_NE(r.decode, nullptr);
        // The assembler upper-cases the source mnemonic, so every row but
        // the end row must be spelt in capitals to be found at all.
        if (row == OPC_END_ROW)
            continue;
        for (const char* p = r.mnem; *p; ++p)
            EXPECT_FALSE(std::islower(static_cast<unsigned char>(*p))) << r.mnem;
    }
}

// A mnemonic finds the first row of its spelling, which always belongs to its
// own instruction; a word finds the first row of its alias group.
TEST(OpcodeTable, AliasesResolveToTheFirstRowOfTheirGroup)
{
    // The end row is excluded because it matches every word and every unknown mnemonic.
    for (int row = 0; row < OPC_ROWS - 1; ++row) {
        const OPCODE_TBL& r = opcode_table[row];
        const int by_mnem = row_by_mnem(r.mnem);
        // The search runs from the top, so the row it finds is this row or an earlier row of the
        // same spelling. That earlier row must carry the same id, as STI does at rows 44 and 45.
        EXPECT_LE(by_mnem, row);
        EXPECT_EQ(opcode_table[by_mnem].id, r.id) << r.mnem;

        // A row's own opcode must disassemble to the first row with exactly that opcode, and that
        // row must carry the same id. The loop then checks that no earlier row shares the opcode.
        const int by_word = row_by_word(r.opcode);
        EXPECT_EQ(opcode_table[by_word].id, r.id) << r.mnem;
        EXPECT_EQ(opcode_table[by_word].opcode, r.opcode) << r.mnem;
        for (int earlier = 0; earlier < by_word; ++earlier)
            EXPECT_NE(opcode_table[earlier].opcode, r.opcode) << r.mnem;
    }
    // 0x6A05FFFE & 0xFDFF0000 = 0x68050000. That is the opcode of row 381 (BEQ) and of row 382
    // (BZ), and the earlier row wins.
    EXPECT_EQ(row_by_word(0x6A05FFFE), 381);  // BEQ, never BZ
    // 0x74000025 & 0xFFFFFFE0 = 0x74000020, which row 120 matches first. The TRAP6X row 148 would
    // also match under its mask 0xFFFFFE00, but it comes later.
    EXPECT_EQ(row_by_word(0x74000025), 120);  // TRAP, not TRAPU or TRAP6x
    EXPECT_EQ(row_by_mnem("BZ"), 382);
    EXPECT_EQ(row_by_mnem("TRAP6XU"), 149);
    // Each of these gives the first row of its spelling: STI is at 44 and not 45, and STIK is at
    // 43 and not 46.
    EXPECT_EQ(row_by_mnem("STI"), 44);
    EXPECT_EQ(row_by_mnem("STIK"), 43);
    // A mnemonic with no row, like these three, resolves to OPC_END_ROW.
    EXPECT_EQ(row_by_mnem("BD"), OPC_END_ROW);  // only BUD is the bare delayed branch
    EXPECT_EQ(row_by_mnem("LSH || STI"), OPC_END_ROW);
    EXPECT_EQ(row_by_mnem("OR || STI"), OPC_END_ROW);
}

TEST(OpcodeTable, ClassesByRowRange)
{
    // Rows first to last, inclusive, share one encoder and one decoder.
    struct Range {
        int first, last;
        EncodeFn encode;
        DecodeFn decode;
    };
    const Range ranges[] = {
        {0, 15, asm_float, dasm_float},          {16, 22, asm_integer, dasm_integer},
        {23, 23, asm_float, dasm_float},         {24, 55, asm_integer, dasm_integer},
        {56, 63, asm_par_mpy, dasm_par_mpy},     {64, 96, asm_par_store, dasm_par_store},
        {97, 109, asm_three, dasm_three_int},    {110, 113, asm_three, dasm_three_float},
        {114, 119, asm_noarg, dasm_noarg},       {120, 175, asm_trap, dasm_trap},
        {176, 202, asm_float, dasm_float},       {203, 229, asm_integer, dasm_integer},
        {230, 231, asm_long, dasm_long},         {232, 370, asm_branch, dasm_branch},
        {371, 372, asm_long, dasm_long},         {373, 427, asm_branch, dasm_branch},
        {428, 429, asm_integer, dasm_integer},   {430, 430, asm_float, dasm_float},
        {431, 431, asm_integer, dasm_integer},
    };
    // The ranges are listed end to end, so a count equal to OPC_ROWS shows they reach the last row
    // without a gap.
    int covered = 0;
    for (const Range& g : ranges)
        for (int row = g.first; row <= g.last; ++row, ++covered) {
            EXPECT_EQ(opcode_table[row].encode, g.encode) << "row " << row;
            EXPECT_EQ(opcode_table[row].decode, g.decode) << "row " << row;
        }
    EXPECT_EQ(covered, OPC_ROWS);
}

TEST(OpcodeTable, K6xOnlyRows)
{
    for (int row = 0; row < OPC_ROWS; ++row) {
        // The K6x-only rows are STIK at 43 and 46, TRAP6X at 148 to 175, and 428 onward. The end
        // row at 431 is excluded by the check that follows.
        const bool k6x = row == 43 || row == 46 || (row >= 148 && row <= 175) || row >= 428;
        EXPECT_EQ(is_k6x_only(row), (k6x && row != OPC_END_ROW) ? 1 : 0) << "row " << row;
    }
    // Indexes outside the table return 0 rather than reading past it.
    EXPECT_EQ(is_k6x_only(-1), 0);
    EXPECT_EQ(is_k6x_only(OPC_ROWS), 0);
}

TEST(PackOpcode, FieldsAreCutToTheirMaskAndShifted)
{
    // With no fields set, pack_opcode returns just opcode & mask, so row 115 packs to 0x06000000.
    INSTR idle{opcode_table[115].opcode, opcode_table[115].mask, {}};
    EXPECT_EQ(pack_opcode(idle), 0x06000000u);
    INSTR nop{opcode_table[31].opcode, opcode_table[31].mask, {}};
    EXPECT_EQ(pack_opcode(nop), 0x0C800000u);

    // BEQ with a displacement of -1: bits 15-0 become FFFF, the rest is the row's.
    INSTR beq{0x68050000, 0xFDFF0000, {}};
    // Each field is written as {position, value, mask}. Here -1 & 0xFFFF gives FFFF at bit 0 and 1
    // sets bit 25, so 0x68050000 | 0x02000000 | 0xFFFF = 0x6A05FFFF.
    beq.fld[0] = {0, -1, 0xFFFF};
    beq.fld[1] = {25, 1, 1};
    EXPECT_EQ(pack_opcode(beq), 0x6A05FFFFu);

    // Opcode bits outside the mask are dropped; a field with mask 0 or a
    // position past the word adds nothing; fields are ORed unchecked.
    INSTR odd{0xFFFFFFFF, 0xFF000000, {}};
    // The opcode is cut to 0xFF000000. These four fields add nothing: the first has mask 0, and
    // the other three sit at positions 32, 40 and -1.
    odd.fld[2] = {0, 0x1234, 0};
    odd.fld[3] = {32, 1, 1};
    odd.fld[4] = {40, 1, 1};
    odd.fld[5] = {-1, 1, 1};
    EXPECT_EQ(pack_opcode(odd), 0xFF000000u);
    // 0x1FF & 0x1F = 0x1F, shifted to bit 16 gives 0x001F0000, and ORed with 0xFF000000 gives
    // 0xFF1F0000.
    odd.fld[6] = {16, 0x1FF, 0x1F};
    EXPECT_EQ(pack_opcode(odd), 0xFF1F0000u);
    // 0xF shifted to bit 28 lands on bits that are already set, so the OR leaves the word
    // unchanged.
    odd.fld[6] = {28, 0xF, 0xF};
    EXPECT_EQ(pack_opcode(odd), 0xFF000000u);
    odd.fld[6] = {24, 0, 0xFF};
    EXPECT_EQ(pack_opcode(odd), 0xFF000000u);
    odd.fld[6] = {20, 0x123, 0xFFF};
    EXPECT_EQ(pack_opcode(odd), 0xFF300000u);  // bits shifted past bit 31 are lost
}

TEST(Registers, TableOrderAndNumbers)
{
    // The table has 51 entries: the 32 numbered registers, then aliases and names used only by
    // K6x, then ERR last.
    ASSERT_EQ(reg_table.size(), 51u);
    const char* const first32[] = {"R0",  "R1",  "R2",  "R3",  "R4",  "R5",  "R6",  "R7",
                                   "AR0", "AR1", "AR2", "AR3", "AR4", "AR5", "AR6", "AR7",
                                   "DP",  "IR0", "IR1", "BK",  "SP",  "ST",  "IE",  "IF",
                                   "IOF", "RS",  "RE",  "RC",  "R8",  "R9",  "R10", "R11"};
    for (unsigned r = 0; r < 32; ++r) {
        EXPECT_STREQ(reg_table[r].name, first32[r]);
        // R8 to R11 (rows 28 to 31) store their number negated. The magnitude of every entry still
        // equals its index, and reg_name(r) returns the same name.
        EXPECT_EQ(reg_table[r].num < 0 ? -reg_table[r].num : reg_table[r].num, static_cast<int>(r));
        EXPECT_EQ(reg_table[r].num < 0, r >= 28);
        EXPECT_STREQ(reg_name(r), first32[r]);
    }
    // Number 32 lies past the 32 named registers and gives "ERR".
    EXPECT_STREQ(reg_name(32), "ERR");
    struct Named {
        const char* name;
        int num;
    };
    // These names keep their sign: IVTP and TVTP are -32 and -33, DIE is -22, F0 to F7 share the
    // numbers of R0 to R7, and FP is 11, the number of AR3.
    const Named others[] = {{"IVTP", -32}, {"TVTP", -33}, {"DIE", -22}, {"IIE", -23}, {"IIF", -24},
                            {"F8", -28},   {"F11", -31},  {"F0", 0},    {"F7", 7},    {"FP", 11},
                            {"ERR", -1}};
    for (const Named& n : others) {
        // The loop has no end guard, so each name listed above must be present in the table.
        int row = 0;
        while (std::strcmp(reg_table[row].name, n.name) != 0)
            ++row;
        EXPECT_EQ(reg_table[row].num, n.num) << n.name;
    }
    EXPECT_STREQ(reg_table.back().name, "ERR");

    // The CPU view lists F0 to F7 first, then R0, AR0 and DP at steps of 8, with RC at 35 and PC
    // last at 36.
    ASSERT_EQ(cpu_reg_names.size(), 37u);
    EXPECT_STREQ(cpu_reg_names[0], "F0");
    EXPECT_STREQ(cpu_reg_names[8], "R0");
    EXPECT_STREQ(cpu_reg_names[16], "AR0");
    EXPECT_STREQ(cpu_reg_names[24], "DP");
    EXPECT_STREQ(cpu_reg_names[35], "RC");
    EXPECT_STREQ(cpu_reg_names[36], "PC");
}

TEST(OpcodeTable, ResetRestoresTheK5xSet)
{
    // reset_opcodes sets K5x_mode back to 1 whatever its earlier value was.
    K5x_mode = 0;
    reset_opcodes();
    EXPECT_EQ(K5x_mode, 1);
}

// The mnemonic index answers what a search from the top of the table finds.
TEST(OpcodeTable, MnemonicIndexFindsTheFirstRowOfEachName)
{
    // The end is found by its id rather than by using OPC_END_ROW, so this check does not depend
    // on that constant.
    int end = 0;
    while (opcode_table[end].id != ID_WORD)
        ++end;
    for (int row = 0; row < end; ++row) {
        int first = 0;
        while (std::strcmp(opcode_table[first].mnem, opcode_table[row].mnem) != 0)
            ++first;
        // find_mnemonic must agree with a linear search from the top, so a repeated spelling such
        // as STI gives 44.
        EXPECT_EQ(find_mnemonic(opcode_table[row].mnem), first) << opcode_table[row].mnem;
    }
    // These names are absent from the table and resolve to the end row. They include an empty
    // name, lower case, a trailing space, ".WORD" (the end row is spelt ".word") and an overlong
    // name.
    for (const char* unknown : {"", "NOPE", "ldi", "LDI ", ".WORD", "ZZZZZZZZZZZZZZZZZZZZ"})
        EXPECT_EQ(opcode_table[find_mnemonic(unknown)].id, ID_WORD) << unknown;
}

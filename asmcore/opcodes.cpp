// The opcode table, built at compile time: single rows are listed as they
// are, the condition families are expanded from their stem by one rule, so
// that the variants and their aliases always come in the same order. Also
// pack_opcode and the K5x selection.
#include "asmcore/opcodes.h"

#include "asmcore/decoders.h"
#include "asmcore/encoders.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace asmcore {

// The module's one mutable record; reset_opcodes below replaces every field with its default
// member initializer, so whatever a run changed in it does not carry into the next.
OpcodeState opcode_state;

void reset_opcodes()
{
    opcode_state = OpcodeState{};
}

namespace {

// The ten classes of rows, each an encoder and decoder pair.
enum class Cls { FLT2, INT2, PMPY, PSTO, INT3, FLT3, NONE, TRP, LONG, FLOW };

// Encoder and decoder of one row class; a row stores both pointers, copied from here when the
// table is built.
struct ClassFns {
    EncodeFn encode;
    DecodeFn decode;
};

// Every enumerator has its case, so the null pair after the switch is reached only by a value
// outside Cls. INT3 and FLT3 share the encoder asm_three and differ only in the decoder.
constexpr ClassFns class_fns(Cls c)
{
    switch (c) {
    case Cls::FLT2: return {asm_float, dasm_float};
    case Cls::INT2: return {asm_integer, dasm_integer};
    case Cls::PMPY: return {asm_par_mpy, dasm_par_mpy};
    case Cls::PSTO: return {asm_par_store, dasm_par_store};
    case Cls::INT3: return {asm_three, dasm_three_int};
    case Cls::FLT3: return {asm_three, dasm_three_float};
    case Cls::NONE: return {asm_noarg, dasm_noarg};
    case Cls::TRP: return {asm_trap, dasm_trap};
    case Cls::LONG: return {asm_long, dasm_long};
    case Cls::FLOW: return {asm_branch, dasm_branch};
    }
    return {nullptr, nullptr};
}

// Condition suffixes in row order, with their 5-bit codes; aliases follow
// the name they stand for, so a word finds the first spelling.
struct CondSuffix {
    const char* name;
    uint32_t code;
};

// Twenty-seven suffixes, so each family adds 27 rows, or 28 with its bare stem; code 11 has no
// spelling. For LDF at shift 23, "LDFEQ" gets 0x40000000 + (5 << 23) = 0x42800000, and "LDFZ" the
// same word one row later.
constexpr CondSuffix COND_SUFFIXES[] = {
    {"U", 0},    {"LO", 1},   {"C", 1},    {"LS", 2},   {"HI", 3},    {"HS", 4},   {"NC", 4},
    {"EQ", 5},   {"Z", 5},    {"NE", 6},   {"NZ", 6},   {"LT", 7},    {"N", 7},    {"LE", 8},
    {"GT", 9},   {"P", 9},    {"GE", 10},  {"NN", 10},  {"NV", 12},   {"V", 13},   {"NUF", 14},
    {"UF", 15},  {"NLV", 16}, {"LV", 17},  {"NLUF", 18}, {"LUF", 19}, {"ZUF", 20},
};

enum class Bare { No, Yes };

// Rows are filled in call order, count being the next free row; that order is the table order the
// mnemonic search depends on. The three parts of a name together must leave room in mnem for the
// terminator.
struct TableBuilder {
    std::array<OPCODE_TBL, OPC_ROWS> rows{};
    int count = 0;

    constexpr void add(int16_t id, const char* a, const char* b, const char* c, uint32_t opcode,
                       uint32_t mask, Cls cls)
    {
        OPCODE_TBL& r = rows[count++];
        r.id = id;
        int n = 0;
        for (const char* part : {a, b, c})
            for (; *part; ++part)
                r.mnem[n++] = *part;
        r.mnem[n] = '\0';
        r.mask = mask;
        r.opcode = opcode;
        r.encode = class_fns(cls).encode;
        r.decode = class_fns(cls).decode;
    }

    // A single row whose whole name is given.
    constexpr void add(int16_t id, const char* mnem, uint32_t opcode, uint32_t mask, Cls cls)
    {
        add(id, mnem, "", "", opcode, mask, cls);
    }

    // A condition family: stem + suffix + tail, the code shifted into the
    // opcode at `shift`; with Bare::Yes the stem alone comes first, code 0.
    constexpr void family(int16_t id, const char* stem, const char* tail, Bare bare, uint32_t opcode,
                          int shift, uint32_t mask, Cls cls)
    {
        // The bare stem takes code 0, so its word is the base opcode itself; for TRAP, "TRAP" is
        // 0x74000020 and "TRAPEQ" is 0x74000020 + (5 << 16) = 0x74050020.
        if (bare == Bare::Yes)
            add(id, stem, "", tail, opcode, mask, cls);
        for (const CondSuffix& s : COND_SUFFIXES)
            add(id, stem, s.name, tail, opcode + (s.code << shift), mask, cls);
    }
};

constexpr std::array<OPCODE_TBL, OPC_ROWS> build_table()
{
    TableBuilder t;
    using enum Cls;
    // Two-operand floating point.
    t.add(1, "ABSF", 0x00000000, 0xFF800000, FLT2);
    t.add(2, "ADDF", 0x01800000, 0xFF800000, FLT2);
    t.add(3, "CMPF", 0x04000000, 0xFF800000, FLT2);
    t.add(4, "FLOAT", 0x05800000, 0xFF800000, FLT2);
    t.add(5, "LDE", 0x06800000, 0xFF800000, FLT2);
    t.add(6, "LDF", 0x07000000, 0xFF800000, FLT2);
    t.add(7, "LDFI", 0x07800000, 0xFF800000, FLT2);
    t.add(8, "LDM", 0x09000000, 0xFF800000, FLT2);
    t.add(9, "MPYF", 0x0A000000, 0xFF800000, FLT2);
    t.add(10, "NEGF", 0x0B800000, 0xFF800000, FLT2);
    t.add(11, "POPF", 0x0EA00000, 0xFFE0FFFF, FLT2);
    t.add(12, "PUSHF", 0x0FA00000, 0xFFE0FFFF, FLT2);
    t.add(13, "RND", 0x11000000, 0xFF800000, FLT2);
    t.add(14, "SUBF", 0x17800000, 0xFF800000, FLT2);
    t.add(15, "SUBRF", 0x19000000, 0xFF800000, FLT2);
    t.add(16, "NORM", 0x0D000000, 0xFF800000, FLT2);
    // Two-operand integer, logic, load, store and special.
    t.add(17, "ABSI", 0x00800000, 0xFF800000, INT2);
    t.add(18, "ADDC", 0x01000000, 0xFF800000, INT2);
    t.add(19, "ADDI", 0x02000000, 0xFF800000, INT2);
    t.add(20, "AND", 0x02800000, 0xFF800000, INT2);
    t.add(21, "ANDN", 0x03000000, 0xFF800000, INT2);
    t.add(22, "ASH", 0x03800000, 0xFF800000, INT2);
    t.add(23, "CMPI", 0x04800000, 0xFF800000, INT2);
    t.add(24, "FIX", 0x05000000, 0xFF800000, FLT2);
    t.add(25, "LDP", 0x08700000, 0xFFFFFF00, INT2);
    t.add(26, "LDI", 0x08000000, 0xFF800000, INT2);
    t.add(27, "LDII", 0x08800000, 0xFF800000, INT2);
    t.add(28, "LSH", 0x09800000, 0xFF800000, INT2);
    t.add(29, "MPYI", 0x0A800000, 0xFF800000, INT2);
    t.add(30, "NEGB", 0x0B000000, 0xFF800000, INT2);
    t.add(31, "NEGI", 0x0C000000, 0xFF800000, INT2);
    t.add(32, "NOP", 0x0C800000, 0xFF9F0000, INT2);
    t.add(33, "NOT", 0x0D800000, 0xFF800000, INT2);
    t.add(34, "POP", 0x0E200000, 0xFFE0FFFF, INT2);
    t.add(35, "PUSH", 0x0F200000, 0xFFE0FFFF, INT2);
    t.add(36, "OR", 0x10000000, 0xFF800000, INT2);
    t.add(37, "ROL", 0x11E00001, 0xFFE0FFFF, INT2);
    t.add(38, "ROLC", 0x12600001, 0xFFE0FFFF, INT2);
    t.add(39, "ROR", 0x12E0FFFF, 0xFFE0FFFF, INT2);
    t.add(40, "RORC", 0x1360FFFF, 0xFFE0FFFF, INT2);
    t.add(41, "RPTS", 0x139B0000, 0xFF9F0000, INT2);
    t.add(42, "STF", 0x14000000, 0xFF800000, INT2);
    t.add(43, "STFI", 0x14800000, 0xFF800000, INT2);
    // One opcode range split by G: STIK for G 0 and 3, STI for G 1 and 2.
    t.add(45, "STIK", 0x15000000, 0xFFE00000, INT2);
    // Two STI rows and two STIK rows share one name each; a name lookup always lands on the
    // earlier of the pair (0x15200000 for STI, 0x15000000 for STIK), the later row serving the
    // decoder's other G values.
    t.add(44, "STI", 0x15200000, 0xFFE00000, INT2);
    t.add(44, "STI", 0x15400000, 0xFFE00000, INT2);
    t.add(45, "STIK", 0x15600000, 0xFFE00000, INT2);
    t.add(46, "STII", 0x15800000, 0xFF800000, INT2);
    t.add(48, "SUBB", 0x16800000, 0xFF800000, INT2);
    t.add(49, "SUBC", 0x17000000, 0xFF800000, INT2);
    t.add(50, "SUBI", 0x18000000, 0xFF800000, INT2);
    t.add(51, "SUBRB", 0x18800000, 0xFF800000, INT2);
    t.add(52, "SUBRI", 0x19800000, 0xFF800000, INT2);
    t.add(53, "TSTB", 0x1A000000, 0xFF800000, INT2);
    t.add(54, "XOR", 0x1A800000, 0xFF800000, INT2);
    t.add(55, "IACK", 0x1B000000, 0xFF9F0000, INT2);
    // Parallel multiply with add or subtract, with and without the 3.
    t.add(56, "MPYF3 || ADDF3", 0x80000000, 0xFC000000, PMPY);
    t.add(57, "MPYF3 || SUBF3", 0x84000000, 0xFC000000, PMPY);
    t.add(58, "MPYI3 || ADDI3", 0x88000000, 0xFC000000, PMPY);
    t.add(59, "MPYI3 || SUBI3", 0x8C000000, 0xFC000000, PMPY);
    // The spellings without the 3 repeat the id, opcode and mask of the rows above, so either
    // spelling encodes the same word.
    t.add(56, "MPYF || ADDF", 0x80000000, 0xFC000000, PMPY);
    t.add(57, "MPYF || SUBF", 0x84000000, 0xFC000000, PMPY);
    t.add(58, "MPYI || ADDI", 0x88000000, 0xFC000000, PMPY);
    t.add(59, "MPYI || SUBI", 0x8C000000, 0xFC000000, PMPY);
    // Parallel pairs with a store or a second load.
    t.add(60, "STF || STF", 0xC0000000, 0xFE380000, PSTO);
    t.add(61, "STI || STI", 0xC2000000, 0xFE380000, PSTO);
    t.add(62, "LDF || LDF", 0xC4000000, 0xFE070000, PSTO);
    t.add(63, "LDI || LDI", 0xC6000000, 0xFE070000, PSTO);
    t.add(64, "ABSF || STF", 0xC8000000, 0xFE380000, PSTO);
    t.add(65, "ABSI || STI", 0xCA000000, 0xFE380000, PSTO);
    t.add(66, "ADDF3 || STF", 0xCC000000, 0xFE000000, PSTO);
    t.add(67, "ADDI3 || STI", 0xCE000000, 0xFE000000, PSTO);
    t.add(68, "AND3 || STI", 0xD0000000, 0xFE000000, PSTO);
    t.add(69, "ASH3 || STI", 0xD2000000, 0xFE000000, PSTO);
    t.add(66, "ADDF || STF", 0xCC000000, 0xFE000000, PSTO);
    t.add(67, "ADDI || STI", 0xCE000000, 0xFE000000, PSTO);
    t.add(68, "AND || STI", 0xD0000000, 0xFE000000, PSTO);
    t.add(69, "ASH || STI", 0xD2000000, 0xFE000000, PSTO);
    t.add(70, "FIX || STI", 0xD4000000, 0xFE380000, PSTO);
    t.add(71, "FLOAT || STF", 0xD6000000, 0xFE380000, PSTO);
    t.add(72, "LDF || STF", 0xD8000000, 0xFE380000, PSTO);
    t.add(73, "LDI || STI", 0xDA000000, 0xFE380000, PSTO);
    t.add(74, "LSH3 || STI", 0xDC000000, 0xFE000000, PSTO);
    t.add(75, "MPYF3 || STF", 0xDE000000, 0xFE000000, PSTO);
    t.add(76, "MPYI3 || STI", 0xE0000000, 0xFE000000, PSTO);
    t.add(75, "MPYF || STF", 0xDE000000, 0xFE000000, PSTO);
    t.add(76, "MPYI || STI", 0xE0000000, 0xFE000000, PSTO);
    t.add(77, "NEGF || STF", 0xE2000000, 0xFE380000, PSTO);
    t.add(78, "NEGI || STI", 0xE4000000, 0xFE380000, PSTO);
    t.add(79, "NOT || STI", 0xE6000000, 0xFE380000, PSTO);
    t.add(80, "OR3 || STI", 0xE8000000, 0xFE000000, PSTO);
    t.add(81, "SUBF3 || STF", 0xEA000000, 0xFE000000, PSTO);
    t.add(82, "SUBI3 || STI", 0xEC000000, 0xFE000000, PSTO);
    t.add(81, "SUBF || STF", 0xEA000000, 0xFE000000, PSTO);
    t.add(82, "SUBI || STI", 0xEC000000, 0xFE000000, PSTO);
    t.add(83, "XOR3 || STI", 0xEE000000, 0xFE000000, PSTO);
    t.add(83, "XOR || STI", 0xEE000000, 0xFE000000, PSTO);
    // Three-operand integer and floating point.
    t.add(84, "ADDC3", 0x20000000, 0xFF800000, INT3);
    t.add(85, "ADDI3", 0x21000000, 0xFF800000, INT3);
    t.add(86, "AND3", 0x21800000, 0xFF800000, INT3);
    t.add(87, "ANDN3", 0x22000000, 0xFF800000, INT3);
    t.add(88, "ASH3", 0x22800000, 0xFF800000, INT3);
    t.add(89, "CMPI3", 0x23800000, 0xFF9F0000, INT3);
    t.add(90, "LSH3", 0x24000000, 0xFF800000, INT3);
    t.add(91, "MPYI3", 0x25000000, 0xFF800000, INT3);
    t.add(92, "OR3", 0x25800000, 0xFF800000, INT3);
    t.add(93, "SUBB3", 0x26000000, 0xFF800000, INT3);
    t.add(94, "SUBI3", 0x27000000, 0xFF800000, INT3);
    t.add(95, "TSTB3", 0x27800000, 0xFF9F0000, INT3);
    t.add(96, "XOR3", 0x28000000, 0xFF800000, INT3);
    t.add(99, "ADDF3", 0x20800000, 0xFF800000, FLT3);
    t.add(100, "CMPF3", 0x23000000, 0xFF9F0000, FLT3);
    t.add(101, "MPYF3", 0x24800000, 0xFF800000, FLT3);
    t.add(102, "SUBF3", 0x26800000, 0xFF800000, FLT3);
    // Without operands.
    t.add(47, "SIGI", 0x16000000, 0xFFFFFFFF, NONE);
    t.add(115, "IDLE", 0x06000000, 0xFFFFFFFF, NONE);
    t.add(116, "IDLE2", 0x06000001, 0xFFFFFFFF, NONE);
    t.add(117, "LOPOWER", 0x10800001, 0xFFFFFFFF, NONE);
    t.add(118, "MAXSPEED", 0x10800000, 0xFFFFFFFF, NONE);
    t.add(119, "SWI", 0x66000000, 0xFFFFFFFF, NONE);
    // Condition families. TRAP6x is spelt in capitals like every mnemonic,
    // because the assembler compares the upper-cased source text.
    t.family(113, "TRAP", "", Bare::Yes, 0x74000020, 16, 0xFFFFFFE0, TRP);
    // TRAP6X leaves nine low bits to its operand where TRAP leaves five.
    t.family(114, "TRAP6X", "", Bare::Yes, 0x74000000, 16, 0xFFFFFE00, TRP);
    // Bare::No because plain LDF and LDI are already rows with their own opcodes, and a name
    // lookup would find those earlier rows first anyway.
    t.family(108, "LDF", "", Bare::No, 0x40000000, 23, 0xFF800000, FLT2);
    t.family(107, "LDI", "", Bare::No, 0x50000000, 23, 0xFF800000, INT2);
    // This row comes before the CALL family, whose Bare::No keeps "CALL" itself from reappearing;
    // "CALL" thus means this LONG row, and only the suffixed names use the FLOW encoding.
    t.add(112, "CALL", 0x62000000, 0xFF000000, LONG);
    t.add(122, "RPTB", 0x64000000, 0xFF000000, LONG);
    t.family(111, "RETS", "", Bare::Yes, 0x78800000, 16, 0xFFFFFFFF, FLOW);
    t.family(110, "RETI", "", Bare::Yes, 0x78000000, 16, 0xFFFFFFFF, FLOW);
    t.family(109, "CALL", "", Bare::No, 0x70000000, 16, 0xFDFF0000, FLOW);
    t.family(103, "DB", "", Bare::Yes, 0x6C000000, 16, 0xFC3F0000, FLOW);
    // Tail "D" after the suffix gives "DBD", "DBUD", "DBEQD" and so on; the 0x00200000 bit is the
    // only difference from the DB rows.
    t.family(104, "DB", "D", Bare::Yes, 0x6C200000, 16, 0xFC3F0000, FLOW);
    t.add(120, "BR", 0x60000000, 0xFF000000, LONG);
    t.add(121, "BRD", 0x61000000, 0xFF000000, LONG);
    t.family(105, "B", "", Bare::Yes, 0x68000000, 16, 0xFDFF0000, FLOW);
    // With Bare::No and tail "D", this family adds "BUD", "BEQD" and the like, but no row named
    // "BD".
    t.family(106, "B", "D", Bare::No, 0x68200000, 16, 0xFDFF0000, FLOW);
    // K6x additions and the end row.
    t.add(123, "LDA", 0x1E800000, 0xFF800000, INT2);
    t.add(124, "FRIEEE", 0x1C000000, 0xFF800000, INT2);
    t.add(125, "TOIEEE", 0x1B800000, 0xFF800000, FLT2);
    // The end row. The mnemonic index stops before the first ID_WORD row, and Assemble_Line
    // answers BAD_OPCD for any lookup that yields a row with this id.
    t.add(126, ".word", 0x00000000, 0x00000000, INT2);
    // Adding or removing a row needs a matching change to OPC_ROWS, or the constant evaluation
    // reaches the throw and fails.
    if (t.count != OPC_ROWS)
        throw "opcode table row count";  // stops the compile
    return t.rows;
}

}  // namespace

// constinit requires the table to be finished at compile time, so it holds its rows before any
// dynamic initializer, including the mnemonic index, reads it.
constinit const std::array<OPCODE_TBL, OPC_ROWS> opcode_table = build_table();

// Starts from the row's fixed bits, then ORs in each field as value masked then shifted. For
// example, value 0x25 with mask 0x1F at pos 16 adds 0x00050000. A field whose mask is 0 is
// skipped, which is why instruction_line clears every mask before the encoder runs; bits that move
// past bit 31 are lost.
uint32_t pack_opcode(const INSTR& ins)
{
    uint32_t word = ins.opcode & ins.mask;
    for (const OPFIELD& f : ins.fld) {
        if (f.mask == 0 || f.pos < 0 || f.pos >= 32)
            continue;
        word |= (static_cast<uint32_t>(f.value) & f.mask) << f.pos;
    }
    return word;
}

// Decided by id, so every row of a family, such as both STIK rows or all TRAP6X variants, is
// flagged. An index outside the table answers 0.
int is_k6x_only(int row)
{
    if (row < 0 || row >= OPC_ROWS)
        return 0;
    switch (opcode_table[row].id) {
    case ID_STIK:
    case ID_TRAP6X:
    case ID_LDA:
    case ID_FRIEEE:
    case ID_TOIEEE:
        return 1;
    default:
        return 0;
    }
}

namespace {

// The view points into the mnem array of a row of opcode_table, which lasts for the whole program,
// so the index never dangles.
struct MnemonicRow {
    std::string_view mnem;
    int row;
};

// The first row of every mnemonic before the ".word" row, sorted by name:
// what a search of the table from its top finds, without reading 431 rows.
std::vector<MnemonicRow> build_mnemonic_index()
{
    // stable_sort keeps table order among equal names, so for STI the earlier row comes first: the
    // same row a scan from the top would meet.
    std::vector<MnemonicRow> index;
    for (int row = 0; row < OPC_ROWS && opcode_table[row].id != ID_WORD; ++row)
        index.push_back({std::string_view(opcode_table[row].mnem, ::strnlen(opcode_table[row].mnem, MNEM_SIZE)), row});
    std::stable_sort(index.begin(), index.end(),
                     [](const MnemonicRow& a, const MnemonicRow& b) { return a.mnem < b.mnem; });
    return index;
}

}  // namespace

int find_mnemonic(const char* mnemonic)
{
    // Built once, on the first call, after opcode_table is complete.
    static const std::vector<MnemonicRow> index = build_mnemonic_index();
    const std::string_view name(mnemonic);
    // The comparison is exact and case-sensitive, which is why Assemble_Line upper-cases the
    // mnemonic first. lower_bound gives the first entry not below the name, and only an equal name
    // counts; anything else, the empty name included, answers OPC_END_ROW.
    auto it = std::lower_bound(index.begin(), index.end(), name,
                               [](const MnemonicRow& e, std::string_view n) { return e.mnem < n; });
    if (it == index.end() || it->mnem != name)
        return OPC_END_ROW;
    return it->row;
}

}  // namespace asmcore

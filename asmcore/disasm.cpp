// The disassembler's entry: the lookup of a word's row (a hash on the top
// nine bits, else a search of the table), the K5x refusal and the ".word"
// fallback around the class decoders.
#include "asmcore/disasm.h"

#include "asmcore/dasm_text.h"
#include "asmcore/opcodes.h"

namespace asmcore {

DisasmState disasm_state;

namespace {

// The hash decides some rows (LDP words go to LDI), so a lookup never runs
// without it: the first one builds it when Init_Dasm_Hash has not run.
constexpr bool& hash_built = disasm_state.hash_built;

constexpr uint32_t TOP_NINE = 0xFF800000;

// For each top-nine-bit value, the first row whose fixed top bits agree with
// it: no earlier row can fit such a word, so the table search may start
// there and still finds the first fitting row.
constexpr std::array<int16_t, DASM_HASH_SIZE>& search_start = disasm_state.search_start;

bool fits_top_nine(const OPCODE_TBL& r, uint32_t key)
{
    return (key & r.mask & TOP_NINE) == (r.opcode & TOP_NINE);
}

int16_t first_candidate(uint32_t v)
{
    int16_t row = 0;
    while (!fits_top_nine(opcode_table[row], v << 23))
        ++row;  // stops at the end row at the latest
    return row;
}

// The hash answers only for top-nine-bit values that exactly one row fixes
// entirely within those bits (besides the end row, which fits everything).
int16_t hash_entry(uint32_t v)
{
    const uint32_t key = v << 23;
    int count = 0;
    int16_t last = -1;
    for (int row = 0; row < OPC_ROWS; ++row) {
        const OPCODE_TBL& r = opcode_table[row];
        if ((key & r.mask) != (r.opcode & TOP_NINE))
            continue;
        if ((r.mask & ~TOP_NINE) == 0)
            ++count;
        if (r.id == ID_WORD)
            break;
        last = static_cast<int16_t>(row);
    }
    return count == 2 ? last : -1;
}

}  // namespace

void reset_disasm()
{
    disasm_state = DisasmState{};
}

void Init_Dasm_Hash()
{
    for (uint32_t v = 0; v < DASM_HASH_SIZE; ++v) {
        dasm_hash[v] = hash_entry(v);
        search_start[v] = first_candidate(v);
    }
    hash_built = true;
}

int find_opcode(uint32_t word)
{
    if (!hash_built)
        Init_Dasm_Hash();
    int16_t e = dasm_hash[word >> 23];
    if (e != -1) {
        ++Hash_hit;
        return e;
    }
    ++Hash_miss;
    int row = search_start[word >> 23];
    while ((word & opcode_table[row].mask) != opcode_table[row].opcode)
        ++row;  // the end row fits every word and stops the search
    return row;
}

int Disassemble(uint32_t address, uint32_t word, char* out)
{
    out[0] = '\0';
    const int row = find_opcode(word);
    const OPCODE_TBL& r = opcode_table[row];
    if (r.mask == 0 || (K5x_mode == 1 && is_k6x_only(row))) {
        word_line(out, word);
        return 1;
    }
    dasm_pc = address;
    if (r.decode(row, static_cast<uint16_t>(word), static_cast<uint16_t>(word >> 16), out) != 0) {
        word_line(out, word);
        return 1;
    }
    return 0;
}

}  // namespace asmcore

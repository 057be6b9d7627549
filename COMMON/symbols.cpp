// The symbol table with its name pool, and the section table. Plain arrays
// searched linearly in row order; nothing here allocates.
#include "COMMON/symbols.h"

#include <cstring>

namespace common {

SymbolState symbol_state;

namespace {

// Skips the separators that argstart skips, without writing: a CR, LF or ";"
// there, or the scan limit, leaves nothing of the name.
const char* name_start(const char* p)
{
    for (int skipped = 0; skipped < ARG_SCAN_LIMIT; ++skipped, ++p) {
        switch (*p) {
        case ' ':
        case '\t':
        case ',':
        case ':':
            continue;
        case '\r':
        case '\n':
        case ';':
            return "";
        default:
            return p;
        }
    }
    return "";
}

// The first row holding the name, -1 when none. Emptied names (removed
// defines) are never found, not even by an empty name.
int find_row(const char* name)
{
    if (name[0] == '\0')
        return -1;
    for (int row = 0; row < last_ref; ++row)
        if (strexact(SYM[row].sptr, name))
            return row;
    return -1;
}

} // namespace

MSGS xref_add(const char* name, std::uint32_t value, std::int8_t numt, std::int8_t symt)
{
    if (find_row(name) >= 0)
        return MULT_REF;
    if (last_ref >= SYM_MAX)
        return FATAL_SYM1;
    const std::size_t free_bytes =
        static_cast<std::size_t>(symbols.data() + symbols.size() - symbol_ptr);
    const std::size_t need = std::strlen(name) + 1;
    // The reserve alone does not protect the pool from a long name read from
    // a file, so the name's real length is checked as well.
    if (free_bytes < SYMBOL_RESERVE || need > free_bytes)
        return FATAL_SYM2;
    std::memcpy(symbol_ptr, name, need);
    XREF_TABLE& row = SYM[static_cast<std::size_t>(last_ref)];
    row.sptr = symbol_ptr;
    row.value = static_cast<std::int32_t>(value);
    row.numt = numt;
    row.symt = symt;
    symbol_ptr += need;
    SYM[static_cast<std::size_t>(last_ref) + 1].numt = 0;
    ++last_ref;
    return NO_ERR;
}

int symb_defined(const char* name)
{
    return find_row(name) + 1;
}

int ref_offs(const char* name)
{
    return find_row(name);
}

MSGS ref_mod(const char* name, std::uint32_t value)
{
    const int row = find_row(name);
    if (row < 0)
        return NO_REF;
    SYM[static_cast<std::size_t>(row)].value = static_cast<std::int32_t>(value);
    return NO_ERR;
}

MSGS xref_mod2(const char* name, std::uint32_t value, std::int8_t numt, std::int8_t symt)
{
    const int row = find_row(name);
    if (row < 0)
        return NO_REF;
    XREF_TABLE& sym = SYM[static_cast<std::size_t>(row)];
    sym.value = static_cast<std::int32_t>(value);
    sym.numt = numt;
    sym.symt = symt;
    return NO_ERR;
}

std::int8_t ref_value(const char* name, std::int32_t* value)
{
    const int row = find_row(name_start(name));
    if (row < 0)
        return 0;
    const XREF_TABLE& sym = SYM[static_cast<std::size_t>(row)];
    *value = sym.value;
    return sym.symt == 2 ? 1 : sym.numt;
}

int get_label(char* out, std::uint32_t address, int blanks)
{
    for (int row = 0; row < last_ref; ++row) {
        const XREF_TABLE& sym = SYM[static_cast<std::size_t>(row)];
        if (sym.symt != 2 || static_cast<std::uint32_t>(sym.value) != address)
            continue;
        // COFF symbols carry their source file behind a colon; the display
        // drops it after cutting the name to 12 characters.
        std::size_t n = std::strlen(sym.sptr);
        if (n > 12)
            n = 12;
        const void* colon = std::memchr(sym.sptr, ':', n);
        if (colon != nullptr)
            n = static_cast<std::size_t>(static_cast<const char*>(colon) - sym.sptr);
        const std::size_t pad = blanks > 0 ? static_cast<std::size_t>(blanks) : 0;
        std::memset(out, ' ', pad);
        std::memcpy(out + pad, sym.sptr, n);
        out[pad + n] = '\0';
        return 1;
    }
    out[0] = '\0';
    return 0;
}

void Symbol_Clear(int level)
{
    if (level != 0) {
        last_ref = post_boot_sym;
        symbol_ptr = post_boot_symbols;
        return;
    }
    last_ref = 0;
    post_boot_sym = 0;
    symbol_ptr = symbols.data();
    post_boot_symbols = symbols.data();
}

void remove_defines()
{
    for (int row = 0; row < last_ref; ++row)
        if (SYM[static_cast<std::size_t>(row)].symt == 3)
            SYM[static_cast<std::size_t>(row)].sptr[0] = '\0';
}

void reset_symbols()
{
    symbol_state = SymbolState{};
    // The fresh record's pool pointers pointed into the temporary it was
    // copied from: they start at this record's own pool.
    symbol_ptr = symbols.data();
    post_boot_symbols = symbols.data();
}

} // namespace common

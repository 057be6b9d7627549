// The symbol table, its name pool and lookups, and the section table.
#include "COMMON/symbols.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace common;

namespace {

// The table, pool, marks and section rows are globals shared by every test, so each test starts
// from reset_symbols().
class Symbols : public ::testing::Test {
protected:
    void SetUp() override { reset_symbols(); }

    // Bytes of the name pool still free.
    static std::size_t pool_free()
    {
        // symbol_ptr is the next free byte of the pool, so the free bytes are its distance to the
        // pool's end.
        return static_cast<std::size_t>(symbols.data() + symbols.size() - symbol_ptr);
    }

    // What the link start-up does at its end: mark the table's state.
    static void mark_post_boot()
    {
        // A Symbol_Clear with a non-zero level goes back to these two marks.
        post_boot_sym = last_ref;
        post_boot_symbols = symbol_ptr;
    }
};

} // namespace

TEST_F(Symbols, StartsEmptyWithOneSectionRow)
{
    EXPECT_EQ(last_ref, 0);
    EXPECT_EQ(symbol_ptr, symbols.data());
    EXPECT_EQ(post_boot_sym, 0);
    EXPECT_EQ(post_boot_symbols, symbols.data());
    // A reset leaves one section row in use, row 0 starting at 0, with row 31 unnamed.
    EXPECT_EQ(last_segment, 1);
    EXPECT_EQ(current_seg, 1);
    EXPECT_EQ(SEG[0].start, 0);
    EXPECT_EQ(SEG[31].name[0], '\0');
}

TEST_F(Symbols, AddAndLookUp)
{
    ASSERT_EQ(xref_add("LOOP", 0x809800, 1, 2), NO_ERR);
    ASSERT_EQ(xref_add("Loop", 7, 1, 1), NO_ERR); // differs in case only: a new symbol
    ASSERT_EQ(xref_add("PI", 0x01490FDB, 2, 1), NO_ERR);
    EXPECT_EQ(last_ref, 3);
    EXPECT_STREQ(SYM[0].sptr, "LOOP");
    EXPECT_EQ(SYM[0].value, 0x809800);
    EXPECT_EQ(SYM[3].numt, 0); // the row after the last is marked unused

    struct Case {
        const char* name;
        int row; // 0-based, -1 absent
    } cases[] = {{"LOOP", 0}, {"Loop", 1}, {"PI", 2}, {"loop", -1}, {"LOO", -1},
                 {"LOOP ", -1}, {"", -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(ref_offs(c.name), c.row) << c.name;
        // symb_defined answers the 1-based row, so row + 1 gives 0 for every absent name.
        EXPECT_EQ(symb_defined(c.name), c.row + 1) << c.name;
    }
}

TEST_F(Symbols, DuplicateIsRefusedAndChangesNothing)
{
    ASSERT_EQ(xref_add("X", 1, 1, 1), NO_ERR);
    // Kept to show that a refused duplicate takes no pool space.
    char* const ptr = symbol_ptr;
    EXPECT_EQ(xref_add("X", 2, 2, 2), MULT_REF);
    EXPECT_EQ(last_ref, 1);
    EXPECT_EQ(symbol_ptr, ptr);
    EXPECT_EQ(SYM[0].value, 1);
    EXPECT_EQ(SYM[0].numt, 1);
}

TEST_F(Symbols, RowLimitIs1023)
{
    // The names "0" to "1022" are distinct decimal texts, so none of them is refused as a
    // duplicate.
    for (int i = 0; i < SYM_MAX; ++i)
        ASSERT_EQ(xref_add(std::to_string(i).c_str(), static_cast<std::uint32_t>(i), 1, 1), NO_ERR) << i;
    EXPECT_EQ(last_ref, 1023);
    EXPECT_EQ(xref_add("one more", 0, 1, 1), FATAL_SYM1);
    EXPECT_EQ(xref_add("5", 0, 1, 1), MULT_REF); // the duplicate test comes first
    EXPECT_EQ(last_ref, 1023);
    // Even with the table full, the row after the last stays marked unused.
    EXPECT_EQ(SYM[1023].numt, 0);
    EXPECT_EQ(ref_offs("1022"), 1022);
}

TEST_F(Symbols, PoolKeepsItsReserveAndRefusesLongNames)
{
    // Fill the pool with long names until the 32-byte reserve is reached.
    const std::string body(99, 'N');
    int i = 0;
    MSGS rc;
    // Each name is 99 N's plus a number, so when one is refused, less than the reserve plus one
    // such name is left.
    while ((rc = xref_add((body + std::to_string(i)).c_str(), 0, 1, 1)) == NO_ERR)
        ++i;
    EXPECT_EQ(rc, FATAL_SYM2);
    EXPECT_LT(pool_free(), 32u + body.size() + 4);

    // Below the reserve even a short name is refused.
    reset_symbols();
    // With 31 bytes free, below the 32-byte reserve, even "A" and its terminator are refused; at
    // 32 the same name is taken.
    symbol_ptr = symbols.data() + symbols.size() - 31;
    EXPECT_EQ(xref_add("A", 0, 1, 1), FATAL_SYM2);
    symbol_ptr = symbols.data() + symbols.size() - 32;
    EXPECT_EQ(xref_add("A", 0, 1, 1), NO_ERR);
}

TEST_F(Symbols, NameLongerThanThePoolNeverWritesPastIt)
{
    struct Case {
        std::size_t free_bytes;
        std::size_t name_length;
        MSGS rc;
    } cases[] = {
        {SYMBOL_POOL, 20000, FATAL_SYM2},
        {SYMBOL_POOL, SYMBOL_POOL, FATAL_SYM2},
        {SYMBOL_POOL, SYMBOL_POOL - 1, NO_ERR}, // fills the pool exactly
        {40, 40, FATAL_SYM2},
        {40, 39, NO_ERR},
        {40, 31, NO_ERR},
    };
    for (const Case& c : cases) {
        reset_symbols();
        // This leaves exactly free_bytes in the pool. The cases expect a name to fit with its
        // terminator (39 of 40 free, or SYMBOL_POOL - 1 filling the pool), and the reserve only to
        // be free before the add, as 31 of 40 is taken too.
        symbol_ptr = symbols.data() + symbols.size() - c.free_bytes;
        char* const before = symbol_ptr;
        const std::string name(c.name_length, 'L');
        EXPECT_EQ(xref_add(name.c_str(), 0, 1, 1), c.rc) << c.free_bytes << "/" << c.name_length;
        if (c.rc == NO_ERR) {
            // The pointer moves past the name and its terminator.
            EXPECT_EQ(symbol_ptr, before + c.name_length + 1);
            EXPECT_LE(symbol_ptr, symbols.data() + symbols.size());
            EXPECT_EQ(symb_defined(name.c_str()), 1);
        } else {
            EXPECT_EQ(symbol_ptr, before);
            EXPECT_EQ(last_ref, 0);
        }
    }
}

TEST_F(Symbols, ModifyValuesAndTypes)
{
    ASSERT_EQ(xref_add("V", 1, 1, 1), NO_ERR);
    EXPECT_EQ(ref_mod("V", 0xFFFFFFFF), NO_ERR);
    // 0xFFFFFFFF stored in the signed value reads back as -1.
    EXPECT_EQ(SYM[0].value, -1);
    EXPECT_EQ(ref_mod("W", 5), NO_REF);
    EXPECT_EQ(xref_mod2("V", 0x40000000, 2, 3), NO_ERR);
    EXPECT_EQ(SYM[0].value, 0x40000000);
    EXPECT_EQ(SYM[0].numt, 2);
    EXPECT_EQ(SYM[0].symt, 3);
    // Lookups are case-sensitive, so "v" does not find "V".
    EXPECT_EQ(xref_mod2("v", 0, 1, 1), NO_REF);
}

TEST_F(Symbols, RefValueSkipsSeparatorsAndComparesWhole)
{
    ASSERT_EQ(xref_add("START", 0x809800, 1, 2), NO_ERR); // label
    ASSERT_EQ(xref_add("COUNT", 12, 1, 1), NO_ERR);       // integer
    ASSERT_EQ(xref_add("GAIN", 0x3F800000, 2, 1), NO_ERR); // float
    ASSERT_EQ(xref_add("TMP", 99, 0, 0), NO_ERR);          // evaluator temporary
    ASSERT_EQ(xref_add("LST", 5, 4, 1), NO_ERR);           // number type from a list file

    struct Case {
        const char* text;
        std::int8_t result;
        std::int32_t value; // expected when found; 0x55 stays when absent
    } cases[] = {
        {"START", 1, 0x809800},   {" ,START", 1, 0x809800}, {"\t:,START", 1, 0x809800},
        {"COUNT", 1, 12},         {"GAIN", 2, 0x3F800000},  {"TMP", 0, 99},
        {"LST", 4, 5},            {"START ", 0, 0x55},      {"START,X", 0, 0x55},
        {"start", 0, 0x55},       {"\nSTART", 0, 0x55},     {" ;START", 0, 0x55},
        {"NOPE", 0, 0x55},        {"", 0, 0x55},
    };
    for (const Case& c : cases) {
        // Leading blanks, tabs, commas and colons are skipped, but a newline or semicolon is not,
        // and any text after the name means no match. The result is the number type, so TMP's 0 is
        // told from an absent name only by v being changed.
        std::int32_t v = 0x55;
        EXPECT_EQ(ref_value(c.text, &v), c.result) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    std::int32_t v = 0x55;
    // With 120 leading blanks nothing is found, while 119 still find COUNT: the skipping stops
    // after a fixed count.
    EXPECT_EQ(ref_value((std::string(120, ' ') + "COUNT").c_str(), &v), 0);
    EXPECT_EQ(ref_value((std::string(119, ' ') + "COUNT").c_str(), &v), 1);
    EXPECT_EQ(v, 12);
}

TEST_F(Symbols, GetLabelShowsTheFirstLabelCut)
{
    ASSERT_EQ(xref_add("VAR", 0x100, 1, 1), NO_ERR); // not a label: never shown
    ASSERT_EQ(xref_add("FIRST", 0x100, 1, 2), NO_ERR);
    ASSERT_EQ(xref_add("SECOND", 0x100, 1, 2), NO_ERR);
    ASSERT_EQ(xref_add("_main:prog.c", 0x200, 1, 2), NO_ERR);
    ASSERT_EQ(xref_add("ABCDEFGHIJKLMNOP", 0x300, 1, 2), NO_ERR);
    ASSERT_EQ(xref_add("ABCDEFGHIJKLM:x.c", 0x400, 1, 2), NO_ERR);
    ASSERT_EQ(xref_add("ONLYVAR", 0x500, 1, 1), NO_ERR);

    struct Case {
        std::uint32_t address;
        int blanks;
        int found;
        const char* out;
    } cases[] = {
        {0x100, 0, 1, "FIRST"},          {0x100, 3, 1, "   FIRST"},
        {0x200, 0, 1, "_main"},          {0x300, 0, 1, "ABCDEFGHIJKL"},
        {0x400, 1, 1, " ABCDEFGHIJKL"},  {0x500, 2, 0, ""},
        {0x600, 0, 0, ""},               {0x100, -4, 1, "FIRST"},
    };
    for (const Case& c : cases) {
        char out[64];
        // Filling with 'Z' shows that get_label ends its text even when it finds nothing.
        std::memset(out, 'Z', sizeof out);
        // Only rows of symt 2 count, and the first at the address wins. A name is cut at ':' and
        // after 12 characters, and `blanks` spaces come before it; a negative count adds none.
        EXPECT_EQ(get_label(out, c.address, c.blanks), c.found) << std::hex << c.address;
        EXPECT_STREQ(out, c.out) << std::hex << c.address;
    }
}

TEST_F(Symbols, ClearBackToPostBootMarksOrEmpty)
{
    ASSERT_EQ(xref_add("SIZELOC", 0x809FFE, 1, 1), NO_ERR);
    ASSERT_EQ(xref_add(">> End of Kernel<<", 0, 1, 1), NO_ERR);
    // The marks fall after SIZELOC and the kernel end row, so a level-1 clear keeps those two.
    mark_post_boot();
    char* const mark = symbol_ptr;
    ASSERT_EQ(xref_add("MAIN", 0x809800, 1, 2), NO_ERR);
    ASSERT_EQ(xref_add("LOOP", 0x809810, 1, 2), NO_ERR);

    Symbol_Clear(1);
    EXPECT_EQ(last_ref, 2);
    EXPECT_EQ(symbol_ptr, mark);
    EXPECT_EQ(symb_defined("SIZELOC"), 1);
    EXPECT_EQ(symb_defined("MAIN"), 0);
    EXPECT_EQ(xref_add("MAIN", 0x809900, 1, 2), NO_ERR); // reloaded: pool space reused
    // The reloaded name starts at the mark, in the pool space the clear gave back.
    EXPECT_EQ(SYM[2].sptr, mark);
    EXPECT_EQ(SYM[2].value, 0x809900);

    Symbol_Clear(-1); // any non-zero level
    EXPECT_EQ(last_ref, 2);

    // Level 0 empties the table and also moves both marks back to the start.
    Symbol_Clear(0);
    EXPECT_EQ(last_ref, 0);
    EXPECT_EQ(post_boot_sym, 0);
    EXPECT_EQ(symbol_ptr, symbols.data());
    EXPECT_EQ(post_boot_symbols, symbols.data());
    EXPECT_EQ(symb_defined("SIZELOC"), 0);
    Symbol_Clear(1); // marks now at the start: stays empty
    EXPECT_EQ(last_ref, 0);
}

TEST_F(Symbols, RemoveDefinesHidesOnlyDefines)
{
    ASSERT_EQ(xref_add("KEEP", 1, 1, 1), NO_ERR);
    ASSERT_EQ(xref_add("DEF1", 2, 1, 3), NO_ERR);
    ASSERT_EQ(xref_add("LBL", 3, 1, 2), NO_ERR);
    ASSERT_EQ(xref_add("DEF2", 4, 2, 3), NO_ERR);
    char* const ptr = symbol_ptr;

    // The defines are the rows of symt 3; only their names are emptied.
    remove_defines();
    EXPECT_EQ(last_ref, 4); // rows and pool space stay
    EXPECT_EQ(symbol_ptr, ptr);
    EXPECT_EQ(symb_defined("DEF1"), 0);
    EXPECT_EQ(symb_defined("DEF2"), 0);
    EXPECT_EQ(symb_defined("KEEP"), 1);
    EXPECT_EQ(symb_defined("LBL"), 3);
    // An emptied name is not a name: nothing finds it, not even the empty text.
    std::int32_t v = 0x55;
    EXPECT_EQ(ref_value("\n", &v), 0);
    EXPECT_EQ(v, 0x55);
    EXPECT_EQ(ref_offs(""), -1);
    EXPECT_EQ(ref_mod("", 0), NO_REF);

    EXPECT_EQ(xref_add("DEF1", 20, 1, 3), NO_ERR); // defined again in the next pass
    // The new DEF1 takes row 4, after the emptied rows, which stay in use.
    EXPECT_EQ(ref_offs("DEF1"), 4);
}

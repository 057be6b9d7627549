// The text helpers: exact comparison, argument scanners and tab expansion.
#include "COMMON/strhelp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace common;

namespace {

// The scanners may write into the text, so they must refuse constant text.
template <class T>
concept Scans = requires(T p) {
    argstart(p);
    argend(p, std::int8_t{0});
};
// Both checks run at compile time: a `char*` must be accepted by `argstart` and `argend`, and a
// `const char*` must fail overload resolution, so making either scanner take constant text stops
// the build.
static_assert(Scans<char*>);
static_assert(!Scans<const char*>);

} // namespace

// `strexact` answers 1 only for identical text, so a prefix either way ("LOAD" against "LOADHEX"),
// a tail ("OAD"), a case difference or one empty side gives 0, while two empty strings are equal.
TEST(Strexact, EqualOnlyWhenWhollyEqual)
{
    struct Case {
        const char* a;
        const char* b;
        int equal;
    } cases[] = {
        {"LOAD", "LOAD", 1}, {"", "", 1},      {"LOAD", "Load", 0}, {"LOAD", "LOADHEX", 0},
        {"LOADHEX", "LOAD", 0}, {"LOAD", "", 0}, {"", "LOAD", 0},   {"OAD", "LOAD", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strexact(c.a, c.b), c.equal) << c.a << " | " << c.b;
}

// Blanks, tabs, commas and colons are skipped; a ";" or a line end is overwritten with a
// terminator, which is why `rest` is empty at offset 2 for "  ;comment". The skip stops after 120
// characters: 119 blanks then "X" reach the X, while 120 blanks or 200 commas leave the pointer at
// 120 on a terminator.
TEST(Argstart, SkipsSeparatorsAndEndsAtCommentOrLineEnd)
{
    struct Case {
        std::string text;
        std::size_t offset;  // where the returned pointer stands
        std::string rest;    // the text from there on, after any write
    } cases[] = {
        {"R0", 0, "R0"},
        {" \t,:R0, R1", 4, "R0, R1"},
        {"", 0, ""},
        {"   ", 3, ""},
        {"  ;comment", 2, ""},
        {" , \r\nX", 3, ""},
        {":\nX", 1, ""},
        {std::string(119, ' ') + "X", 119, "X"},
        {std::string(120, ' ') + "X", 120, ""},
        {std::string(200, ',') + "X", 120, ""},
    };
    for (const Case& c : cases) {
        // Each case gets its own copy because the scanner may write a terminator into it.
        std::string buf = c.text;
        char* p = argstart(buf.data());
        EXPECT_EQ(static_cast<std::size_t>(p - buf.data()), c.offset) << c.text;
        EXPECT_EQ(std::string(p), c.rest) << c.text;
    }
}

// An argument ends at a comma, blank, tab, ";" or line end, but not at a comma inside parentheses:
// "*+AR0(1,2),R1" ends at 10. A colon ends it only when `en_coln` is 0, so "LAB:X" ends at 3 with
// 0 and at 5 with 1.
TEST(Argend, FindsTheEndOfOneArgument)
{
    struct Case {
        std::string text;
        std::int8_t en_coln;
        std::size_t end;
    } cases[] = {
        {"R0,R1", 1, 2},
        {"R0 R1", 1, 2},
        {"R0\tR1", 1, 2},
        {"R0;x", 1, 2},
        {"R0\r\n", 1, 2},
        {"R0", 1, 2},
        {"", 1, 0},
        {"*+AR0(1,2),R1", 1, 10},
        {"F((1,2),3),4", 1, 10},
        {"LAB:X", 0, 3},
        {"LAB:X", 1, 5},
        {"a:b,c", 1, 3},
        {")a,b", 1, 2}, // a stray ")" does not hide the comma
    };
    for (const Case& c : cases) {
        std::string buf = c.text;
        char* p = argend(buf.data(), c.en_coln);
        EXPECT_EQ(static_cast<std::size_t>(p - buf.data()), c.end) << c.text;
        // Comparing with the input shows that, for every case above, `argend` only reads.
        EXPECT_EQ(buf, c.text) << "argend must not write at an end it finds";
    }
}

TEST(Argend, EndsOverlongArgumentAtTheLimit)
{
    // At 130 characters `argend` stops at 120 and writes a terminator there, so `strlen` drops to
    // 120; at exactly 120 the terminator already stands at the limit and the text is unchanged.
    std::string buf(130, 'A');
    char* p = argend(buf.data(), 1);
    EXPECT_EQ(p - buf.data(), 120);
    EXPECT_EQ(std::strlen(buf.c_str()), 120u);

    std::string exact(120, 'A'); // ends exactly at the limit: nothing changes
    p = argend(exact.data(), 1);
    EXPECT_EQ(p - exact.data(), 120);
    EXPECT_EQ(exact, std::string(120, 'A'));
}

// Each tab pads to the next multiple of n: "ab" stands at column 2, so 6 blanks bring "c" to
// column 8; at column 7 one blank is enough, at column 8 a full 8 are added. With n 0 the tabs are
// dropped. The answer is 1 when the result fits.
TEST(Tabstrip, ExpandsToMultiplesOfN)
{
    struct Case {
        const char* text;
        int n;
        std::string out;
    } cases[] = {
        {"\tX", 8, std::string(8, ' ') + "X"},
        {"ab\tc", 8, "ab" + std::string(6, ' ') + "c"},
        {"1234567\tX", 8, "1234567 X"},
        {"12345678\tX", 8, "12345678" + std::string(8, ' ') + "X"},
        {"\t\t", 8, std::string(16, ' ')},
        {"a\tb\tc", 4, "a   b   c"},
        {"no tabs", 8, "no tabs"},
        {"", 8, ""},
        {"a\tb", 0, "ab"}, // no column width: tabs vanish
    };
    for (const Case& c : cases) {
        char buf[200];
        std::strcpy(buf, c.text);
        EXPECT_EQ(tabstrip(buf, c.n), 1) << c.text;
        EXPECT_EQ(std::string(buf), c.out) << c.text;
    }
}

TEST(Tabstrip, KeepsTextPastColumn80)
{
    // The tab stands at column 100 and the next multiple of 8 is 104, so 4 blanks are added:
    // expansion does not stop at column 80.
    const std::string line = std::string(100, 'x') + "\tEND";
    char buf[200];
    std::strcpy(buf, line.c_str());
    EXPECT_EQ(tabstrip(buf, 8), 1);
    EXPECT_EQ(std::string(buf), std::string(100, 'x') + std::string(4, ' ') + "END");
}

TEST(Tabstrip, CutsAtTheBufferAndSaysSo)
{
    // A line full of tabs expands eightfold; the bytes behind the buffer
    // must stay untouched.
    struct {
        char buf[120];
        char guard[64];
    } area;
    // 119 tabs would need 952 characters. The result is cut to 119 blanks plus the terminator, the
    // answer is 0, and the 0x5A guard bytes show that nothing was written past the 120-byte
    // buffer.
    std::memset(area.buf, '\t', sizeof area.buf - 1);
    area.buf[sizeof area.buf - 1] = '\0';
    std::memset(area.guard, 0x5A, sizeof area.guard);
    EXPECT_EQ(tabstrip(area.buf, 8), 0);
    EXPECT_EQ(std::string(area.buf), std::string(119, ' '));
    for (char g : area.guard)
        ASSERT_EQ(g, 0x5A);

    // "ab      c" needs 10 bytes with its terminator, so the 9-byte array keeps the first 8
    // characters and answers 0, while the 10-byte one keeps it all.
    char exact[9] = "ab\tc"; // "ab" + 6 blanks + "c" is 9 characters: one too many
    EXPECT_EQ(tabstrip(exact, 8), 0);
    EXPECT_EQ(std::string(exact), "ab      ");

    char fits[10] = "ab\tc";
    EXPECT_EQ(tabstrip(fits, 8), 1);
    EXPECT_EQ(std::string(fits), "ab      c");
}

// Leading blanks and tabs are skipped; "0x" or "0X" selects hexadecimal, a leading 0 octal,
// otherwise decimal. Anything above 32 bits fails, and reading stops at the first non-digit, so
// "089" gives 0 with pos 1. A "0x" with no hexadecimal digit after it reads as the lone "0".
TEST(PrefixedNumber, BaseByPrefixAndWhereItStops)
{
    const struct {
        const char* text;
        bool ok;
        uint32_t value;
        std::size_t end; // position after the digits
    } cases[] = {
        {"0x00809a00  Start", true, 0x809A00, 10},
        {"  0XfF", true, 0xFF, 6},
        {"\t017 ", true, 15, 4},
        {"0", true, 0, 1},
        {"4294967295", true, 0xFFFFFFFF, 10},
        {"0xffffffff", true, 0xFFFFFFFF, 10},
        {"4294967296", false, 0, 0},
        {"0x100000000", false, 0, 0},
        {"089", true, 0, 1},  // octal stops at the 8
        {"0x", true, 0, 1},   // no hexadecimal digit: the "0" alone
        {"0xg1", true, 0, 1},
        {"", false, 0, 0},
        {"  ", false, 0, 0},
        {"-1", false, 0, 0},
        {"x12", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::size_t pos = 0;
        // The nonzero start shows that a success really stores the value; pos and value are
        // checked only on success.
        uint32_t value = 12345;
        EXPECT_EQ(read_prefixed_number(c.text, pos, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(pos, c.end);
        }
    }
}

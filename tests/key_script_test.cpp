// The key-script language: each line's key word and shift flags as a real
// keyboard gives them, the "text" and "wait" lines, comments, and the
// refusal of a line that names no key, with its line number.
#include "platform/console.h"
#include "platform/console_testing.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace platform;

namespace {

// Tests the parser that turns a key script into key entries, each with a BIOS key word, shift
// flags, the label as written, its source line and a wait, and tests the text that script_frame
// makes of a headless screen. Single-key cases go through expect_keys, which parses each line as a
// one-line script and needs exactly one key and no error. Multi-line scripts are checked entry by
// entry, and refused scripts by error line and message. The frame test draws on the headless
// console and compares the whole frame string.
struct Expected {
    const char* line;
    uint16_t key;
    uint8_t shift;
};

// Puts key and shift into one string, so a failed comparison prints both in readable form: 0x1C0D
// with shift 0 gives "1C0D shift 0".
std::string hex(uint16_t key, uint8_t shift)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04X shift %d", key, shift);
    return buf;
}

// The newline is added so each case is parsed as a complete line. The label must equal the input
// exactly, so "enter" keeps its case even though it gives the same key word as "Enter".
void expect_keys(const Expected* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const Expected& c = cases[i];
        SCOPED_TRACE(c.line);
        const KeyScript s = parse_key_script(std::string(c.line) + "\n");
        // An error_line of 0 means the script was accepted; if it was not, the streamed message
        // shows why.
        ASSERT_EQ(s.error_line, 0) << s.error;
        ASSERT_EQ(s.keys.size(), 1u);
        EXPECT_EQ(hex(s.keys[0].key, s.keys[0].shift), hex(c.key, c.shift));
        EXPECT_EQ(s.keys[0].label, c.line);
        EXPECT_EQ(s.keys[0].line, 1);
    }
}

TEST(KeyScript, NamedKeysWithoutModifiers)
{
    static const Expected cases[] = {
        {"Enter", 0x1C0D, 0}, {"Esc", 0x011B, 0},   {"Tab", 0x0F09, 0},   {"Backspace", 0x0E08, 0},
        {"Space", 0x3920, 0}, {"Up", 0x4800, 0},    {"Down", 0x5000, 0},  {"Left", 0x4B00, 0},
        {"Right", 0x4D00, 0}, {"Home", 0x4700, 0},  {"End", 0x4F00, 0},   {"PgUp", 0x4900, 0},
        {"PgDn", 0x5100, 0},  {"Ins", 0x5200, 0},   {"Del", 0x5300, 0},   {"F1", 0x3B00, 0},
        {"F2", 0x3C00, 0},    {"F3", 0x3D00, 0},    {"F4", 0x3E00, 0},    {"F5", 0x3F00, 0},
        {"F6", 0x4000, 0},    {"F7", 0x4100, 0},    {"F8", 0x4200, 0},    {"F9", 0x4300, 0},
        {"F10", 0x4400, 0},   {"KP+", 0x4E2B, 0},   {"KP-", 0x4A2D, 0},   {"KP*", 0x372A, 0},
        {"enter", 0x1C0D, 0}, {"PGDN", 0x5100, 0},  {"f10", 0x4400, 0}, // names in any case
    };
    expect_keys(cases, std::size(cases));
}

TEST(KeyScript, PrefixesGiveTheKeysAndFlagsOfTheKeyboard)
{
    // Modifier flags add up, going by these cases: Shift is 2, Ctrl is 4 and Alt is 8, so
    // Ctrl+Alt+Del gives 4 + 8 = 12. A capital letter or a shifted symbol brings the Shift bit
    // with it, as in Alt+D giving 8 + 2 = 10 and Alt++ giving 10.
    static const Expected cases[] = {
        // Shift (the left one, as a terminal reports it)
        {"Shift+F1", 0x5400, 2},      {"Shift+F10", 0x5D00, 2},    {"Shift+Tab", 0x0F00, 2},
        {"Shift+Up", 0x4800, 2},      {"Shift+Del", 0x5300, 2},    {"Shift+Enter", 0x1C0D, 2},
        {"Shift+a", 0x1E41, 2},       {"Shift+1", 0x0221, 2},      {"Shift+/", 0x353F, 2},
        {"Shift+A", 0x1E41, 2},       {"Shift+KP*", 0x372A, 2},    {"Shift+Space", 0x3920, 2},
        // Ctrl
        {"Ctrl+F2", 0x5F00, 4},       {"Ctrl+Left", 0x7300, 4},    {"Ctrl+Right", 0x7400, 4},
        {"Ctrl+Up", 0x8D00, 4},       {"Ctrl+Down", 0x9100, 4},    {"Ctrl+Home", 0x7700, 4},
        {"Ctrl+End", 0x7500, 4},      {"Ctrl+PgUp", 0x8400, 4},    {"Ctrl+PgDn", 0x7600, 4},
        {"Ctrl+Ins", 0x9200, 4},      {"Ctrl+Del", 0x9300, 4},     {"Ctrl+e", 0x1205, 4},
        {"Ctrl+E", 0x1205, 4},        {"Ctrl+Enter", 0x1C0A, 4},   {"Ctrl+Backspace", 0x0E7F, 4},
        {"Ctrl+Tab", 0x9400, 4},      {"Ctrl+2", 0x0300, 4},       {"Ctrl+[", 0x1A1B, 4},
        {"Ctrl+KP+", 0x9000, 4},      {"Ctrl+KP-", 0x8E00, 4},     {"Ctrl+KP*", 0x9600, 4},
        // Alt
        {"Alt+F3", 0x6A00, 8},        {"Alt+F10", 0x7100, 8},      {"Alt+d", 0x2000, 8},
        {"Alt+D", 0x2000, 10},        {"Alt+1", 0x3B00, 0},        {"Alt+0", 0x4400, 0},
        {"Alt+-", 0x8200, 8},         {"Alt+=", 0x8300, 8},        {"Alt+O", 0x1800, 10},
        {"Alt+Up", 0x9800, 8},        {"Alt+PgDn", 0xA100, 8},     {"Alt+Del", 0xA300, 8},
        {"Alt+Enter", 0x1C00, 8},     {"Alt+Esc", 0x0100, 8},      {"Alt+Backspace", 0x0E00, 8},
        {"Alt+KP+", 0x4E00, 8},
        // together, in any order and case
        {"Ctrl+Shift+F1", 0x5E00, 6}, {"Shift+Ctrl+Up", 0x8D00, 6}, {"Alt+Shift+F1", 0x6800, 10},
        {"Ctrl+Alt+Del", 0xA300, 12}, {"Alt+Ctrl+x", 0x2D00, 12},   {"Shift+Alt+m", 0x3200, 10},
        {"ctrl+shift+a", 0x1E01, 6},  {"Alt++", 0x0D00, 10},
    };
    expect_keys(cases, std::size(cases));
}

TEST(KeyScript, CharactersAreTypedKeys)
{
    // Lower-case letters and unshifted symbols have flags 0, while capitals and shifted symbols
    // such as "!" or "+" have 2. Characters outside ASCII have a high byte of 0 and the code page
    // 437 byte as the low byte.
    static const Expected cases[] = {
        {"a", 0x1E61, 0}, {"A", 0x1E41, 2}, {"q", 0x1071, 0}, {"Q", 0x1051, 2}, {"1", 0x0231, 0},
        {"!", 0x0221, 2}, {"+", 0x0D2B, 2}, {"=", 0x0D3D, 0}, {".", 0x342E, 0}, {"?", 0x353F, 2},
        {"~", 0x297E, 2}, {"ü", 0x0081, 0}, {"░", 0x00B0, 0}, // code page 437 characters, in UTF-8
    };
    expect_keys(cases, std::size(cases));
}

TEST(KeyScript, TextWaitAndComments)
{
    // Comment and blank lines give no keys. A text line types each character as its own key, with
    // a space becoming "Space" and "#" counted as a character, not a comment. A wait line, which
    // can take a trailing comment, carries over to the next key. The extra space in "text  x"
    // becomes a leading Space, and CRLF endings and tab indents are accepted.
    const KeyScript s = parse_key_script("# a comment\n"
                                         "   \n"
                                         "text Ab c#\n"
                                         "wait 7   # before the next key\n"
                                         "Enter  # with a comment\r\n"
                                         "wait 2\n"
                                         "wait 3\n"
                                         "text  x\n"
                                         "\tF5\n"
                                         "wait 4\n");
    ASSERT_EQ(s.error_line, 0) << s.error;
    struct Key {
        int line;
        const char* label;
        uint16_t key;
        uint8_t shift;
        long wait;
    };
    const Key expected[] = {
        {3, "A", 0x1E41, 2, 0},     {3, "b", 0x3062, 0, 0},   {3, "Space", 0x3920, 0, 0},
        {3, "c", 0x2E63, 0, 0},     {3, "#", 0x0423, 2, 0},   {5, "Enter", 0x1C0D, 0, 7},
        {8, "Space", 0x3920, 0, 5}, {8, "x", 0x2D78, 0, 0},   {9, "F5", 0x3F00, 0, 0},
    };
    ASSERT_EQ(s.keys.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.keys[i].line, expected[i].line);
        EXPECT_EQ(s.keys[i].label, expected[i].label);
        EXPECT_EQ(hex(s.keys[i].key, s.keys[i].shift), hex(expected[i].key, expected[i].shift));
        EXPECT_EQ(s.keys[i].wait, expected[i].wait);
    }
    // An empty script is accepted and yields no keys.
    EXPECT_EQ(parse_key_script("").keys.size(), 0u);
}

// A wait counts the program's time in microseconds: it reaches a million
// million of them (some eleven days), and waits in a row add up to as much.
TEST(KeyScript, WaitsReachElevenDaysOfTheProgramsTime)
{
    // Two waits of 10^12 in a row give 10^12, not 2 × 10^12: the total is held at the limit. A
    // single wait above the limit is refused.
    KeyScript s = parse_key_script("wait 20000000000\nq\nwait 1000000000000\nwait 1000000000000\nq\n");
    ASSERT_EQ(s.error_line, 0) << s.error;
    ASSERT_EQ(s.keys.size(), 2u);
    EXPECT_EQ(s.keys[0].wait, 20'000'000'000);
    EXPECT_EQ(s.keys[1].wait, 1'000'000'000'000);
    s = parse_key_script("q\nwait 1000000000001\n");
    EXPECT_EQ(s.error_line, 2);
    EXPECT_EQ(s.error, "wait needs a count of looks: \"wait 1000000000001\"");
}

TEST(KeyScript, LineThatNamesNoKeyIsRefusedWithItsNumber)
{
    // In the quoted text, control bytes, NUL, C1 controls and invalid UTF-8 appear as \x escapes
    // or \0. A valid multi-byte character and a tab are quoted as they are.
    const struct {
        std::string script;
        int line;
        const char* error;
    } cases[] = {
        {"Enter\nF1\nPageDown\n", 3, "unknown key \"PageDown\""},
        {"F11\n", 1, "unknown key \"F11\""},
        {"F0\n", 1, "unknown key \"F0\""},
        {"F4294967297\n", 1, "unknown key \"F4294967297\""}, // 2^32 + 1: not F1 by overflow
        {"\n\nShift+\n", 3, "unknown key \"Shift+\""},
        {"Hyper+a\n", 1, "unknown key \"Hyper+a\""},
        {"ab\n", 1, "unknown key \"ab\""},
        {"Ctrl+1\n", 1, "unknown key \"Ctrl+1\""},
        {"Alt+ü\n", 1, "unknown key \"Alt+ü\""},
        {"Enter Esc\n", 1, "one key a line: \"Enter Esc\""},
        {"a\nwait\n", 2, "wait needs a count of looks: \"wait\""},
        {"wait -3\n", 1, "wait needs a count of looks: \"wait -3\""},
        {"wait 5x\n", 1, "wait needs a count of looks: \"wait 5x\""},
        {"text\n", 1, "text without characters"},
        {"text \xE2\x82\xAC\n", 1, "no key types \"\xE2\x82\xAC\""}, // the euro sign is not in code page 437
        // The line quoted with what a terminal would act on, or what would
        // cut the message, escaped: controls, NUL, C1 controls in UTF-8,
        // bytes that are no character.
        {"text a\x01\n", 1, "no key types \"\\x01\""},
        {"\x1b[2J\n", 1, "unknown key \"\\x1b[2J\""},
        {std::string("a\0b\n", 4), 1, "unknown key \"a\\0b\""},
        {"Enter \x1b]0;title\x07\n", 1, "one key a line: \"Enter \\x1b]0;title\\x07\""},
        {"wait 1\x7f\n", 1, "wait needs a count of looks: \"wait 1\\x7f\""},
        {"\xC2\x9Bm\n", 1, "unknown key \"\\xc2\\x9bm\""},
        {"x\xff\xC3\n", 1, "unknown key \"x\\xff\\xc3\""},
        {"Ctrl+\xC3\xA9\tb\n", 1, "one key a line: \"Ctrl+\xC3\xA9\tb\""}, // a character and a tab stay
    };
    // A refusal throws away the whole script: keys is empty even when earlier lines, such as Enter
    // and F1 in the first case, were valid.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const KeyScript s = parse_key_script(c.script);
        EXPECT_EQ(s.error_line, c.line);
        EXPECT_EQ(s.error, c.error);
        EXPECT_TRUE(s.keys.empty());
    }
}

TEST(KeyScript, FrameHoldsRowsAttributesAndCursor)
{
    // The console is headless with 25 rows, and C80 gives 80 columns. gotoxy takes the column
    // first, both counted from 1.
    console_use_headless(25);
    textmode(C80);
    textattr(0x1F);
    gotoxy(3, 2);
    cputs("\xC9\xCD hi");
    textattr(0x07);
    gotoxy(80, 25);
    _setcursortype(_SOLIDCURSOR);
    const std::string frame = script_frame("=== key F1 (line 4)");
    // Text rows without their trailing blanks, then the attribute rows:
    // grey on black, the five cells written in white on blue.
    std::string expected = "=== key F1 (line 4)\n\n  ╔═ hi\n" + std::string(23, '\n');
    std::string plain;
    for (int c = 0; c < 80; ++c)
        plain += "07";
    std::string row2 = plain;
    // Each cell takes two hex digits, so column 3 starts at offset (3 − 1) × 2 = 4. The five
    // written cells, two box characters, a space, "h" and "i", take 10 digits.
    row2.replace(4, 10, "1F1F1F1F1F");
    expected += plain + "\n" + row2 + "\n";
    for (int r = 2; r < 25; ++r)
        expected += plain + "\n";
    // The cursor is where the last gotoxy put it, the bottom-right cell, with the shape set by
    // _setcursortype.
    expected += "cursor row 25 col 80 solid\n";
    EXPECT_EQ(frame, expected);
}

} // namespace

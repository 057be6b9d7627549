// Tokenizer: source lines and argument lists cut into ARGS, fields joined
// back, labels checked; the quoting, comment, parallel and limit rules.
#include "asmcore/tokenizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace asmcore;

namespace {

// One row of the split_line table: the line, the value split_line must return, and the text every
// ARGS slot must hold afterwards.
struct Cut {
    std::string text;
    // In the rows this is the index of the last field cut, so 0 for a label alone and 3 for label,
    // mnemonic and two operands; -1 marks an empty or comment line and -2 a bad one.
    int result;
    std::vector<std::string> fields;  // fields 0.. in order; all later ones empty
};

// Checks all ARGS_COUNT slots, not only the listed ones, so text left in a later slot by an
// earlier call fails the row.
void expect_fields(const Cut& c)
{
    for (int i = 0; i < ARGS_COUNT; ++i) {
        std::string want = i < int(c.fields.size()) ? c.fields[std::size_t(i)] : "";
        EXPECT_EQ(want, ARGS[i]) << "field " << i << " of '" << c.text << "'";
    }
}

// Comma-separated decimal numbers from first on; operands(2, 3) gives "2,3,4".
std::string operands(int first, int count)
{
    std::string s;
    for (int k = first; k < first + count; ++k)
        s += (k > first ? "," : "") + std::to_string(k);
    return s;
}

// Expected fields for "  .word " + operands(first, count): an empty label, the mnemonic, then one
// number each, so numbered_fields(2, 30) fills slots 0 to 31.
std::vector<std::string> numbered_fields(int first, int count)
{
    std::vector<std::string> f = {"", ".word"};
    for (int k = first; k < first + count; ++k)
        f.push_back(std::to_string(k));
    return f;
}

} // namespace

TEST(SplitLine, TableOfLines)
{
    // With the ten characters of "  .string " and two quotes, 165 x's make a line of exactly 177
    // characters; one x more gives the row that returns -2.
    const std::string x165(165, 'x');
    // The 34-operand row returns 32 but stores only numbers 2 to 31; the 130-character unquoted
    // operand is cut to 120 and the ",1" after it is lost.
    const std::vector<Cut> cases = {
        // labels
        {"LOOP", 0, {"LOOP"}},
        {"LOOP: ; start", 0, {"LOOP"}},
        {"LOOP;", 0, {"LOOP"}},
        {"LOOP: NOP", 1, {"LOOP", "NOP"}},
        {"LOOP: ADDI R1,R2 ; add", 3, {"LOOP", "ADDI", "R1", "R2"}},
        {"LOOP ,: ", 0, {"LOOP"}},
        {"NOP;c", 0, {"NOP"}},
        // empty, comment and bad lines
        {"", -1, {}},
        {"* text", -1, {}},
        {"; text", -1, {}},
        {"     ", 0, {}},
        {"\t", 0, {}},
        {"1ABC NOP", -2, {}},
        {"$X NOP", -2, {}},
        // blanks outside quotes go before the operands are cut
        {"  ADDI  R1 , R2", 3, {"", "ADDI", "R1", "R2"}},
        {"  LDI 1 + 2,R0", 3, {"", "LDI", "1+2", "R0"}},
        {"  LDI 1 R0", 2, {"", "LDI", "1R0"}},
        {"  LDI 1,R0\t; tab before the comment", 3, {"", "LDI", "1", "R0"}},
        // (a bad line keeps the fields cut before the fault was found)
        // a semicolon behind the mnemonic ends it, the rest is an operand
        {"  NOP;c", 2, {"", "NOP", "c"}},
        // trailing separators
        {"  NOP", 1, {"", "NOP"}},
        {"  NOP ", 1, {"", "NOP"}},
        {"  NOP  ", 2, {"", "NOP"}},
        {"  .word 1,2,,", 4, {"", ".word", "1", "2"}},
        {"  .word 1,2,", 3, {"", ".word", "1", "2"}},
        // double quotes
        {"  .string \"a b\",1", 3, {"", ".string", "\"a b\"", "1"}},
        {"  .string \"a\tb\"", 2, {"", ".string", "\"ab\""}},
        {"  .string \"a;b\"", -2, {"", ".string"}},
        {"  .string \"a\\;b\"", 2, {"", ".string", "\"a\\;b\""}},
        {"  .string \"abc", -2, {"", ".string"}},
        {"  .string \"a,b\" ; \"quoted\" comment", 2, {"", ".string", "\"a,b\""}},
        // single quotes and the quoted quote '\''
        {"  LDI 'a',R0", 3, {"", "LDI", "'a'", "R0"}},
        {"  LDI ' ',R0", 3, {"", "LDI", "' '", "R0"}},
        {"  LDI '\\'',R0", 3, {"", "LDI", "'\\''", "R0"}},
        {"  LDI ';',R0", -2, {"", "LDI"}},
        {"  LDI '\\;',R0", 3, {"", "LDI", "'\\;'", "R0"}},
        {"  .word 'a','\\''", 2, {"", ".word", "'a','\\''"}},
        {"  .byte 'a", -2, {"", ".byte"}},
        {"  .byte '\\", -2, {"", ".byte"}},
        {"  .byte 'a\\'b'", -2, {"", ".byte", "'a\\'"}},
        {"  .byte 'a\"b'", -2, {"", ".byte"}},
        // a quoted mnemonic: closed it is a field, open the line is bad
        {"  \"a b\" c", 2, {"", "\"a b\"", "c"}},
        {"  \"abc", -2, {}},
        // parallel lines keep their blanks and tabs
        {"  ||  STF R1 , *AR1", 4, {"", "||", "STF", "R1", "*AR1"}},
        {"  ||STF R1,R2", 3, {"", "||STF", "R1", "R2"}},
        {"  X  STF R1 , *AR1", 3, {"", "X", "STFR1", "*AR1"}},
        // the limits: 31 fields, 177 characters, 120 characters a field
        {"  .word " + operands(2, 30), 31, numbered_fields(2, 30)},
        {"  .word " + operands(2, 34), 32, numbered_fields(2, 30)},
        {"  .string \"" + x165 + "\"", 2, {"", ".string", "\"" + x165 + "\""}},
        {"  .string \"" + x165 + "x\"", -2, {"", ".string"}},
        {"  .word " + std::string(130, 'a') + ",1", 2, {"", ".word", std::string(120, 'a')}},
        {std::string(130, 'L') + " NOP", 0, {std::string(120, 'L')}},
    };
    for (const Cut& c : cases) {
        ARGS[5][0] = '?';  // left over from an earlier call: must be emptied
        EXPECT_EQ(c.result, split_line(c.text.c_str())) << "'" << c.text << "'";
        expect_fields(c);
    }
}

// The line is a writable array, so a write by split_line into its argument would show against the
// saved copy.
TEST(SplitLine, LeavesTheLineUnchanged)
{
    char line[] = "LOOP:  ADDI  R1 , R2 ; comment";
    const std::string before = line;
    split_line(line);
    EXPECT_EQ(before, line);
}

// Quoted operands are not cut at 120: here the operand keeps its 171 q's and both quotes, 173
// characters, so ARGS[2] must hold 174 bytes with the terminator.
TEST(SplitLine, LongestFieldsFitTheirBuffers)
{
    // A 177-character line that is one quoted operand, the most a field gets.
    std::string line = "  X \"" + std::string(171, 'q') + "\"";
    ASSERT_EQ(177u, line.size());
    // Characters past the 177th are not read; the tail would otherwise add field 3 and raise the
    // result above 2.
    EXPECT_EQ(2, split_line((line + "tail beyond the cut").c_str()));
    EXPECT_EQ(173u, std::strlen(ARGS[2]));
}

TEST(SplitArgs, TableOfLists)
{
    // first is the slot writing starts at; in the rows the result is first plus the fields stored,
    // except that -1 acts as 0 and a comment line gives 0.
    struct ArgCut {
        std::string text;
        int first;
        int result;
        std::vector<std::string> fields;
    };
    // Unlike split_line, quotes group nothing here; the 100/100 row stops at 76 y's, where the
    // text reaches 177 characters, and a 130-character field is not stored at all.
    const std::vector<ArgCut> cases = {
        {"R0,*AR1++(1),R2", 0, 3, {"R0", "*AR1++(1)", "R2"}},
        {"LOAD prog.kav , 0x809800", 0, 3, {"LOAD", "prog.kav", "0x809800"}},
        {"* comment", 0, 0, {}},
        {"* comment", 1, 0, {}},
        {";x", 0, 0, {}},
        {"a ;b", 0, 1, {"a"}},
        {"a;b", 0, 2, {"a", "b"}},
        {"\"a b\"", 0, 2, {"\"a", "b\""}},
        {"x y", 1, 3, {"", "x", "y"}},
        {"", 0, 0, {}},
        {"   ", 2, 2, {}},
        {"x", 32, 32, {}},
        {"x", 100, 100, {}},
        {"x y", -1, 2, {"x", "y"}},
        {"AB " + std::string(130, 'z'), 0, 1, {"AB"}},
        {std::string(100, 'x') + " " + std::string(100, 'y'), 0, 2,
         {std::string(100, 'x'), std::string(76, 'y')}},
    };
    for (const ArgCut& c : cases) {
        // Marks slot 0 so each row shows the call empties every slot, also those below first and
        // for comment lines.
        ARGS[0][0] = '?';
        EXPECT_EQ(c.result, split_args(c.text.c_str(), std::int8_t(c.first))) << "'" << c.text << "'";
        for (int i = 0; i < ARGS_COUNT; ++i) {
            std::string want = i < int(c.fields.size()) ? c.fields[std::size_t(i)] : "";
            EXPECT_EQ(want, ARGS[i]) << "field " << i << " of '" << c.text << "'";
        }
    }
}

// Forty blank-separated numbers end with "31" in slot 31 and a result of 32; the numbers after it
// add no field.
TEST(SplitArgs, StopsAfterField31)
{
    std::string text;
    for (int k = 0; k < 40; ++k)
        text += std::to_string(k) + " ";
    EXPECT_EQ(32, split_args(text.c_str(), 0));
    EXPECT_STREQ("31", ARGS[31]);
}

TEST(JoinFields, JoinsLabelMnemonicAndOperands)
{
    char out[JOIN_SIZE];
    split_line("LOOP ADDI R1,R2");
    join_fields(out, sizeof out);
    // Label and mnemonic are joined with blanks, the operands with commas.
    EXPECT_STREQ("LOOP ADDI R1,R2", out);

    split_line("  ADDI R1,R2");
    join_fields(out, sizeof out);
    EXPECT_STREQ("  ADDI R1,R2", out);  // the empty label became a blank

    // The line assembler blanks label and mnemonic to get the operand text.
    std::strcpy(ARGS[0], " ");
    std::strcpy(ARGS[1], " ");
    join_fields(out, sizeof out);
    // Four blanks: the blanked label, a separator, the blanked mnemonic and the separator before
    // the operands.
    EXPECT_STREQ("    R1,R2", out);

    split_line("  NOP");
    std::strcpy(ARGS[0], " ");
    std::strcpy(ARGS[1], " ");
    join_fields(out, sizeof out);
    // With no operands nothing follows the mnemonic, so the two blanked fields and their separator
    // give three blanks.
    EXPECT_STREQ("   ", out);

    // An empty mnemonic ends the text after the label.
    split_line("LOOP");
    join_fields(out, sizeof out);
    EXPECT_STREQ("LOOP", out);
}

TEST(JoinFields, FullFieldsFitAndSmallOutputsAreCut)
{
    for (auto& f : ARGS) {
        std::memset(f, 'w', ARG_SIZE - 1);
        f[ARG_SIZE - 1] = '\0';
    }
    std::vector<char> out(JOIN_SIZE, '\0');
    join_fields(out.data(), out.size());
    // Every slot full at ARG_SIZE-1 characters plus one separator between neighbours; JOIN_SIZE
    // must hold all of it and a terminator.
    EXPECT_EQ(ARGS_COUNT * (ARG_SIZE - 1) + (ARGS_COUNT - 1), std::strlen(out.data()));

    split_line("LOOP ADDI R1,R2");
    char small[8];
    join_fields(small, sizeof small);
    // An 8-byte output keeps 7 characters and the terminator.
    EXPECT_STREQ("LOOP AD", small);
}

TEST(BadLabel, TableOfLabels)
{
    // 0 means accepted or not a label: a blank, tab, '*', ';', CR, LF or nothing first gives 0; a
    // digit or '$' first, a '.' or '$' inside, two colons in a row or a byte above 0x7F gives 1.
    const std::vector<std::pair<std::string, int>> cases = {
        {"A_1~", 0}, {"A:B", 0}, {"LOOP", 0}, {"_x", 0}, {"~x", 0}, {"A:", 0}, {"A: B", 0},
        {"A:B:C", 0}, {"LOOP ; c", 0}, {"LOOP\tNOP", 0},
        {"A.B", 1}, {"A$", 1}, {"A::", 1}, {"A:$", 1}, {"\xC4x", 1}, {"A\xC4", 1}, {"1A", 1}, {"$A", 1},
        {"", 0}, {" x", 0}, {"\tx", 0}, {"*x", 0}, {";x", 0}, {"\rx", 0}, {"\nx", 0},
    };
    for (const auto& [text, bad] : cases)
        EXPECT_EQ(bad, bad_label(text.c_str())) << "'" << text << "'";
}

TEST(CharacterClasses, SymbolStartAndWhiteSpace)
{
    // Letters, '_' and '~' start a symbol; digits, '$', '.', bytes of 0x80 and above, a blank and
    // the empty string do not.
    for (const char* s : {"A", "z", "_", "~"})
        EXPECT_EQ(1, is_symstart(s)) << s;
    for (const char* s : {"0", "$", ".", "\x80", "\xE9", "", " "})
        EXPECT_EQ(0, is_symstart(s)) << s;
    // Blank, tab, LF and CR count as white space; vertical tab and form feed do not.
    for (const char* s : {" ", "\t", "\n", "\r"})
        EXPECT_EQ(1, is_white(s)) << s;
    for (const char* s : {"", "x", ",", "\v", "\f"})
        EXPECT_EQ(0, is_white(s)) << s;
}

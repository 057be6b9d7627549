// The directives through the line assembler: for tables of source lines the
// exact list-file lines of pass 2 (directive, data, nocode, if_off, code and
// .align fill lines, message blocks), the conditional and loop cases,
// sections, symbols, the entry point, and the words written in the
// debugger's mode.
#include "asm_source.h"

#include <algorithm>
#include <cmath>

using namespace asmcore;
using namespace common;
using asm_test::console;
using asm_test::symbol;

namespace {

struct ListCase {
    std::vector<std::string> source;
    std::string list;  // pass 2's list lines
};

class Directives : public asm_test::AsmSource {
protected:
    // Both passes over each source; pass 2's list lines must be exactly
    // these, and pass 1 must have met every line at the same location.
    void expect_lists(const std::vector<ListCase>& cases)
    {
        for (const ListCase& c : cases) {
            run_both(c.source);
            EXPECT_EQ(take_list(), c.list) << c.source.front();
            EXPECT_EQ(pass1.location, pass2.location) << c.source.front();
        }
    }
};

int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1))
        ++n;
    return n;
}

} // namespace

TEST_F(Directives, IntegerAndFloatDataLines)
{
    std::vector<ListCase> cases = {
        {{" .word 1,-1,0x10"},
         "0x00809802 directive   .word 1,-1,0x10\n"
         "0x00809802 0x00000001 <word>\n"
         "0x00809803 0xffffffff <word>\n"
         "0x00809804 0x00000010 <word>\n"},
        {{" .int 2", " .long 3*4"},
         "0x00809802 directive   .int 2\n"
         "0x00809802 0x00000002 <int>\n"
         "0x00809803 directive   .long 3*4\n"
         "0x00809803 0x0000000c <long>\n"},
        {{" .byte 255,-1,0x7f"},
         "0x00809802 directive   .byte 255,-1,0x7f\n"
         "0x00809802 0x000000ff <byte>\n"
         "0x00809803 0x000000ff <byte>\n"
         "0x00809804 0x0000007f <byte>\n"},
        {{" .byte 256"},
         "0x00809802 directive   .byte 256\n"
         "0x00809802 0x00000000 <byte>\n"
         ">>>> TEST.ASM     line 1: ERROR 0  WARNING 1\n"
         ">>>> WARNING: Illegal numeric function input\n"
         ">>>>  .byte 256\n"
         ">>>>\n"},
        {{" .hword 0x12345,-2"},
         "0x00809802 directive   .hword 0x12345,-2\n"
         "0x00809802 0x00002345 <hword>\n"
         "0x00809803 0x0000fffe <hword>\n"
         ">>>> TEST.ASM     line 1: ERROR 0  WARNING 1\n"
         ">>>> WARNING: Illegal numeric function input\n"
         ">>>>  .hword 0x12345,-2\n"
         ">>>>\n"},
        {{" .float 1.0,2.0,0.0,-1.5"},
         "0x00809802 directive   .float 1.0,2.0,0.0,-1.5\n"
         "0x00809802 0x00000000 <float>\n"
         "0x00809803 0x01000000 <float>\n"
         "0x00809804 0x80000000 <float>\n"
         "0x00809805 0x00c00000 <float>\n"},
        {{" .ieee 1.0,-2"},
         "0x00809802 directive   .ieee 1.0,-2\n"
         "0x00809802 0x3f800000 <ieee>\n"
         "0x00809803 0xc0000000 <ieee>\n"},
        {{" .sfloat 1.0,3.0", " .float16 2.0", " .float8 2.0,0"},
         "0x00809802 directive   .sfloat 1.0,3.0\n"
         "0x00809802 0x00000000 <sfloat>\n"
         "0x00809803 0x00001400 <sfloat>\n"
         "0x00809804 directive   .float16 2.0\n"
         "0x00809804 0x00000100 <float16>\n"
         "0x00809805 directive   .float8 2.0,0\n"
         "0x00809805 0x00000010 <float8>\n"
         "0x00809806 0x00000080 <float8>\n"},
        // Packed: the first value of a word in its top bits; an odd count
        // leaves the low half of the last word 0.
        {{" .psfloat 1.0,2.0,3.0"},
         "0x00809802 directive   .psfloat 1.0,2.0,3.0\n"
         "0x00809802 0x00001000 <psfloat>\n"
         "0x00809803 0x14000000 <psfloat>\n"},
        {{" .pfloat16 2.0,1.0"},
         "0x00809802 directive   .pfloat16 2.0,1.0\n"
         "0x00809802 0x01000000 <pfloat16>\n"},
        {{" .pfloat8 1.0,2.0,3.0,-1.0,0.0"},
         "0x00809802 directive   .pfloat8 1.0,2.0,3.0,-1.0,0.0\n"
         "0x00809802 0x001014f8 <pfloat8>\n"
         "0x00809803 0x80000000 <pfloat8>\n"},
    };
    expect_lists(cases);
}

TEST_F(Directives, FixedPointStringSpaceFillNoload)
{
    std::vector<ListCase> cases = {
        {{" .q15 0.5,-1.0", " .Q31 1.0,-1.0,0.25"},
         "0x00809802 directive   .q15 0.5,-1.0\n"
         "0x00809802 0x00004000 <q15>\n"
         "0x00809803 0xffff8000 <q15>\n"
         "0x00809804 directive   .Q31 1.0,-1.0,0.25\n"
         // .q31 1.0 saturates to the largest positive word.
         "0x00809804 0x7fffffff <q31>\n"
         "0x00809805 0x80000000 <q31>\n"
         "0x00809806 0x20000000 <q31>\n"},
        {{" .q 3.7,-2.5", " .q8 100000000.0"},
         "0x00809802 directive   .q 3.7,-2.5\n"
         "0x00809802 0x00000003 <q>\n"
         "0x00809803 0xfffffffe <q>\n"
         "0x00809804 directive   .q8 100000000.0\n"
         "0x00809804 0x7fffffff <q8>\n"},
        {{" .string \"ABCDE\"", " .string \"AB\",67", " .string 0x4241,\"C\"", " .string \"\"", " .string \"WXYZ\""},
         "0x00809802 directive   .string \"ABCDE\"\n"
         "0x00809802 0x44434241 <string>\n"
         "0x00809803 0x00000045 <string>\n"
         "0x00809804 directive   .string \"AB\",67\n"
         "0x00809804 0x00434241 <string>\n"
         "0x00809805 directive   .string 0x4241,\"C\"\n"
         "0x00809805 0x00004341 <string>\n"  // the value reaches into the next character
         "0x00809806 directive   .string \"\"\n"
         "0x00809806 directive   .string \"WXYZ\"\n"
         "0x00809806 0x5a595857 <string>\n"},
        {{" .space 2", " .space 0", " .fill 2,0x55", " .noload a,b,c", " .word 1"},
         "0x00809802 directive   .space 2\n"
         "0x00809802 0x00000000 <space>\n"
         "0x00809803 0x00000000 <space>\n"
         "0x00809804 directive   .space 0\n"
         "0x00809804 directive   .fill 2,0x55\n"
         "0x00809804 0x00000055 <fill>\n"
         "0x00809805 0x00000055 <fill>\n"
         "0x00809806 directive   .noload a,b,c\n"
         "0x00809809 directive   .word 1\n"
         "0x00809809 0x00000001 <word>\n"},
    };
    expect_lists(cases);
}

TEST_F(Directives, UsageErrorsGiveMessageBlocks)
{
    struct Bad {
        const char* line;
        const char* message;
    };
    const Bad cases[] = {
        {" .word", "use:   .word <expr>,..."},
        {" .word 1,undefined_name", "use:   .word <expr>,..."},
        {" .float", "use:   .float <expr>,..."},
        {" .qx 1", "use:   .qxx <expression>,..."},
        {" .q31 nothing_here", "use:   .qxx <expression>,..."},
        {" .string \"A\",nothing_here", "String conversion error"},
        {" .space 1025", "use:   .space <size_in_words>"},
        {" .space -1", "use:   .space <size_in_words>"},
        {" .fill 3", "use:   .fill <size_in_words>,<value>"},
        {" .fill 3,nothing_here", "use:   .fill <size_in_words>,<value>"},
        {" .loop 1025", "use: .loop  16  ; Repeat .loop/.endloop maximum is 1024"},
        {" .loop -1", "use: .loop  16  ; Repeat .loop/.endloop maximum is 1024"},
        {" .endif", "Nesting too deep, invalid or has no match"},
        {" .else", "Nesting too deep, invalid or has no match"},
        {" .entry nothing_here", "use:  .entry <entry_point>"},
        {" .bogus 1", " unknown directive error"},  // returned; the caller reports it
        {" .sect Default_sect", "Syntax error"},
    };
    for (const Bad& c : cases) {
        run_both({c.line});
        const std::string list = take_list();
        EXPECT_NE(list.find(std::string(">>>> ") + c.message + "\n>>>> " + c.line + "\n>>>>\n"), std::string::npos)
            << c.line << "\n" << list;
        EXPECT_EQ(err_count, 1) << c.line;
    }
    // The error texts of the table come from the message table.
    EXPECT_STREQ(Error_Strg(d_word), "use:   .word <expr>,...");
    EXPECT_STREQ(Error_Strg(x_syntax), "Syntax error");
}

// A failing operand stops the directive after the words already written;
// the location stays after them.
TEST_F(Directives, FailingOperandKeepsEarlierWords)
{
    run_both({" .word 1,2,nothing_here,4"});
    const std::string list = take_list();
    EXPECT_NE(list.find("0x00809803 0x00000002 <word>\n>>>> TEST.ASM"), std::string::npos) << list;
    EXPECT_EQ(loc(), 0x809804u);
    EXPECT_EQ(pass1.location.size(), 1u);
}

// Pass 1 counts exactly what pass 2 writes even when an operand is not
// known yet: a .string operand still takes its character position, and a
// .space or .fill count must be known in pass 1 (else it is refused in both
// passes).
TEST_F(Directives, ForwardOperandsKeepLabelsInPlace)
{
    run_both({
        " .string \"ABCD\",late",
        " .fill 2,late",
        "here .word 0",
        "late .set 0x44",
    });
    EXPECT_EQ(err_count, 0) << console;
    EXPECT_EQ(symbol("here"), 0x809806);
    EXPECT_EQ(pass1.location, pass2.location);
    const std::string list = take_list();
    EXPECT_NE(list.find("0x00809803 0x00000044 <string>\n"), std::string::npos) << list;

    // A count not known in pass 1 fails pass 1, which ends the assembly.
    take_list();
    run_pass({" .space count", "count .set 2"}, 1);
    EXPECT_EQ(err_count, 1);
    EXPECT_NE(take_list().find(">>>> use:   .space <size_in_words>\n"), std::string::npos);
}

TEST_F(Directives, ConditionalBlocksAndTheirListLines)
{
    run_both({
        " .if 0",
        " .word 1",
        " NOP",
        "L1",
        " .else",
        "L2 .word 2",
        " .endif",
        " .ifdef L2",
        " .word 3",
        " .endif",
        " .ifndef L2",
        " .word 4",
        " .endif",
    });
    EXPECT_EQ(take_list(),
              "0x00809802 directive   .if 0\n"
              "0x00809802 nocode      .word 1\n"
              "0x00809802 if_off      NOP\n"
              "0x00809802 if_off     L1\n"
              "0x00809802 nocode      .else\n"
              "0x00809802 directive  L2 .word 2\n"
              "0x00809802 0x00000002 <word>\n"
              "0x00809803 directive   .endif\n"
              "0x00809803 directive   .ifdef L2\n"
              "0x00809803 directive   .word 3\n"
              "0x00809803 0x00000003 <word>\n"
              "0x00809804 directive   .endif\n"
              "0x00809804 directive   .ifndef L2\n"
              "0x00809804 nocode      .word 4\n"
              "0x00809804 nocode      .endif\n");
    EXPECT_EQ(ref_offs("L1"), -1);  // no label inside a disabled block
    EXPECT_EQ(symbol("L2"), 0x809802);
    EXPECT_EQ(err_count, 0);
}

TEST_F(Directives, NestedConditionals)
{
    // Inside a disabled block a true .if stays disabled, and its .else
    // enables nothing.
    run_both({
        " .if 0", " .if 1", " .word 1", " .else", " .word 2", " .endif",
        " .else", " .word 3", " .endif",
        " .if 1.5", " .word 4", " .endif",
        " .if 0.0", " .word 5", " .endif",
        " .if 1", " .if 0", " .else", " .word 6", " .endif", " .word 7", " .endif",
    });
    const std::string list = take_list();
    std::string words;
    for (std::size_t p = list.find(" <word>"); p != std::string::npos; p = list.find(" <word>", p + 1))
        words += list.substr(p - 1, 1);
    EXPECT_EQ(words, "3467");
    EXPECT_EQ(if_level, 0);
    EXPECT_EQ(asm_on, 1);

    // An expression that cannot be evaluated is reported and leaves
    // assembly enabled; the level still closes.
    run_both({" .if nothing_here", " .word 8", " .endif"});
    EXPECT_EQ(err_count, 1);
    EXPECT_NE(take_list().find("<word>"), std::string::npos);
    EXPECT_EQ(if_level, 0);
}

// Sixteen levels nest; a seventeenth is refused (checked before anything is
// saved, enabled or not) but still counted, so its .endif closes it and the
// outer levels come back as they were.
TEST_F(Directives, ConditionalDepthIsCheckedFirst)
{
    for (char outer : {'1', '0'}) {
        std::vector<std::string> src = {std::string(" .if ") + outer};
        for (int i = 0; i < 15; ++i)
            src.push_back(" .if 1");
        src.push_back(" .if 1");   // level 17: refused
        src.push_back(" .if 0");   // level 18: refused
        src.push_back(" .else");
        src.push_back(" .word 1");
        for (int i = 0; i < 18; ++i)
            src.push_back(" .endif");
        src.push_back(" .word 2");
        run_both(src);
        EXPECT_EQ(err_count, outer == '1' ? 3 : 2) << outer << console;
        EXPECT_EQ(if_level, 0);
        EXPECT_EQ(asm_on, 1);
        const std::string list = take_list();
        EXPECT_NE(list.find("0x00000002 <word>"), std::string::npos);
        EXPECT_EQ(list.find("0x00000001 <word>") != std::string::npos, outer == '1') << list;
        // The first sixteen levels saved their states; nothing beyond them
        // was written.
        EXPECT_EQ(std::string(if_stack, if_stack + IF_STACK_DEPTH),
                  std::string(1, '\1') + std::string(15, outer == '1' ? '\1' : '\0'));
    }
}

TEST_F(Directives, LoopBlocksListDirectivesOnce)
{
    run_both({" .loop 3", " .word 7", " NOP", " .endloop", " .word 9"});
    EXPECT_EQ(take_list(),
              "0x00809802 directive   .loop 3\n"
              "0x00809802 0x00000007 <word>\n"
              "0x00809803 0x0c800000  NOP\n"
              "0x00809804 0x00000007 <word>\n"
              "0x00809805 0x0c800000  NOP\n"
              "0x00809806 directive   .word 7\n"
              "0x00809806 0x00000007 <word>\n"
              "0x00809807 0x0c800000  NOP\n"
              "0x00809808 directive   .endloop\n"
              "0x00809808 directive   .word 9\n"
              "0x00809808 0x00000009 <word>\n");
    EXPECT_EQ(pass1.location.size(), pass2.location.size());
    EXPECT_EQ(loop_left, 1);

    // .loop 0 assembles the block once; .end inside a block is reported.
    run_both({" .loop 0", " .word 1", " .endloop"});
    EXPECT_EQ(count_of(take_list(), "<word>"), 1);
    run_both({" .loop 2", " .word 1", " .end", " .endloop"});
    EXPECT_EQ(pass2.result[2], d_eloop);
    EXPECT_EQ(count_of(take_list(), "<word>"), 2);
}

TEST_F(Directives, RefusedLoopCountDoesNotRepeatALaterBlock)
{
    // After a completed block one stray .endloop is still accepted; the
    // refused count before it must not make it repeat.
    run_both({" .loop 1", " .endloop", " .loop 2000", " .word 1", " .endloop", " .endloop"});
    EXPECT_EQ(loop_count, -1);
    EXPECT_EQ(count_of(take_list(), "<word>"), 1);
    EXPECT_EQ(err_count, 2);  // the refused count and the unmatched .endloop
    EXPECT_EQ(pass2.result[5], DIR_NO_ERR);
}

TEST_F(Directives, EndStopsTheSource)
{
    run_both({" .word 1", " .END", " .word 2"});
    EXPECT_EQ(pass2.result.back(), d_end);
    EXPECT_EQ(pass2.location.size(), 2u);
    EXPECT_EQ(one(" .include \"other.asm\""), d_inc);
    EXPECT_STREQ(ARGS[2], "\"other.asm\"");
    EXPECT_EQ(one(" .copy other.asm"), d_inc);
}

TEST_F(Directives, AlignFillsWithABranchAndNops)
{
    set_loc(0x809820);
    EXPECT_EQ(one(" .align"), DIR_NO_ERR);
    EXPECT_EQ(loc(), 0x809820u);
    EXPECT_EQ(take_list(), "0x00809820 directive   .align\n");

    set_loc(0x80983C);
    EXPECT_EQ(one(" .align"), DIR_NO_ERR);
    EXPECT_EQ(take_list(),
              "0x0080983c directive   .align\n"
              "0x0080983c 0x0c800000    NOP            ; align\n"
              "0x0080983d 0x0c800000    NOP            ; align\n"
              "0x0080983e 0x0c800000    NOP            ; align\n"
              "0x0080983f 0x0c800000    NOP            ; align\n");

    set_loc(0x809821);
    EXPECT_EQ(one("A1 .align"), DIR_NO_ERR);
    EXPECT_EQ(loc(), 0x809840u);
    EXPECT_STREQ(msg_module, "TEST.ASM");
    const std::string list = take_list();
    // The branch over the fill: relative to the word after it.
    char first[80];
    std::snprintf(first, sizeof first, "0x00809821 0x%08x    B   0x00809840 ; align\n", 0x6A00001Eu);
    EXPECT_EQ(list.substr(0, list.find('\n', 30) + 1), "0x00809821 directive  A1 .align\n");
    EXPECT_NE(list.find(first), std::string::npos) << list;
    EXPECT_NE(list.find("0x0080983f 0x0c800000    NOP            ; align\n"), std::string::npos);
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 32);

    // Pass 1 advances as far and defines the label at the location before
    // the fill.
    asm_pass = 1;
    set_loc(0x809821);
    EXPECT_EQ(one("A2 .align"), DIR_NO_ERR);
    EXPECT_EQ(loc(), 0x809840u);
    EXPECT_EQ(symbol("A2"), 0x809821);
    EXPECT_EQ(take_list(), "");
}

TEST_F(Directives, Sections)
{
    asm_pass = 1;
    set_loc(0x809805);
    EXPECT_EQ(one(" .brstart \"tab\",64"), DIR_NO_ERR);
    EXPECT_STREQ(SEG[current_seg].name, "tab");
    EXPECT_EQ(SEG[current_seg].start, 0x809840);
    EXPECT_EQ(symbol("tab"), 0x809840);
    EXPECT_EQ(one(" .brstart \"tab2\""), DIR_NO_ERR);  // reported in pass 1 too
    EXPECT_EQ(err_count, 1);

    EXPECT_EQ(one(" .start \".text\",0x809900"), DIR_NO_ERR);
    EXPECT_EQ(one(" .start \".data\",0x809A00 ; data"), DIR_NO_ERR);
    EXPECT_STREQ(SEG[current_seg].name, "tab");  // created, not selected
    EXPECT_EQ(one(" .text"), DIR_NO_ERR);
    EXPECT_EQ(loc(), 0x809900u);
    EXPECT_EQ(one(" .data"), DIR_NO_ERR);
    EXPECT_EQ(loc(), 0x809A00u);
    EXPECT_EQ(one(" .sect \"Default_sect\""), DIR_NO_ERR);
    EXPECT_EQ(current_seg, 0);

    KAV5D = 1;  // the codes come back
    EXPECT_EQ(one(" .start \".text\",0x809900"), d_err_sect2);
    EXPECT_EQ(one(" .sect \"nowhere\""), d_err_sect1);
    EXPECT_EQ(one(" .sect nowhere"), x_syntax);
    EXPECT_EQ(one(" .sect \"nowhere"), EXPR_ERR);  // unbalanced quote: the tokenizer refuses it
    EXPECT_EQ(one(" .start \"x\",nothing_here"), d_start);
    EXPECT_EQ(section_directive(SECT_SELECT, "\"nowhere"), x_syntax);

    // Long names are cut to 15 characters alike for creating and finding.
    EXPECT_EQ(one(" .start \"a_very_long_section_name\",0x100"), DIR_NO_ERR);
    EXPECT_EQ(one(" .sect \"a_very_long_section_name\""), DIR_NO_ERR);
    EXPECT_STREQ(SEG[current_seg].name, "a_very_long_sec");
    EXPECT_EQ(one(" .start \"a_very_long_section_other\",0x100"), d_err_sect2);

    // Up to 32 sections; the 33rd is refused and selects row 0.
    while (last_segment < SEG_ROWS)
        ASSERT_EQ(one(" .start \"s" + std::to_string(last_segment) + "\",0"), DIR_NO_ERR);
    current_seg = 3;
    EXPECT_EQ(one(" .start \"s_extra\",0"), d_sect_add);
    EXPECT_EQ(current_seg, 0);
}

TEST_F(Directives, SymbolDirectives)
{
    asm_pass = 1;
    EXPECT_EQ(one("X .set 5"), DIR_NO_ERR);
    EXPECT_EQ(one("F .set 2.5"), DIR_NO_ERR);
    EXPECT_EQ(asm_test::symbol_numt("F"), 2);
    EXPECT_EQ(one("X .set 6"), DIR_NO_ERR);  // reported: defined twice
    EXPECT_EQ(err_count, 1);
    EXPECT_EQ(one("Y .set later"), DIR_NO_ERR);  // defined in pass 2
    EXPECT_EQ(ref_offs("Y"), -1);
    EXPECT_EQ(one("S .sdef 5"), DIR_NO_ERR);
    EXPECT_EQ(one("S .sdef S+1"), DIR_NO_ERR);
    EXPECT_EQ(symbol("S"), 6);
    EXPECT_EQ(SYM[ref_offs("S")].symt, 3);
    EXPECT_EQ(one(" .define FLAG"), DIR_NO_ERR);
    EXPECT_EQ(one(" .define FLAG"), DIR_NO_ERR);
    EXPECT_EQ(SYM[ref_offs("FLAG")].symt, 1);
    EXPECT_EQ(one(" .if 0"), DIR_NO_ERR);
    EXPECT_EQ(one(" .define HIDDEN"), DIR_NO_ERR);  // even inside a disabled block
    EXPECT_GE(ref_offs("HIDDEN"), 0);
    EXPECT_EQ(one(" .endif"), DIR_NO_ERR);

    asm_pass = 2;
    EXPECT_EQ(one("X .set 7"), DIR_NO_ERR);  // set in pass 1: unchanged
    EXPECT_EQ(symbol("X"), 5);
    EXPECT_EQ(one("later .set 1"), DIR_NO_ERR);
    EXPECT_EQ(one("Y .set later"), DIR_NO_ERR);
    EXPECT_EQ(symbol("Y"), 1);
    err_count = 0;
    EXPECT_EQ(one("Z .set nothing_here"), DIR_NO_ERR);  // reported
    EXPECT_EQ(err_count, 1);
    EXPECT_NE(console.find(">>>>   .set expressions must be pre-defined in pass1 or pass2\n"), std::string::npos) << console;

    KAV5D = 1;
    EXPECT_EQ(one(" .set 5"), BAD_ARG);
    EXPECT_EQ(one("Z .sdef"), BAD_ARG);
    EXPECT_EQ(one("Z .sdef nothing_here"), DIR_NO_ERR);  // one operand: reported, not returned
    EXPECT_EQ(one("Z .set nothing_here,2"), d_set);
    EXPECT_EQ(one("Z .sdef nothing_here,1"), d_set);
}

TEST_F(Directives, LabelsOnDirectiveLines)
{
    asm_pass = 1;
    set_loc(0x809810);
    EXPECT_EQ(one("LF .float 1.0,2.0"), DIR_NO_ERR);
    EXPECT_EQ(one("LW .word 1"), DIR_NO_ERR);
    EXPECT_EQ(one("LQ: .q15 0.5"), DIR_NO_ERR);
    EXPECT_EQ(symbol("LF"), 0x809810);
    EXPECT_EQ(asm_test::symbol_numt("LF"), 2);
    EXPECT_EQ(symbol("LW"), 0x809812);
    EXPECT_EQ(asm_test::symbol_numt("LW"), 1);
    EXPECT_EQ(SYM[ref_offs("LW")].symt, 2);
    EXPECT_EQ(symbol("LQ"), 0x809813);
    EXPECT_EQ(one("LW .word 1"), MULT_REF);
    EXPECT_EQ(one("LW .if 1"), MULT_REF);  // a label on any directive line
    EXPECT_EQ(one("~ok .word 1"), DIR_NO_ERR);
    EXPECT_EQ(one("bad$ .word 1"), d_err);
}

TEST_F(Directives, EntryAndMiscellany)
{
    run_both({" .word 0", " .entry", " .word 0"});
    EXPECT_EQ(ENTRY, 0x809803u);
    run_both({" .word 0", " .entry later", " .word 0", "later NOP"});
    EXPECT_EQ(ENTRY, 0x809804u);
    EXPECT_EQ(pass1.result[1], DIR_NO_ERR);

    EXPECT_EQ(one(" .global x"), DIR_NO_ERR);
    EXPECT_EQ(global_seen, 1);
    EXPECT_EQ(one(" .xon"), DIR_NO_ERR);
    EXPECT_EQ(ext_codes, 1);
    EXPECT_EQ(one(" .if 0"), DIR_NO_ERR);
    EXPECT_EQ(one(" .XOFF"), DIR_NO_ERR);  // also inside a disabled block
    EXPECT_EQ(ext_codes, 0);
    EXPECT_EQ(one(" .bogus"), DIR_NO_ERR);  // no error inside a disabled block
    EXPECT_EQ(one(" .endif"), DIR_NO_ERR);
}

TEST_F(Directives, KeywordTable)
{
    struct K {
        const char* word;
        MSGS code;
    };
    const K table[] = {
        {".WORD", d_word}, {".float", d_float}, {".loop", d_loop}, {".endloop", d_eloop},
        {".sdef", d_sdef}, {".long", d_long}, {".sfloat", d_sfloat}, {".float8", d_float8},
        {".float16", d_float16}, {".psfloat", d_psfloat}, {".pfloat8", d_pfloat8},
        {".pfloat16", d_pfloat16}, {".q", d_qxx}, {".q15", d_qxx}, {".quad", d_qxx},
        {".if", d_if}, {".else", d_else}, {".endif", d_endif}, {".noload", d_noload},
        {".int", d_int}, {".hword", d_hword}, {".byte", d_byte}, {".set", d_set},
        {".sect", d_sect}, {".ifdef", d_ifdef}, {".ifndef", d_ifndef}, {".define", d_define},
        {".include", d_inc}, {".copy", d_inc}, {".ieee", d_ieee}, {".space", d_space},
        {".fill", d_fill}, {".text", d_text}, {".data", d_data}, {".string", d_string},
        {".global", W_GLBL}, {".globl", W_GLBL}, {".ref", W_GLBL}, {".def", W_GLBL},
        {".entry", d_entry}, {".start", d_start}, {".end", d_end}, {".align", d_align},
        {".brstart", d_bitrev}, {".xon", d_Enh_En}, {".xoff", d_Enh_En},
        {".words", d_err}, {".", d_err},
    };
    for (const K& k : table) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s", k.word);
        EXPECT_EQ(directive_code(buf), k.code) << k.word;
    }
}

// In the debugger's mode the words go to target memory at the location and
// no list line is written; a failed write is reported.
TEST_F(Directives, DebuggerModeWritesTargetMemory)
{
    static std::vector<std::pair<std::uint32_t, std::uint32_t>> written;
    static int fail_at = -1;
    written.clear();
    KAV5D = 1;
    asm_putmem = [](std::uint32_t address, std::uint32_t count, const std::uint32_t* data) -> MSGS {
        if (static_cast<int>(written.size()) == fail_at)
            return TIMEOUT;
        for (std::uint32_t i = 0; i < count; ++i)
            written.push_back({address + i, data[i]});
        return NO_ERR;
    };
    set_loc(0x809900);
    EXPECT_EQ(one(" .word 5,6"), DIR_NO_ERR);
    EXPECT_EQ(one(" .string \"ABCDE\""), DIR_NO_ERR);
    EXPECT_EQ(one(" .fill 2,9"), DIR_NO_ERR);
    set_loc(0x80993E);
    EXPECT_EQ(one(" .align"), DIR_NO_ERR);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> want = {
        {0x809900, 5}, {0x809901, 6}, {0x809902, 0x44434241}, {0x809903, 0x45},
        {0x809904, 9}, {0x809905, 9}, {0x80993E, 0x0C800000}, {0x80993F, 0x0C800000},
    };
    EXPECT_EQ(written, want);
    EXPECT_EQ(take_list(), "");
    EXPECT_EQ(one(" .byte 256"), range_warn);  // a warning comes back as its code

    fail_at = static_cast<int>(written.size()) + 1;
    set_loc(0x809A00);
    EXPECT_EQ(one(" .word 1,2,3"), TIMEOUT);
    EXPECT_EQ(loc(), 0x809A01u);
    fail_at = -1;
    EXPECT_EQ(console, "");
}

// A line full of operands with separators after its last one counts a field
// past the array; the data directives stop at the array's last field.
TEST_F(Directives, FullOperandLineWithTrailingSeparatorStaysInsideTheFields)
{
    std::string operands;
    for (int i = 0; i < 30; ++i)
        operands += std::to_string(65 + i) + ",";
    for (const char* keyword : {" .string ", " .word "}) {
        run_both({keyword + operands + ","});
        EXPECT_EQ(pass1.location, pass2.location) << keyword;
    }
}

// The line assembler: results for comment, label, instruction and parallel
// lines in both passes, the look-ahead buffer, the K6x refusal, the code
// and message lines of a two-pass run, the debugger's mode, and a generated
// source with every directive whose two passes must agree on every location.
#include "asm_source.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>

using namespace asmcore;
using namespace common;
using asm_test::console;
using asm_test::symbol;

namespace {

class LineAsm : public asm_test::AsmSource {};

struct Case {
    const char* line;
    const char* look;
    int pass1;
    int pass2;
};

} // namespace

TEST_F(LineAsm, ResultsByLineKind)
{
    const Case cases[] = {
        {"* comment", "", NO_CODE, NO_CODE},
        {"; comment", "", NO_CODE, NO_CODE},
        {"", "", NO_CODE, NO_CODE},
        {"   ", "", NO_CODE, NO_CODE},
        {"1ABC NOP", "", EXPR_ERR, EXPR_ERR},
        {"  NOP", "", NO_ERR, NO_ERR},
        {"  ldi 5,r0", "", NO_ERR, NO_ERR},
        {"  XYZ R0", "", BAD_OPCD, BAD_OPCD},
        {"  LDI 5,R99", "", NO_ERR, BAD_ARG},  // operands are only examined in pass 2
        {"  LDA R0,AR0", "", BAD_ARG, BAD_ARG},  // K6x only
        {"  MPYF3 *AR0,*AR1,R0", "||  ADDF3 R2,R3,R2", PAR_NO_ERR, PAR_NO_ERR},
        {"  MPYF3 *AR0,*AR1,R0", "  ||  ADDF3 R2,R3,R2", PAR_NO_ERR, PAR_NO_ERR},
        {"  MPYF3 *AR0,*AR1,R0", "||ADDF3 R2,R3,R2", BAD_OPCD, BAD_OPCD},
        {"  NOP", "  NOP ; a || b", NO_ERR, NO_ERR},
        {"  NOP", "* MPYF3 || ADDF3 below", NO_ERR, NO_ERR},  // a comment line is no half
        {"  NOP", " .string \"a||b\"", PAR_ERR, PAR_ERR},
        {" ||  ADDF3 R2,R3,R2", "", PAR_ERR, PAR_ERR},
        {" .word 1", "||  ADDF3 R2,R3,R2", DIR_NO_ERR, DIR_NO_ERR},  // a directive takes no half
    };
    for (const Case& c : cases) {
        for (int pass : {1, 2}) {
            asm_pass = pass;
            EXPECT_EQ(one(c.line, c.look), pass == 1 ? c.pass1 : c.pass2) << c.line << " / " << c.look << " pass " << pass;
        }
    }
    INSTR record{};
    EXPECT_EQ(Assemble_Line(nullptr, nullptr, 0, record), NO_CODE);
    K5x_mode = 0;
    EXPECT_EQ(one("  LDA R0,AR0"), NO_ERR);
}

TEST_F(LineAsm, Pass2FillsTheRecord)
{
    EXPECT_EQ(one("  ldi 5,r0"), NO_ERR);
    EXPECT_EQ(pack_opcode(ins), 0x08600005u);
    EXPECT_EQ(cur_opcode, 0x08000000u);  // the row's opcode

    // The pair is found under its joined name and encoded as one word.
    EXPECT_EQ(one("  MPYF3 *AR0,*AR1,R0", "||  ADDF3 R2,R3,R2"), PAR_NO_ERR);
    EXPECT_EQ(pack_opcode(ins), 0x801AC1C0u);

    // Pass 1 clears the field masks and encodes nothing.
    asm_pass = 1;
    INSTR record{};
    record.opcode = 0x1234;
    for (OPFIELD& f : record.fld)
        f.mask = 0xFF;
    char none[1] = "";
    EXPECT_EQ(Assemble_Line("  ldi 5,r0", none, sizeof none, record), NO_ERR);
    for (const OPFIELD& f : record.fld)
        EXPECT_EQ(f.mask, 0u);
    EXPECT_EQ(record.opcode, 0x1234u);
}

TEST_F(LineAsm, LabelsInPass1Only)
{
    asm_pass = 1;
    set_loc(0x809810);
    EXPECT_EQ(one("START ; begins here"), NO_CODE);
    EXPECT_EQ(symbol("START"), 0x809810);
    EXPECT_EQ(asm_test::symbol_numt("START"), 1);
    EXPECT_EQ(SYM[ref_offs("START")].symt, 2);
    EXPECT_EQ(one("HERE: NOP"), NO_ERR);
    EXPECT_EQ(symbol("HERE"), 0x809810);
    // The label of the "||" half gets the same location.
    EXPECT_EQ(one("P1 MPYF3 *AR0,*AR1,R0", "P2 ||  ADDF3 R2,R3,R2"), PAR_NO_ERR);
    EXPECT_EQ(symbol("P2"), 0x809810);
    EXPECT_EQ(one("HERE NOP"), MULT_REF);
    EXPECT_EQ(one("A.B NOP"), d_err);
    EXPECT_EQ(one("  NOP", "Q.R ||  ADDF3 R2,R3,R2"), d_err);

    // Inside a disabled block no label is defined and instruction lines
    // give NO_CODE; a "||" line is no error there.
    EXPECT_EQ(one(" .if 0"), DIR_NO_ERR);
    EXPECT_EQ(one("HIDDEN NOP"), NO_CODE);
    EXPECT_EQ(one(" ||  ADDF3 R2,R3,R2"), NO_CODE);
    EXPECT_EQ(ref_offs("HIDDEN"), -1);

    // Pass 2 finds them defined and defines nothing new.
    asm_pass = 2;
    asm_on = 1;
    EXPECT_EQ(one("HERE NOP"), NO_ERR);
    EXPECT_EQ(one("NEW NOP"), NO_ERR);
    EXPECT_EQ(ref_offs("NEW"), -1);
}

// A "||" look-ahead gets a blank in front, inside the buffer's size.
TEST_F(LineAsm, LookAheadBufferIsBounded)
{
    asm_pass = 1;
    INSTR record{};
    char look[LOOKAHEAD_SIZE];
    std::string longest = "||  ADDF3 R2,R3,R2 ;";
    longest.resize(LINE_MAX_CHARS, 'x');
    std::snprintf(look, sizeof look, "%s", longest.c_str());
    EXPECT_EQ(Assemble_Line("  MPYF3 *AR0,*AR1,R0", look, sizeof look, record), PAR_NO_ERR);
    EXPECT_EQ(std::string(look), " " + longest);

    // A smaller buffer cuts the copy rather than writing past its end.
    struct {
        char text[16];
        char guard[8];
    } small;
    std::memset(small.guard, 'G', sizeof small.guard);
    std::snprintf(small.text, sizeof small.text, "||  ADDF3 R2,R3");
    EXPECT_EQ(Assemble_Line("  MPYF3 *AR0,*AR1,R0", small.text, sizeof small.text, record), PAR_NO_ERR);
    EXPECT_STREQ(small.text, " ||  ADDF3 R2,R");
    EXPECT_EQ(std::string(small.guard, sizeof small.guard), std::string(8, 'G'));

    // A look-ahead without "||" in front is left as it is.
    char plain[] = "  NOP";
    EXPECT_EQ(Assemble_Line("  NOP", plain, sizeof plain, record), NO_ERR);
    EXPECT_STREQ(plain, "  NOP");
}

TEST_F(LineAsm, TwoPassListWithCodeAndMessages)
{
    set_loc(0x809803);
    ASSERT_EQ(one("  MPYF3 *AR0,*AR1,R0", "||  ADDF3 R2,R3,R2"), PAR_NO_ERR);
    char pair[64];
    std::snprintf(pair, sizeof pair, "0x00809803 0x%08" PRIx32 "   MPYF3 *AR0,*AR1,R0\n", pack_opcode(ins));

    run_both({
        "START LDI 5,R0",
        "  MPYF3 *AR0,*AR1,R0",
        "||  ADDF3 R2,R3,R2",
        "; comment",
        "  LDI 5,R99",
        "||  ADDF3 R2,R3,R2",
        "  XYZ",
        "  B START",
    });
    EXPECT_EQ(err_count, 2);
    const std::string list = take_list();
    EXPECT_EQ(list.substr(0, list.find(">>>>")), "0x00809802 0x08600005 START LDI 5,R0\n" + std::string(pair) +
                                                     "0x00809803 parcode    ||  ADDF3 R2,R3,R2\n"
                                                     "0x00809804 nocode     ; comment\n");
    // A failed pair takes its "||" line with it, and its block shows it.
    EXPECT_NE(list.find(">>>> TEST.ASM     line 5: ERROR 1  WARNING 0\n"), std::string::npos) << list;
    EXPECT_NE(list.find(">>>>   LDI 5,R99\n>>>> ||  ADDF3 R2,R3,R2\n>>>>\n"), std::string::npos) << list;
    EXPECT_NE(list.find(">>>> TEST.ASM     line 7: ERROR 2  WARNING 0\n>>>>  Unknown opcode\n>>>>   XYZ\n>>>>\n"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("0x00809804 0x6a00fffd   B START\n"), std::string::npos) << list;
    EXPECT_EQ(pass1.location, pass2.location);
}

TEST_F(LineAsm, DirectiveLinesEmptyTheLookAheadText)
{
    set_line_text(par_line, "||  ADDF3 R2,R3,R2");
    EXPECT_EQ(Assemble_Line(" .word", nullptr, 0, ins), DIR_NO_ERR);
    EXPECT_STREQ(par_line, "");
    EXPECT_EQ(console.find("||"), std::string::npos) << console;
}

// In the debugger messages are not printed: a failed directive comes back
// as its own code, and no list line is written.
TEST_F(LineAsm, DebuggerModeHandsCodesBack)
{
    KAV5D = 1;
    EXPECT_EQ(one(" .word"), d_word);
    EXPECT_EQ(one(" .space 2000"), d_space);
    EXPECT_EQ(one(" .word 1"), DIR_NO_ERR);
    EXPECT_EQ(one(" .bogus"), d_err);
    EXPECT_EQ(one("  NOP"), NO_ERR);
    EXPECT_EQ(console, "");
    EXPECT_EQ(take_list(), "");
    EXPECT_EQ(err_count, 0);
}

namespace {

// A deterministic generator of source lines using every directive, with
// labels, forward references, conditional and repeated blocks, parallel
// pairs and sections.
class SourceGenerator {
public:
    explicit SourceGenerator(std::uint32_t seed) : random(seed) {}

    std::vector<std::string> make(int count)
    {
        lines = {"S .sdef 3", "K0 .set 7", "Kf .set 1.5", " .start \".text\",0x809900",
                 " .start \".data\",0x809A00"};
        while (static_cast<int>(lines.size()) < count)
            add_item();
        lines.push_back(" .entry F1");
        for (int i = 1; i <= label_count + 4; ++i)
            lines.push_back("F" + std::to_string(i) + " .word " + std::to_string(i));
        lines.push_back(" .end");
        lines.push_back(" .word 99");  // after the end: never assembled
        return lines;
    }

    int labels() const { return label_count; }

private:
    std::uint32_t next(std::uint32_t n)
    {
        return static_cast<std::uint32_t>(random() % n);
    }

    std::string label()
    {
        return "L" + std::to_string(++label_count);
    }

    // A forward reference: a label defined at the end of the source.
    std::string forward()
    {
        return "F" + std::to_string(1 + next(static_cast<std::uint32_t>(label_count + 4)));
    }

    std::string values(int n, bool floats)
    {
        std::string s;
        for (int i = 0; i < n; ++i) {
            if (i)
                s += ",";
            s += floats ? std::to_string(next(200)) + ".25" : std::to_string(next(300));
        }
        return s;
    }

    std::string data_line()
    {
        static const char* const ints[] = {".word", ".int", ".long", ".byte", ".hword"};
        static const char* const floats[] = {".float", ".ieee", ".sfloat", ".float8", ".float16",
                                             ".psfloat", ".pfloat8", ".pfloat16"};
        const int n = 1 + static_cast<int>(next(7));
        switch (next(9)) {
        case 0:
            return " " + std::string(ints[int_kind++ % 5]) + " " + values(n, false);
        case 1:
            return " " + std::string(floats[float_kind++ % 8]) + " " + values(n, true);
        case 2:
            return " .q" + std::to_string(next(31)) + " 0." + std::to_string(next(999));
        case 3:
            return " .string \"" + std::string(next(9), 'x') + "\"," + forward() + ",\"ab\"";
        case 4:
            return " .space " + std::to_string(next(40));
        case 5:
            return " .fill " + std::to_string(next(40)) + "," + forward();
        case 6:
            return " .noload " + values(n, false);
        case 7:
            return " .word " + forward() + ",K0";
        default:
            return " .align";
        }
    }

    std::string code_line()
    {
        switch (next(4)) {
        case 0:
            return "  NOP";
        case 1:
            return "  ADDI R1,R2";
        case 2:
            return "  B " + forward();
        default:
            lines.push_back("  MPYF3 *AR0,*AR1,R0");
            return "||  ADDF3 R2,R3,R2";
        }
    }

    void plain_item()
    {
        const bool labelled = next(3) == 0;
        std::string line = next(3) ? data_line() : code_line();
        if (labelled && line[0] == ' ')
            line = label() + line;
        lines.push_back(line);
    }

    void add_item()
    {
        switch (next(14)) {
        case 0:
            lines.push_back(" .if K0-" + std::to_string(next(2) * 7));
            plain_item();
            lines.push_back(" .else");
            plain_item();
            lines.push_back(" .endif");
            break;
        case 1:
            // Only names defined above: a later label is defined in pass 2
            // alone and would rightly change what pass 2 assembles.
            lines.push_back((next(2) ? " .ifdef " : " .ifndef ") +
                            (label_count ? "L" + std::to_string(1 + next(static_cast<std::uint32_t>(label_count)))
                                         : std::string("nothing")));
            plain_item();
            lines.push_back(" .endif");
            break;
        case 2:
            lines.push_back(" .loop " + std::to_string(next(4)));
            lines.push_back("  NOP");
            lines.push_back(" .word 1,2");
            lines.push_back("S .sdef S+1");
            lines.push_back(" .endloop");
            break;
        case 3:
            if (tables == 24) {  // room for no more than 32 sections
                plain_item();
                break;
            }
            lines.push_back(" .brstart \"tab" + std::to_string(++tables) + "\"," + std::to_string(1 << next(7)));
            break;
        case 4:
            lines.push_back(next(3) == 0 ? " .text" : next(2) ? " .data" : " .sect \"Default_sect\"");
            break;
        case 5:
            lines.push_back("V" + std::to_string(++sets) + " .set K0*" + std::to_string(next(5)));
            break;
        case 6:
            lines.push_back(" .define D" + std::to_string(next(4)));
            break;
        case 7:
            lines.push_back(next(2) ? " .xon" : " .xoff");
            lines.push_back(" .global x");
            break;
        case 8:
            lines.push_back(label() + " ; label alone");
            break;
        default:
            plain_item();
            break;
        }
    }

    std::mt19937 random;
    std::vector<std::string> lines;
    int label_count = 0;
    int int_kind = 0;    // the formats are taken in turn
    int float_kind = 0;
    int tables = 0;
    int sets = 0;
};

} // namespace

// Pass 1 must count exactly the words pass 2 emits: on a generated source
// with every directive both passes meet every line at the same location,
// and every label's value is where pass 2 put its line.
TEST_F(LineAsm, GeneratedSourcePassesAgree)
{
    for (std::uint32_t seed : {1u, 7u, 42u, 1234u, 99991u}) {
        SourceGenerator gen(seed);
        const std::vector<std::string> src = gen.make(800);
        for (const char* keyword : {".word", ".int", ".long", ".byte", ".hword", ".float ", ".ieee", ".sfloat",
                                    ".float8", ".float16", ".psfloat", ".pfloat8", ".pfloat16", ".q", ".string",
                                    ".space", ".fill", ".noload", ".align", ".if ", ".else", ".endif", ".ifdef",
                                    ".ifndef", ".loop", ".endloop", ".set", ".sdef", ".define", ".start", ".sect",
                                    ".text", ".data", ".brstart", ".xon", ".xoff", ".global", ".entry", ".end"}) {
            EXPECT_TRUE(std::any_of(src.begin(), src.end(),
                                    [&](const std::string& l) { return l.find(keyword) != std::string::npos; }))
                << keyword << " seed " << seed;
        }
        common::reset_symbols();
        reset_directives();

        pass1 = run_pass(src, 1);
        EXPECT_EQ(err_count, 0) << "seed " << seed << "\n" << console;
        take_list();
        remove_defines();
        pass2 = run_pass(src, 2);
        EXPECT_EQ(err_count, 0) << "seed " << seed << "\n" << console;
        ASSERT_EQ(pass1.location, pass2.location) << "seed " << seed;
        EXPECT_EQ(pass2.result.back(), d_end);

        // Each label's value is the location at which pass 2 met its line.
        std::map<std::string, std::uint32_t> where;
        for (std::size_t i = 0; i < pass2.source.size(); ++i) {
            const std::string& line = pass2.source[i];
            if (pass2.enabled[i] && (line[0] == 'L' || line[0] == 'F')) {
                const std::string name = line.substr(0, line.find_first_of(" ;"));
                where.emplace(name, pass2.location[i]);
            }
        }
        EXPECT_GE(static_cast<int>(where.size()), gen.labels() / 2);
        for (const auto& [name, location] : where)
            EXPECT_EQ(static_cast<std::uint32_t>(symbol(name.c_str())), location) << name << " seed " << seed;
        console.clear();
        take_list();
    }
}

// The two passes of KAV5A: the start of each pass, and the walk over one
// source file with its look-ahead line, included files and repeated blocks,
// writing the code, no-code and disabled lines of pass 2.
#include "assembler/kav5a.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "COMMON/loadstate.h"
#include "COMMON/strhelp.h"
#include "COMMON/symbols.h"
#include "asmcore/asm_message.h"
#include "asmcore/directives.h"
#include "asmcore/line_asm.h"
#include "asmcore/opcodes.h"
#include "asmcore/sections.h"
#include "asmcore/tokenizer.h"
#include "assembler/source_reader.h"

namespace kav5a {

using namespace common;
using namespace asmcore;

namespace {

constexpr int TAB_WIDTH = 8;

// The line an over-long source line is reported with; it is not assembled.
constexpr const char* LONG_LINE_TEXT = "Line is longer than 177 characters";

unsigned long here()
{
    return static_cast<unsigned long>(static_cast<std::uint32_t>(location()));
}

void write_body_line(const char* format, unsigned long address, const char* text)
{
    if (list_file)
        std::fprintf(list_file, format, address, text);
}

// Reads the next line as the listing and the core see it: tabs expanded.
// A line whose tabs expand past its buffer has lost its tail, so it is
// over-long like any other.
bool read_expanded(SourceFile& src, SourceLine& line)
{
    if (!read_line(src, line))
        return false;
    if (std::strchr(line.text, '\t') && !tabstrip(line.text, TAB_WIDTH))
        line.too_long = true;
    return true;
}

// A body line "0x<address> <keyword or word> <text>", formatted by hand:
// the listing is most of what the assembler writes.
void put_hex8(char* out, std::uint32_t value)
{
    static const char digits[] = "0123456789abcdef";
    out[0] = '0';
    out[1] = 'x';
    for (int i = 9; i >= 2; --i) {
        out[i] = digits[value & 0xF];
        value >>= 4;
    }
}

void write_code_line(std::uint32_t address, std::uint32_t word, const char* text)
{
    if (!list_file)
        return;
    char head[22];
    put_hex8(head, address);
    head[10] = ' ';
    put_hex8(head + 11, word);
    head[21] = ' ';
    std::fwrite(head, 1, sizeof head, list_file);
    std::fputs(text, list_file);
    std::fputc('\n', list_file);
}

// The name of an included file: the operand field with its quotes made
// blanks, one leading blank skipped, up to the first blank.
std::string include_name()
{
    std::string name = ARGS[2];
    for (char& c : name)
        if (c == '"')
            c = ' ';
    if (!name.empty() && name[0] == ' ')
        name.erase(0, 1);
    const std::size_t blank = name.find(' ');
    if (blank != std::string::npos)
        name.resize(blank);
    return name;
}

struct SavedLineState {
    char module[LINE_TEXT_SIZE];
    char src[LINE_TEXT_SIZE];
    char par[LINE_TEXT_SIZE];
    int line;
};

SavedLineState save_line_state()
{
    SavedLineState s{};
    std::memcpy(s.module, msg_module, sizeof s.module);
    std::memcpy(s.src, src_line, sizeof s.src);
    std::memcpy(s.par, par_line, sizeof s.par);
    s.line = line_no;
    return s;
}

void restore_line_state(const SavedLineState& s)
{
    std::memcpy(msg_module, s.module, sizeof s.module);
    std::memcpy(src_line, s.src, sizeof s.src);
    std::memcpy(par_line, s.par, sizeof s.par);
    line_no = s.line;
}

// Assembles the file named by the .include line in ARGS. NO_ERR to go on
// with the including file; d_end when the included file ended the pass.
MSGS include_file(int pass)
{
    if (++include_depth > INCLUDE_DEPTH_MAX) {
        ++err_count;
        (void)Asm_Message(d_inc2, "");
        --include_depth;
        return d_end;
    }
    const std::string name = include_name();
    const SavedLineState saved = save_line_state();
    if (pass == 1)
        List_Print((">>>> Include Open : " + name + "\n").c_str());
    MSGS r = Assemble_File(name.c_str(), pass);
    // An empty included file adds nothing; the including file goes on.
    if (r == NO_LINE)
        r = NO_ERR;
    if (r != NO_ERR) {
        --include_depth;
        return r;
    }
    if (pass == 1)
        List_Print((">>>> Include Close: " + name + "\n").c_str());
    restore_line_state(saved);
    --include_depth;
    return NO_ERR;
}

// What a file's assembly answers. The main file answers TOO_MANY_ERR after
// any error, also when an included file ended the pass, so that a pass with
// errors never counts as a finished one.
MSGS file_result(MSGS last)
{
    if (include_depth == 0 && err_count > 0)
        return TOO_MANY_ERR;
    return last == d_end ? d_end : NO_ERR;
}

// The start of the repeated block of one file.
struct LoopBlock {
    bool open = false;
    long position = 0;  // the line after .loop
    int counter = 0;    // the line number of .loop
    int repeats = 0;    // times read again since .loop
};

} // namespace

void assemble_own_line(const char* line)
{
    INSTR ins{};
    char none[LOOKAHEAD_SIZE] = "";
    (void)Assemble_Line(line, none, sizeof none, ins); // the program's own lines assemble
}

void Init_Pass()
{
    for (segments& row : SEG) {
        row.name[0] = '\0';
        row.offs = 0;
    }
    last_segment = 0;
    set_line_text(msg_module, "setup");
    line_no = 0;
    asm_pass = 1;
    assemble_own_line(" .start  \"Default_sect\",0x809802");
    assemble_own_line(" .sect   \"Default_sect\"");
    if_level = 0;
    asm_on = 1;
    err_count = 0;
    warn_count = 0;
}

void clear_defines()
{
    remove_defines();
}

int sect_overlap(int i, int j)
{
    const segments& a = SEG[i];
    const segments& b = SEG[j];
    return i != j && a.offs != a.start && b.offs != b.start && a.start < b.offs && a.offs > b.start;
}

MSGS Assemble_File(const char* name, int pass)
{
    SourceFile src;
    if (!open_source(src, name)) {
        Screen_On();
        const std::string text = std::string("  Can not open ") + name + " >> ";
        (void)Asm_Message(FATAL, text.c_str());
        Screen_Restore();
        return d_end;
    }
    set_line_text(msg_module, name);

    SourceLine a, b;
    if (!read_expanded(src, a))
        return NO_LINE;
    long after_a = source_tell(src);
    int counter = 1;
    read_expanded(src, b);

    LoopBlock block;
    MSGS result = NO_ERR;
    INSTR ins{};
    for (;;) {
        const char* a_text = a.text;
        const char* b_text = b.text;
        set_line_text(src_line, a_text);
        set_line_text(par_line, b.present ? b_text : "");
        line_no = counter;
        asm_pass = pass;
        int consumed = 1;

        if (a.too_long) {
            set_extmsg(LONG_LINE_TEXT);
            result = EXT_MSG_ERR;
        } else {
            // A look-ahead over the limit is no half of this line; it is
            // reported when its own turn comes.
            char look[LOOKAHEAD_SIZE] = "";
            if (b.present && !b.too_long)
                std::memcpy(look, b_text, sizeof look - 1);
            result = Assemble_Line(a_text, look, sizeof look, ins);
        }

        switch (result) {
        case NO_CODE:
            if (pass == 2)
                write_body_line(asm_on ? "0x%08lx nocode     %s\n" : "0x%08lx if_off     %s\n", here(), a_text);
            break;
        case DIR_NO_ERR:
        case d_end:
            break;
        case PAR_NO_ERR:
        case NO_ERR:
            if (result == PAR_NO_ERR) {
                consumed = 2;
                ++counter;
            }
            if (pass == 2 && list_file) {
                write_code_line(static_cast<std::uint32_t>(here()), pack_opcode(ins), a_text);
                if (consumed == 2)
                    write_body_line("0x%08lx parcode    %s\n", here(), b_text);
            }
            advance_location(1);
            break;
        case d_inc: {
            const MSGS r = include_file(pass);
            if (r != NO_ERR) {
                close_source(src);
                return file_result(r);
            }
            break;
        }
        case d_loop_start:
            block = LoopBlock{true, after_a, counter, 0};
            break;
        case d_loop_end:
            --loop_count;
            // A block is never read again more often than a .loop allows,
            // even when an included .loop keeps setting the count again.
            if (loop_count > 0 && block.open && block.repeats < LOOP_MAX) {
                ++block.repeats;
                counter = block.counter;
                source_seek(src, block.position);
                read_expanded(src, b);
            }
            break;
        default:
            // The failing line takes its look-ahead along only when that
            // is its parallel half, not a line that mentions "||".
            if (b.present && !b.too_long && is_parallel_half(b_text)) {
                consumed = 2;
                ++counter;
            } else {
                par_line[0] = '\0';
            }
            (void)Asm_Message(result, "");
            break;
        }

        // Warnings past the limit fail the pass, also when the core itself
        // reported them while the line assembled without error.
        if (err_count > error_limit) {
            result = d_end;
        } else if (warn_count > warning_limit) {
            ++err_count;
            result = d_end;
        }
        if (result == d_end)
            break;

        if (consumed == 1) {
            if (!b.present)
                break;
            a = b;
        } else if (!read_expanded(src, a)) {
            break;
        }
        after_a = source_tell(src);
        read_expanded(src, b);
        ++counter;
    }

    if (ENTRY == 0)
        assemble_own_line(" .entry 0x809802 ;Add Default entry ");
    close_source(src);
    return file_result(result);
}

} // namespace kav5a

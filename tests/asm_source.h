// A test fixture for the line assembler and the directives: the core back
// at its initial state, the list file in a temporary file, the console
// caught, and a small two-pass driver that feeds source lines to
// Assemble_Line the way the assembler program does (default section, code,
// no-code and disabled lines, parallel pairs, repeated blocks, reports).
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "COMMON/dspfloat.h"
#include "COMMON/loadstate.h"
#include "COMMON/msgs.h"
#include "COMMON/reset.h"
#include "COMMON/symbols.h"
#include "asmcore/asm_message.h"
#include "asmcore/directives.h"
#include "asmcore/disasm.h"
#include "asmcore/eval.h"
#include "asmcore/line_asm.h"
#include "asmcore/opcodes.h"
#include "asmcore/reset.h"
#include "asmcore/sections.h"
#include "asmcore/tokenizer.h"

namespace asm_test {

inline std::string console;

inline void capture(const char* text)
{
    console += text;
}

inline void no_exit(int) {}

// Where each source line was assembled, in one pass.
struct PassTrace {
    std::vector<std::uint32_t> location;  // location before each line, in the order met
    std::vector<std::string> source;      // the line met
    std::vector<int> result;              // Assemble_Line's answer
    std::vector<bool> enabled;            // asm_on before the line
};

class AsmSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        common::reset_common();
        asmcore::reset_asmcore();
        asmcore::asm_console = capture;
        asmcore::fatal_exit_hook = no_exit;
        console.clear();
        list = std::tmpfile();
        ASSERT_NE(list, nullptr);
        asmcore::list_file = list;
        init_pass(2);
    }

    void TearDown() override
    {
        asmcore::list_file = nullptr;
        if (list)
            std::fclose(list);
        asmcore::reset_asmcore();
    }

    // What the list file holds so far; the file is emptied after reading.
    std::string take_list()
    {
        std::fflush(list);
        std::rewind(list);
        std::string text;
        char buf[512];
        std::size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, list)) > 0)
            text.append(buf, got);
        std::fclose(list);
        list = std::tmpfile();
        asmcore::list_file = list;
        return text;
    }

    // The start of a pass as the assembler program makes it: an empty
    // section table with the default section selected at 0x809802.
    void init_pass(int pass)
    {
        for (auto& s : common::SEG) {
            s.name[0] = '\0';
            s.offs = 0;
        }
        common::last_segment = 0;
        common::current_seg = 0;
        asmcore::set_line_text(asmcore::msg_module, "setup");
        asmcore::line_no = 0;
        asmcore::asm_pass = 1;
        asmcore::INSTR ins{};
        (void)asmcore::Assemble_Line(" .start  \"Default_sect\",0x809802", nullptr, 0, ins);
        (void)asmcore::Assemble_Line(" .sect   \"Default_sect\"", nullptr, 0, ins);
        asmcore::if_level = 0;
        asmcore::asm_on = 1;
        asmcore::err_count = 0;
        asmcore::warn_count = 0;
        asmcore::asm_pass = pass;
        asmcore::set_line_text(asmcore::msg_module, "TEST.ASM");
    }

    static std::uint32_t loc()
    {
        return static_cast<std::uint32_t>(asmcore::location());
    }

    static void set_loc(std::uint32_t l)
    {
        asmcore::location() = static_cast<std::int32_t>(l);
    }

    // Assembles one line on its own in the current pass, as the debugger
    // or a single step of the driver would; ins receives the record.
    int one(const std::string& text, const std::string& look = "")
    {
        asmcore::set_line_text(asmcore::src_line, text.c_str());
        asmcore::set_line_text(asmcore::par_line, look.c_str());
        char b[asmcore::LOOKAHEAD_SIZE] = {};
        std::snprintf(b, sizeof b, "%s", look.c_str());
        ins = {};
        int r = asmcore::Assemble_Line(text.c_str(), b, sizeof b, ins);
        look_after = b;
        return r;
    }

    // One pass over the source, as the assembler program runs it. The
    // look-ahead line is held in its buffer, and when it becomes the next
    // line it is taken from there, with the blank that the line assembler
    // put in front of a "||" line.
    PassTrace run_pass(const std::vector<std::string>& src, int pass)
    {
        init_pass(pass);
        PassTrace trace;
        std::size_t i = 0;
        std::size_t block = 0;
        std::string a = src.empty() ? "" : src[0];
        int guard = 0;
        while (i < src.size() && ++guard < 100000) {
            const std::string b = i + 1 < src.size() ? src[i + 1] : "";
            asmcore::line_no = static_cast<int>(i + 1);
            trace.location.push_back(loc());
            trace.source.push_back(a);
            trace.enabled.push_back(asmcore::asm_on != 0);
            int r = one(a, b);
            trace.result.push_back(r);
            std::size_t consumed = 1;
            switch (r) {
            case common::NO_CODE:
                if (pass == 2)
                    std::fprintf(list, asmcore::asm_on ? "0x%08" PRIx32 " nocode     %s\n" : "0x%08" PRIx32 " if_off     %s\n", loc(), a.c_str());
                break;
            case common::DIR_NO_ERR:
                break;
            case common::PAR_NO_ERR:
            case common::NO_ERR:
                if (r == common::PAR_NO_ERR)
                    consumed = 2;
                if (pass == 2) {
                    std::fprintf(list, "0x%08" PRIx32 " 0x%08" PRIx32 " %s\n", loc(), asmcore::pack_opcode(ins), a.c_str());
                    if (consumed == 2)
                        std::fprintf(list, "0x%08" PRIx32 " parcode    %s\n", loc(), b.c_str());
                }
                set_loc(loc() + 1);
                break;
            case common::d_end:
                return trace;
            case common::d_loop_start:
                block = i + 1;
                break;
            case common::d_loop_end:
                if (--asmcore::loop_count > 0) {
                    i = block;
                    a = src[i];
                    continue;
                }
                break;
            default:
                if (std::strstr(asmcore::par_line, "||"))
                    consumed = 2;
                else
                    asmcore::par_line[0] = '\0';
                (void)asmcore::Asm_Message(r, "");
                break;
            }
            i += consumed;
            if (i < src.size())
                a = consumed == 1 ? look_after : src[i];
        }
        return trace;
    }

    // Both passes; the list file then holds pass 2's lines.
    void run_both(const std::vector<std::string>& src)
    {
        pass1 = run_pass(src, 1);
        take_list();
        common::remove_defines();
        pass2 = run_pass(src, 2);
    }

    std::FILE* list = nullptr;
    asmcore::INSTR ins{};
    std::string look_after;
    PassTrace pass1, pass2;
};

inline std::int32_t symbol(const char* name)
{
    const int row = common::ref_offs(name);
    EXPECT_GE(row, 0) << name;
    return row >= 0 ? common::SYM[row].value : 0;
}

inline int symbol_numt(const char* name)
{
    const int row = common::ref_offs(name);
    return row >= 0 ? common::SYM[row].numt : -1;
}

} // namespace asm_test

// Fuzz target for the line assembler and the directives: any text, cut into
// source lines, assembled in pass 1 and pass 2 with each line's successor as
// the look-ahead, must come back with a message code every time, keep the
// fields and the look-ahead buffer terminated, and leave the conditional
// state and the message module consistent; every instruction it takes must
// disassemble as one (LDM's short floats with an exponent aside).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

using namespace asmcore;

namespace {

void require(bool ok)
{
    if (!ok)
        std::abort();
}

void quiet(const char*) {}
void stay(int) {}

void start_pass(int pass)
{
    for (auto& s : common::SEG) {
        s.name[0] = '\0';
        s.offs = 0;
    }
    common::last_segment = 0;
    common::current_seg = 0;
    asm_pass = 1;
    INSTR ins{};
    (void)Assemble_Line(" .start  \"Default_sect\",0x809802", nullptr, 0, ins);
    (void)Assemble_Line(" .sect   \"Default_sect\"", nullptr, 0, ins);
    if_level = 0;
    asm_on = 1;
    asm_pass = pass;
    set_line_text(msg_module, "FUZZ.ASM");
}

void run_pass(const std::vector<std::string>& lines, int pass)
{
    start_pass(pass);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        char look[LOOKAHEAD_SIZE] = {};
        if (i + 1 < lines.size())
            std::strncpy(look, lines[i + 1].c_str(), LINE_MAX_CHARS);
        set_line_text(src_line, lines[i].c_str());
        set_line_text(par_line, look);
        INSTR ins{};
        const int r = Assemble_Line(lines[i].c_str(), look, sizeof look, ins);
        require(r >= 1 && r <= 180);
        require(std::memchr(look, '\0', sizeof look) != nullptr);
        for (const auto& field : ARGS)
            require(std::memchr(field, '\0', ARG_SIZE) != nullptr);
        require(if_level >= 0 && (asm_on == 0 || asm_on == 1));
        require(std::strcmp(msg_module, "FUZZ.ASM") == 0);
        require(common::current_seg >= 0 && common::current_seg < common::SEG_ROWS);
        if (r == common::NO_ERR || r == common::PAR_NO_ERR) {
            const std::uint32_t word = pack_opcode(ins);
            // What the assembler takes, the disassembler reads back as an
            // instruction, in the same instruction set; but for LDM of a short
            // float whose exponent field is not 0, which the processor runs
            // and the disassembler does not show.
            char text[DASM_TEXT];
            const bool ldm_exponent = (word & 0xFFE00000u) == 0x09600000u && (word & 0xF000u) != 0;
            require(pass != 2 || KAV5D || ldm_exponent ||
                    Disassemble(static_cast<std::uint32_t>(location()), word, text) == 0);
            ++location();
            if (r == common::PAR_NO_ERR)
                ++i;
        }
        if (r == common::d_end)
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    common::reset_common();
    reset_asmcore();
    asm_console = quiet;
    fatal_exit_hook = stay;
    KAV5D = data[0] & 1;
    K5x_mode = (data[0] >> 1) & 1;

    std::vector<std::string> lines;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (std::size_t start = 0; start <= text.size() && lines.size() < 64;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        lines.push_back(line.substr(0, std::strlen(line.c_str())).substr(0, LINE_MAX_CHARS));
        start = end + 1;
    }
    run_pass(lines, 1);
    common::remove_defines();
    run_pass(lines, 2);
    return 0;
}

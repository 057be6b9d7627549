// Fuzz target for the operand parser and the class encoders: any operand
// text handed to any row's encoder, in either instruction set and with or
// without register codes, must come back with a message code and leave the
// field array terminated; the parser alone must handle any operand text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "COMMON/msgs.h"
#include "asmcore/asm_message.h"
#include "asmcore/disasm.h"
#include "asmcore/opcodes.h"
#include "asmcore/operands.h"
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    asm_console = quiet;
    fatal_exit_hook = stay;
    KAV5D = data[2] & 1;
    K5x_mode = (data[2] >> 1) & 1;
    ext_codes = (data[2] >> 2) & 1;
    LDP_as_LDI = (data[2] >> 3) & 1;
    int row = (data[0] | data[1] << 8) % OPC_END_ROW;
    const std::string operands(reinterpret_cast<const char*>(data + 3), size - 3);

    INSTR ins{};
    cur_opcode = opcode_table[row].opcode;
    int code = opcode_table[row].encode(row, ins, operands.c_str());
    require(code >= 1 && code <= 180);
    for (const auto& field : ARGS)
        require(std::memchr(field, '\0', ARG_SIZE) != nullptr);
    pack_opcode(ins);

    std::string text = operands.substr(0, ARG_SIZE - 1);
    std::string copy = text;
    for (std::uint32_t mask : {0xFFu, 0xFFFFu}) {
        OPFIELD f{};
        copy = text;
        code = get_operand(copy.data(), f, 0, mask, 1 + (data[2] >> 4 & 1));
        require(code >= 1 && code <= 180);
    }
    return 0;
}

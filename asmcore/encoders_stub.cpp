// Placeholder encoders: every class answers BAD_OPCD until the encoder
// module replaces this file with the real encoders (delete this file then).
#include "asmcore/encoders.h"

namespace asmcore {

common::MSGS asm_float(int, INSTR&, const char*) { return common::BAD_OPCD; }
common::MSGS asm_integer(int, INSTR&, const char*) { return common::BAD_OPCD; }
common::MSGS asm_three(int, INSTR&, const char*) { return common::BAD_OPCD; }
common::MSGS asm_par_mpy(int, INSTR&, const char*) { return common::BAD_OPCD; }
common::MSGS asm_par_store(int, INSTR&, const char*) { return common::BAD_OPCD; }
common::MSGS asm_branch(int, INSTR&, const char*) { return common::BAD_OPCD; }
common::MSGS asm_trap(int, INSTR&, const char*) { return common::BAD_OPCD; }
common::MSGS asm_noarg(int, INSTR&, const char*) { return common::BAD_OPCD; }
common::MSGS asm_long(int, INSTR&, const char*) { return common::BAD_OPCD; }

}  // namespace asmcore

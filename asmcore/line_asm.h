// The line assembler: one source line (and the line after it, for the
// second half of a parallel instruction) becomes a label, a directive's
// effect or an encoded instruction record.
#pragma once

#include <cstddef>

#include "COMMON/msgs.h"
#include "asmcore/opcodes.h"
#include "asmcore/tokenizer.h"

namespace asmcore {

// Room a look-ahead buffer needs so that the blank inserted in front of a
// "||" line never cuts it: the longest line that is cut, the blank and the
// terminator.
constexpr std::size_t LOOKAHEAD_SIZE = LINE_MAX_CHARS + 2;

// Assembles one line. look_ahead is the next source line (null for none),
// held in a buffer of look_size bytes: a look-ahead that begins with "||"
// gets a blank inserted in front of it (cut to fit the buffer; at least
// LOOKAHEAD_SIZE never cuts), and one that holds "||" outside a comment is
// taken as the second half of a parallel instruction. In pass 2 the row's
// encoder fills ins. Answers NO_ERR / PAR_NO_ERR for an instruction (the
// caller packs it and advances the location), DIR_NO_ERR for a directive,
// NO_CODE for a line without code, or a code to report.
common::MSGS Assemble_Line(const char* line, char* look_ahead, std::size_t look_size, INSTR& ins);

// True when a look-ahead line is the second half of a parallel instruction:
// it holds "||" outside a comment.
bool is_parallel_half(const char* look_ahead);

} // namespace asmcore

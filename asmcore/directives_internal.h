// What the directive modules share: the handlers that do_directive hands a
// directive to, and the small helpers they all use.
#pragma once

#include <cstdint>

#include "COMMON/msgs.h"
#include "asmcore/asm_message.h"

namespace asmcore::directive_detail {

// Pass 2 generates code; every other pass only counts.
inline bool code_pass()
{
    return asm_pass == 2;
}

// An operand field evaluated as an integer; false when it cannot be.
bool eval_integer(const char* text, std::int32_t& value);

// .start, .sect, .text, .data and .brstart.
common::MSGS section_directives(common::MSGS code, int n);

// The data directives, .space, .fill and .noload.
common::MSGS data_directives(common::MSGS code, int n, int& numt);

// .align: fills up to the next multiple of 32 with instructions.
common::MSGS align_directive();

} // namespace asmcore::directive_detail

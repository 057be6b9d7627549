// A test fixture that puts the assembler core back to its initial state and
// catches what Asm_Message prints, for the operand and encoder tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "COMMON/msgs.h"
#include "COMMON/reset.h"
#include "COMMON/symbols.h"
#include "asmcore/asm_message.h"
#include "asmcore/disasm.h"
#include "asmcore/eval.h"
#include "asmcore/opcodes.h"
#include "asmcore/reset.h"
#include "asmcore/tokenizer.h"

namespace core_test {

inline std::string console;

inline void capture(const char* text)
{
    console += text;
}

inline void no_exit(int) {}

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        common::reset_common();
        asmcore::reset_asmcore();
        asmcore::asm_console = capture;
        asmcore::fatal_exit_hook = no_exit;
        console.clear();
    }
};

} // namespace core_test

// The debugger's patch path against the virtual board: data directives and
// .align write their words into target memory through the kernel's putmem,
// and a failed transfer comes back as the line's result.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "COMMON/kernel.h"
#include "COMMON/symbols.h"
#include "asmcore/asm_message.h"
#include "asmcore/directives.h"
#include "asmcore/eval.h"
#include "asmcore/line_asm.h"
#include "asmcore/opcodes.h"
#include "asmcore/reset.h"
#include "asmcore/sections.h"
#include "asmcore/tokenizer.h"
#include "link_fixture.h"

namespace {

using namespace asmcore;

class DirectivesBoard : public link_test::LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        size_link(false);
        reset_asmcore();
        KAV5D = 1;
        asm_putmem = common::putmem;
        asm_pass = 2;
    }
    void TearDown() override
    {
        reset_asmcore();
        LinkTest::TearDown();
    }

    // Assembles a line at the address, as the patch command does.
    common::MSGS patch(std::uint32_t address, const char* line)
    {
        location() = static_cast<std::int32_t>(address);
        INSTR ins{};
        return Assemble_Line(line, nullptr, 0, ins);
    }

    std::uint32_t at(std::uint32_t address) { return vboard::peek(board(), address); }
};

TEST_F(DirectivesBoard, DataDirectivesWriteTargetMemory)
{
    EXPECT_EQ(patch(0x809800, " .word 5,0xDEADBEEF"), common::DIR_NO_ERR);
    EXPECT_EQ(at(0x809800), 5u);
    EXPECT_EQ(at(0x809801), 0xDEADBEEFu);
    EXPECT_EQ(location(), 0x809802);

    EXPECT_EQ(patch(0x809810, " .float 2.0"), common::DIR_NO_ERR);
    EXPECT_EQ(at(0x809810), 0x01000000u);
    EXPECT_EQ(patch(0x809811, " .string \"ABCDE\""), common::DIR_NO_ERR);
    EXPECT_EQ(at(0x809811), 0x44434241u);
    EXPECT_EQ(at(0x809812), 0x45u);
    EXPECT_EQ(patch(0x809813, " .q15 0.5"), common::DIR_NO_ERR);
    EXPECT_EQ(at(0x809813), 0x4000u);
    EXPECT_EQ(patch(0x809814, " .fill 3,0x77"), common::DIR_NO_ERR);
    EXPECT_EQ(at(0x809816), 0x77u);
    EXPECT_EQ(patch(0x80983E, " .align"), common::DIR_NO_ERR);
    EXPECT_EQ(at(0x80983E), 0x0C800000u);
    EXPECT_EQ(at(0x80983F), 0x0C800000u);
}

TEST_F(DirectivesBoard, FailedWriteIsReported)
{
    // An address the kernel refuses.
    EXPECT_EQ(patch(0xF00000, " .word 1"), common::HOST_PORT);
    EXPECT_EQ(location(), 0xF00000);

    // A link that drops in the middle of a block.
    ASSERT_EQ(patch(0x809800, " .word 1"), common::DIR_NO_ERR);
    link_test::die_after(board(), 2);
    const common::MSGS dropped = patch(0x809820, " .space 4");
    EXPECT_NE(dropped, common::DIR_NO_ERR);
    EXPECT_NE(dropped, common::NO_ERR);
    EXPECT_LT(location(), 0x809824);
}

} // namespace

// The debugger's "*" memory read through the kernel's getmem, against the
// virtual board: the word stored at the address, and a failed transfer
// failing the expression.
#include <gtest/gtest.h>

#include <cstdint>

#include "COMMON/kernel.h"
#include "COMMON/symbols.h"
#include "asmcore/asm_message.h"
#include "asmcore/eval.h"
#include "asmcore/reset.h"
#include "link_fixture.h"

namespace {

class EvalBoard : public link_test::LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        size_link(false);
        asmcore::reset_asmcore();
        asmcore::KAV5D = 1;
        asmcore::eval_getmem = common::getmem;
    }
    void TearDown() override
    {
        asmcore::reset_asmcore();
        LinkTest::TearDown();
    }
};

TEST_F(EvalBoard, StarReadsTheTargetWord)
{
    vboard::poke(board(), 0x809800, 0xCAFEF00D);
    vboard::poke(board(), 0x809801, 17);
    std::int32_t r = 0;
    ASSERT_EQ(asmcore::Eval_Expression("*0x809800", r, 7), 1);
    EXPECT_EQ(std::uint32_t(r), 0xCAFEF00Du);
    ASSERT_EQ(asmcore::Eval_Expression("*(0x809800+1)", r, 2), 1);
    EXPECT_EQ(r, 17);
}

TEST_F(EvalBoard, FailedTransferFailsTheExpression)
{
    std::int32_t r = 99;
    // An address the kernel commands refuse.
    EXPECT_EQ(asmcore::Eval_Expression("*0xF00000", r, 7), 0);
    EXPECT_EQ(r, 99);
    // A link that drops in the middle of the read.
    ASSERT_EQ(asmcore::Eval_Expression("*0x809800", r, 7), 1);
    r = 99;
    link_test::die_after(board(), 2);
    EXPECT_EQ(asmcore::Eval_Expression("*0x809800", r, 7), 0);
    EXPECT_EQ(r, 99);
}

} // namespace

// The multitasking guard: a multitasking host, nested sections that claim
// the port once, ends without a begin, the ends of the claim whatever the
// nesting, and a section guard ended early.
#include "COMMON/link.h"
#include "platform/multiplex.h"
#include "platform/portio.h"
#include "vboard/port_backend.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

struct Counts {
    int claims = 0;
    int releases = 0;
};

Counts counts;

struct Multiplex : ::testing::Test {
    void SetUp() override
    {
        counts = {};
        reset_multiplex();
        set_port_backend({[](void*, uint16_t) -> uint8_t { return 0xFF; },
                          [](void*, uint16_t, uint8_t) {}, nullptr,
                          [](void*) { ++counts.claims; }, [](void*) { ++counts.releases; }});
    }
    void TearDown() override
    {
        reset_multiplex();
        reset_portio();
    }
};

} // namespace

TEST_F(Multiplex, AMultitaskingHost)
{
    EXPECT_EQ(mpx_current_vm(), 2);
}

TEST_F(Multiplex, NestedSectionsClaimOnce)
{
    mpx_begin_critical();
    mpx_begin_critical();
    EXPECT_EQ(counts.claims, 1);
    mpx_end_critical();
    EXPECT_EQ(counts.releases, 0);
    mpx_end_critical();
    EXPECT_EQ(counts.releases, 1);
    mpx_end_critical(); // a second end is harmless
    EXPECT_EQ(counts.releases, 1);
    mpx_begin_critical();
    EXPECT_EQ(counts.claims, 2);
}

TEST_F(Multiplex, ReleasingTheTimeSliceEndsTheClaimWhateverTheNesting)
{
    for (void (*end)() : {mpx_release_timeslice, mpx_end_claim}) {
        counts = {};
        mpx_begin_critical();
        mpx_begin_critical();
        end();
        EXPECT_EQ(counts.releases, 1);
        mpx_end_critical();
        EXPECT_EQ(counts.releases, 1);
        mpx_begin_critical();
        EXPECT_EQ(counts.claims, 2);
        mpx_end_critical();
    }
}

// A guard released before its scope ends its own section once: the
// section around it stays held until it ends itself.
TEST_F(Multiplex, AGuardReleasedEarlyEndsItsSectionOnce)
{
    mpx_begin_critical();
    {
        common::LinkGuard inner;
        inner.release();
        inner.release();
        EXPECT_EQ(counts.releases, 0);
    }
    EXPECT_EQ(counts.releases, 0) << "the guard's end closed the section around it";
    mpx_end_critical();
    EXPECT_EQ(counts.releases, 1);
    {
        common::LinkGuard alone;
        EXPECT_EQ(counts.claims, 2);
        alone.release();
        EXPECT_EQ(counts.releases, 2);
    }
    EXPECT_EQ(counts.releases, 2);
}

TEST_F(Multiplex, BackendWithoutClaimIsLeftAlone)
{
    auto board = vboard::make_board(vboard::BoardKind::K51);
    vboard::start_kernel(*board);
    use_board(*board);
    mpx_begin_critical();
    outportb(0x37A, 5);
    mpx_end_critical();
    mpx_release_timeslice();
    EXPECT_EQ(inportb(0x379) & 0x08, 0); // the board saw nothing but the strobe
    set_port_backend({[](void*, uint16_t) -> uint8_t { return 0; },
                      [](void*, uint16_t, uint8_t) {}, nullptr});
    mpx_begin_critical();
    mpx_end_critical();
}

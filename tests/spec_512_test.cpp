// SPEC_512: what differs from SIGNAL: 256 bins, the stronger smoothing, the
// rates and TIM0's lower bound, the panel's legend of the MEK control bits
// and the settings it writes to a private virtual board.
#include "KAV5APPS/spec_512.h"

#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/startup.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/multiplex.h"
#include "platform/portio.h"
#include "platform/portio_vboard.h"
#include "vboard/models.h"
#include "vboard/vboard.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <memory>

using namespace common;
using spec_512::buffers;
using spec_512::state;

namespace {

struct Spec512 : ::testing::Test {
    void SetUp() override
    {
        platform::console_use_headless();
        platform::reset_graphics();
        platform::graphics_use_headless("");
        spec_512::reset_spec_512();
    }
    void TearDown() override { platform::reset_graphics(); }
};

TEST_F(Spec512, AnalysisOverTheSmallerFrame)
{
    state.Fadc = 44642.86f;
    buffers.spectrum.fill(3);
    spec_512::Peak_Analysis();
    EXPECT_EQ(state.marker_x, -1);
    EXPECT_FLOAT_EQ(state.freq, static_cast<float>(2 * 44642.86 / 512 * 0.001));
    EXPECT_FLOAT_EQ(state.avg_freq, state.freq / 8);

    buffers.spectrum.fill(0);
    buffers.spectrum[253] = 16;
    buffers.spectrum[255] = 8;
    spec_512::Peak_Analysis();
    EXPECT_EQ(state.marker_x, 250);
    const double centroid = (251 + 252 + 253 * 4.0 + 254 + 255 * 2.0) / 9.0;
    EXPECT_NEAR(state.freq, centroid * 44642.86 / 512 * 0.001, 1e-4);

    state.avg_mode = 1;
    buffers.history[0][255] = -1;
    spec_512::Average_Frames();
    EXPECT_EQ(buffers.spectrum[255], -1);
}

TEST_F(Spec512, InitialRatesAndTheTimerBound)
{
    spec_512::Spec_Grid();
    spec_512::Spec_Keys();
    EXPECT_NEAR(state.Fdac, 44642.86, 0.01);
    EXPECT_EQ(state.Fadc, state.Fdac); // bit 5 is clear, RA and RB equal TA and TB
    EXPECT_NEAR(state.hz_div, 2267.02, 0.005);
    for (int k = 0; k < 3; ++k) {
        platform::headless_push_key(0x5200);
        spec_512::Spec_Keys();
    }
    EXPECT_EQ(state.TIM0, 1u);
    // Keys SIGNAL alone knows change nothing here.
    for (int scan : {0x22, 0x2E, 0x19}) {
        platform::headless_push_key(static_cast<uint16_t>(scan << 8));
        EXPECT_EQ(spec_512::Spec_Keys(), 0);
    }
    EXPECT_EQ(platform::graph_frame_buffer().width, 640);
}

struct Spec512Board : Spec512 {
    std::unique_ptr<vboard::Board> board;

    void SetUp() override
    {
        Spec512::SetUp();
        reset_startup();
        reset_kernel();
        reset_link();
        platform::reset_multiplex();
        platform::reset_portio();
        board = vboard::make_board(vboard::BoardKind::K51);
        vboard::start_kernel(*board);
        platform::use_board(*board);
        DEBUG_CTXT = vboard::kContextAddress;
        ASSERT_EQ(get_buswidth(), NO_ERR);
    }
    void TearDown() override
    {
        platform::reset_portio();
        Spec512::TearDown();
    }
    uint32_t word(uint32_t address)
    {
        uint32_t w = 0xDEADBEEF;
        EXPECT_EQ(getmem(address, 1, &w), NO_ERR);
        return w;
    }
    void put(uint32_t address, uint32_t value) { ASSERT_EQ(putmem(address, 1, &value), NO_ERR); }
    void cycle(bool changed)
    {
        HPI_STRB(0);
        int polls = 0;
        while (!HPI_ACK())
            ASSERT_LT(++polls, 1000000);
        spec_512::Rotate_History();
        ASSERT_EQ(spec_512::Exchange_Frame(changed), NO_ERR);
    }
};

TEST_F(Spec512Board, TheFirstFrameWritesTheSettingsAndTheToneShows)
{
    const uint32_t addresses[] = {0x808020, 0x808028, 0x808024, 0x808038, 0x808034,
                                  0x809E01, 0x809E02, 0x809E03, 0x809E04, 0x809E07};
    for (uint32_t a : addresses)
        put(a, 0x5A5A);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("spec_512_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path standin = std::filesystem::path(KAV_BINARY_DIR) / "KAV5APPS" / "SPEC512.KAV";
    HALT_CPU();
    ASSERT_EQ(Load_File(standin.c_str(), LOAD), NO_ERR);
    RUN_CPU();
    std::filesystem::remove_all(dir);
    spec_512::Spec_Grid();
    spec_512::Spec_Keys();
    cycle(true);
    EXPECT_EQ(word(0x808020), 0x5A5Au); // timer 0's control word is not SPEC_512's
    EXPECT_EQ(word(0x809E01), 0x5A5Au);
    EXPECT_EQ(word(0x808028), 1u);
    EXPECT_EQ(word(0x808038), 1u);
    EXPECT_EQ(word(0x809E02), 0x1428u);
    EXPECT_EQ(word(0x809E03), 0x1C3Au);
    EXPECT_EQ(word(0x809E04), 3u);
    EXPECT_EQ(word(0x809E07), 3u);
    cycle(false);
    spec_512::Average_Frames();
    spec_512::Peak_Analysis();
    const int bin = static_cast<int>(std::lround(5000.0 * 512 / state.Fadc));
    EXPECT_EQ(state.marker_x, bin - 3);
    for (uint32_t a : addresses)
        put(a, 0x77);
    cycle(false);
    for (uint32_t a : addresses)
        EXPECT_EQ(word(a), 0x77u) << std::hex << a;
}

} // namespace

// The stand-ins as the applications load them through the library: a
// program halted, loaded and run attaches its model; KAVSG's waveform
// modules go into the running program without a halt and the generator's
// model stays attached and records them.
#include "COMMON/coff.h"
#include "COMMON/kavfile.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/loadstate.h"
#include "COMMON/symbols.h"
#include "platform/portio.h"
#include "support/temp_folder.h"
#include "vboard/models.h"
#include "vboard/port_backend.h"
#include "vboard/vboard_testing.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace common;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh K51 virtual board, a temporary folder and library state reset before use.
struct StandInLoad : ::testing::Test {
    fs::path dir;
    test_files::TempFolder folder;
    std::unique_ptr<vboard::Board> board = vboard::make_board(vboard::BoardKind::K51);

    void SetUp() override
    {
        ASSERT_TRUE(folder.make("standin_load_test_", true));
        dir = folder.path;
        // Copies the built KAVSG generator, its two waveform modules and KAVTEST into the
        // temporary folder.
        for (const char* f : {"KAVSG.KAV", "SINE_SG.KAV", "SAWT_SG.KAV", "KAVTEST.KAV"})
            fs::copy_file(fs::path(KAV_BINARY_DIR) / "KAV5APPS" / f, dir / f);
        // Clears the state the library keeps between calls, so no earlier test's load, symbols or
        // link settings carry over.
        reset_coff();
        reset_symbols();
        reset_loadstate();
        reset_link();
        reset_kernel();
        reset_kavfile();
        // The kernel is started on the board before the link uses it, so the bus-width exchange
        // below has a kernel to answer it.
        vboard::start_kernel(*board);
        vboard::use_board(*board);
        TARGET = 0;
        DEBUG_CTXT = vboard::kContextAddress;
        // Bus width 4 is forced for that exchange, then BW_force is set back to -1 before the
        // tests run.
        BW_force = 4;
        ASSERT_EQ(get_buswidth(), NO_ERR);
        ASSERT_EQ(set_buswidth(), NO_ERR);
        BW_force = -1;
    }

    void TearDown() override
    {
        // Port I/O is reset after each test, so the next fixture starts with fresh port state.
        platform::reset_portio();
        folder.remove();
    }

    // Reads the free-run word of the kernel context on the board.
    uint32_t freerun() { return vboard::peek(*board, vboard::kContextAddress + vboard::kCtxFreeRun); }
};

} // namespace

TEST_F(StandInLoad, ModulesGoIntoTheRunningGenerator)
{
    // The generator is loaded the way an application loads a program: halt, load, then run.
    ASSERT_EQ(HALT_CPU(), NO_ERR);
    ASSERT_EQ(Load_File("KAVSG.KAV", LOAD), NO_ERR);
    ASSERT_EQ(RUN_CPU(), NO_ERR);
    EXPECT_EQ(vboard::attached_model(*board), vboard::ModelId::KavSg);
    EXPECT_EQ(vboard::gen_module(*board), 0u);

    // Modules are loaded with no halt, and the generator's model records each one while the board
    // keeps running.
    ASSERT_EQ(Load_File("SINE_SG.KAV", LOAD), NO_ERR);
    EXPECT_EQ(vboard::gen_module(*board), 1u);
    ASSERT_EQ(Load_File("SAWT_SG.KAV", LOAD), NO_ERR);
    EXPECT_EQ(vboard::gen_module(*board), 3u);
    EXPECT_EQ(freerun(), 1u);
    EXPECT_EQ(vboard::attached_model(*board), vboard::ModelId::KavSg);
    EXPECT_EQ(board->run, vboard::RunState::Running);

    // Another program loaded and run replaces it.
    ASSERT_EQ(HALT_CPU(), NO_ERR);
    // After the halt, loading and running KAVTEST attaches its own model in place of the
    // generator's.
    ASSERT_EQ(Load_File("KAVTEST.KAV", LOAD), NO_ERR);
    ASSERT_EQ(RUN_CPU(), NO_ERR);
    EXPECT_EQ(vboard::attached_model(*board), vboard::ModelId::KavTest);
}

// A fixture that runs KAV5D's modules in-process: the headless console at a
// chosen height, a private virtual board with its kernel resident, the
// kernel file in a scratch folder of the test's own, and every module of
// the debugger, the core and the library back at its initial state.
#pragma once

#include "debugger/command.h"
#include "debugger/cpu_window.h"
#include "debugger/dasm_window.h"
#include "debugger/mem_window.h"
#include "debugger/window_calls.h"
#include "debugger/globals.h"
#include "debugger/kav5d.h"
#include "debugger/reset.h"

#include "COMMON/kernel.h"
#include "COMMON/msgs.h"
#include "COMMON/textwin.h"
#include "asmcore/asm_message.h"
#include "asmcore/disasm.h"
#include "asmcore/eval.h"
#include "asmcore/opcodes.h"
#include "asmcore/tokenizer.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/keys.h"
#include "platform/portio.h"
#include "vboard/port_backend.h"
#include "vboard/vboard.h"
#include "app_fixture.h"
#include "file_text.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kav5d_test {

namespace fs = std::filesystem;

// The host library (app_test::reset_host), the core and the debugger back
// at their start, the console headless with the given number of rows.
inline void reset_all(int rows)
{
    app_test::reset_host(rows);
    common::reset_textwin();
    common::reset_msgs();
    asmcore::reset_opcodes();
    asmcore::reset_disasm();
    asmcore::reset_asm_message();
    asmcore::reset_tokenizer();
    asmcore::reset_eval();
    debugger::reset_debugger();
}

struct Kav5dTest : ::testing::Test {
    std::unique_ptr<vboard::Board> board;
    fs::path dir;
    test_files::TempFolder folder;

    void SetUp() override
    {
        reset_all(25);
        ASSERT_TRUE(folder.make("kav5d_test_", true));
        dir = folder.path;
        fs::copy_file(fs::path(KAV_BINARY_DIR) / "target" / "K5X.KAV", dir / "K5X.KAV");
        board = vboard::make_board(vboard::BoardKind::K51);
        vboard::start_kernel(*board);
        vboard::use_board(*board);
    }

    void TearDown() override
    {
        debugger::reset_debugger(); // the windows freed
        platform::reset_portio();
        folder.remove();
    }

    // The start-up up to the banner, on a terminal of the given height.
    void start(int rows, std::vector<std::string> args = {})
    {
        reset_all(rows);
        vboard::use_board(*board);
        args.insert(args.begin(), "KAV5D");
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        debugger::Startup_Link(static_cast<int>(argv.size()), argv.data());
        debugger::Startup_Screen();
    }

    // The whole start-up, the wait ended by a key that stays pending.
    void start_and_wait(int rows, std::vector<std::string> args = {})
    {
        start(rows, std::move(args));
        platform::headless_push_key(platform::keyword::ESC);
        debugger::Startup_Wait();
        platform::bioskey(0);
    }

    static const platform::TEXTEL& cell(int row, int col) { return platform::PtrScreen[row][col]; }
};

} // namespace kav5d_test

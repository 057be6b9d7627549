// Shared by the scope programs' suites: a private virtual board, headless
// console and graphics, a scratch folder holding the kernels and the
// stand-ins, the board's write log, the engine alone on a headless screen,
// and reviewed frames read back from PNG.
#pragma once

#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/startup.h"
#include "KAV5APPS/scope_engine.h"
#include "KAV5APPS/scope_program.h"
#include "app_fixture.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/graphics.h"
#include "platform/multiplex.h"
#include "platform/portio.h"
#include "platform/reset.h"
#include "vboard/models.h"
#include "vboard/port_backend.h"
#include "vboard/vboard.h"

#include "png_frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace scope_fixture {

namespace fs = std::filesystem;

// A put of one word seen in the board's byte log: the kernel's PUTMEM
// command (code 1, count 1, address, stride 1, word).
struct Put {
    uint32_t address, value;
};

inline std::vector<Put> puts_in(vboard::Board& board)
{
    const std::vector<uint32_t> w = app_test::words_sent(board);
    std::vector<Put> out;
    for (std::size_t i = 0; i + 4 < w.size(); ++i)
        if (w[i] == 1 && w[i + 1] == 1 && (w[i + 2] & 0xFF0000) == 0x800000 && w[i + 3] == 1) {
            out.push_back({w[i + 2], w[i + 4]});
            i += 4;
        }
    return out;
}

// The engine alone on headless console and graphics, with its grid and
// panel drawn, for the suites of its keys and drawing.
struct EngineScreen : ::testing::Test {
    void SetUp() override
    {
        platform::reset_platform();
        platform::graphics_use_headless("");
        scope::reset_scope_program();
        scope::Scope_Grid();
        scope::Show_Panel();
    }
    void TearDown() override { platform::reset_graphics(); }
};

struct ScopeRun : app_test::PrivateBoard {
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PrivateBoard::SetUp());
        platform::reset_graphics();
        platform::graphics_use_headless("");
        scope::reset_scope_program();
        ASSERT_NO_FATAL_FAILURE(use_folder("scope_test"));
        const fs::path apps = fs::path(KAV_BINARY_DIR) / "KAV5APPS";
        for (const char* f : {"K5X.KAV", "K52.KAV", scope::variant().target_file})
            fs::copy_file(apps / f, dir / f);
    }

    void TearDown() override
    {
        platform::reset_graphics();
        PrivateBoard::TearDown();
    }

    int run_program()
    {
        char name[] = "scope";
        char* argv[] = {name, nullptr};
        return scope::scope_main(1, argv);
    }

    uint32_t peek(uint32_t address) { return vboard::peek(*board, address); }
};

inline void press(int scan, int polls = 0)
{
    if (polls)
        platform::headless_push_key_after(polls, static_cast<uint16_t>(scan << 8));
    else
        platform::headless_push_key(static_cast<uint16_t>(scan << 8));
}

// Compares the screen with a reviewed frame in tests/fixtures/scope/ (an
// 8-bit indexed PNG whose indexes are the colours); with KAV5_WRITE_FRAMES
// set, writes the screen there instead (to be reviewed).
inline void expect_frame(const std::string& name)
{
    const fs::path path = fs::path(KAV_SOURCE_DIR) / "tests/fixtures/scope" / name;
    const png_frame::Indexed screen = png_frame::from_frame_buffer(platform::graph_frame_buffer());
    if (std::getenv("KAV5_WRITE_FRAMES")) {
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(png_frame::write_png(path, screen)) << path;
        return;
    }
    png_frame::Indexed reviewed;
    ASSERT_TRUE(png_frame::read_png(path, &reviewed)) << path;
    png_frame::expect_same_frame(screen, reviewed, name, false);
}

} // namespace scope_fixture

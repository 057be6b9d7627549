// KAV5D started in-process for a benchmark: a scratch folder holding the
// kernel file made the working folder, a private K51 board with its kernel
// running on the port layer, the headless console, and the debugger's link
// and screen start-up. The folder goes when the object does.
#pragma once

#include "debugger/kav5d.h"

#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/portio.h"
#include "vboard/port_backend.h"
#include "vboard/vboard.h"

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

namespace kav5d_bench {

struct DebuggerOnBoard {
    std::filesystem::path dir, old_cwd;
    std::unique_ptr<vboard::Board> board;

    explicit DebuggerOnBoard(const std::string& name)
    {
        std::string tmpl = "/tmp/" + name + "_XXXXXX";
        if (!mkdtemp(tmpl.data()))
            return;
        dir = tmpl;
        old_cwd = std::filesystem::current_path();
        std::filesystem::copy_file(std::filesystem::path(KAV_BINARY_DIR) / "target" / "K5X.KAV", dir / "K5X.KAV");
        std::filesystem::current_path(dir);
        board = vboard::make_board(vboard::BoardKind::K51);
        vboard::start_kernel(*board);
        platform::console_use_headless(25);
        vboard::use_board(*board);
        const char* argv[] = {"KAV5D"};
        debugger::Startup_Link(1, argv);
        debugger::Startup_Screen();
    }

    ~DebuggerOnBoard()
    {
        platform::reset_portio();
        if (dir.empty())
            return;
        std::error_code ec;
        std::filesystem::current_path(old_cwd, ec);
        std::filesystem::remove_all(dir, ec);
    }

    bool ok() const { return board != nullptr; }

    DebuggerOnBoard(const DebuggerOnBoard&) = delete;
    DebuggerOnBoard& operator=(const DebuggerOnBoard&) = delete;
};

} // namespace kav5d_bench

// Test fixture for the board applications: the host library's modules
// reset, the console headless, a private virtual board with its kernel
// resident on the port layer, and optionally a fresh working folder; plus
// the decoding of the commands the host sent, from the board's byte log.
#pragma once

#include "COMMON/coff.h"
#include "COMMON/helptext.h"
#include "COMMON/kavfile.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadstate.h"
#include "COMMON/startup.h"
#include "COMMON/symbols.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/multiplex.h"
#include "platform/portio.h"
#include "platform/reset.h"
#include "support/temp_folder.h"
#include "vboard/models.h"
#include "vboard/port_backend.h"
#include "vboard/vboard.h"
#include "vboard/vboard_testing.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace app_test {

// The words the host sent, in order, from the board's byte log.
inline std::vector<uint32_t> words_sent(const vboard::Board& board)
{
    const std::vector<uint8_t> b = vboard::byte_log(board);
    std::vector<uint32_t> w;
    for (std::size_t i = 0; i + 3 < b.size(); i += 4)
        w.push_back(b[i] | b[i + 1] << 8 | b[i + 2] << 16 | static_cast<uint32_t>(b[i + 3]) << 24);
    return w;
}

// One memory write the host sent: address and words.
struct Write {
    uint32_t address;
    std::vector<uint32_t> words;
};

// The memory writes among the words sent, decoded from the command words:
// 1 count address 1 data..., 2 count address 1, any other word alone.
inline std::vector<Write> writes_in(const vboard::Board& board)
{
    const std::vector<uint32_t> w = words_sent(board);
    std::vector<Write> out;
    for (std::size_t i = 0; i < w.size();) {
        const uint32_t cmd = w[i];
        if ((cmd == 1 || cmd == 2) && i + 3 < w.size()) {
            const uint32_t count = w[i + 1];
            const uint32_t address = w[i + 2];
            i += 4;
            if (cmd == 1) {
                Write wr{address, {}};
                for (uint32_t k = 0; k < count && i < w.size(); ++k)
                    wr.words.push_back(w[i++]);
                out.push_back(wr);
            }
        } else {
            ++i;
        }
    }
    return out;
}

// The addresses of the writes, in order.
inline std::vector<uint32_t> addresses(const std::vector<Write>& writes)
{
    std::vector<uint32_t> a;
    for (const Write& w : writes)
        a.push_back(w.address);
    return a;
}

// Every module of the host library that keeps state back at its start.
inline void reset_host_modules()
{
    common::reset_startup();
    common::reset_kavfile();
    common::reset_coff();
    common::reset_loadstate();
    common::reset_symbols();
    common::reset_kernel();
    common::reset_link();
    common::reset_helptext();
    platform::reset_multiplex();
    platform::reset_portio();
    vboard::install_port_backend();
}

// The same, and the whole platform layer: the console headless with the
// given number of rows, no graphics open.
inline void reset_host(int rows = 25)
{
    reset_host_modules();
    platform::reset_platform(rows);
}

// A new K51 board with its kernel running, the port layer on it and the
// link sized (a fatal test failure when the kernel does not answer).
inline void start_private_board(std::unique_ptr<vboard::Board>& board)
{
    board = vboard::make_board(vboard::BoardKind::K51);
    vboard::set_model_pacing(*board, false); // frames as fast as the host, the same every run
    vboard::start_kernel(*board);
    vboard::use_board(*board);
    common::DEBUG_CTXT = vboard::kContextAddress;
    ASSERT_EQ(common::get_buswidth(), common::NO_ERR);
}

// A private K51 board with its kernel running, the port layer on it and
// the link sized; with use_folder(), a fresh working folder too.
struct PrivateBoard : ::testing::Test {
    std::unique_ptr<vboard::Board> board;
    std::filesystem::path dir;
    test_files::TempFolder folder;

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(fresh_board()); }

    // The host's modules back at their start and a new board in place of
    // the one before.
    void fresh_board()
    {
        reset_host();
        ASSERT_NO_FATAL_FAILURE(start_private_board(board));
    }

    void TearDown() override
    {
        platform::reset_portio();
        folder.remove();
    }

    // A fresh folder /tmp/<prefix>_XXXXXX made the working folder until
    // the test ends.
    void use_folder(const std::string& prefix)
    {
        ASSERT_TRUE(folder.make(prefix + "_", true));
        dir = folder.path;
    }

    uint32_t word(uint32_t address) const { return vboard::peek(*board, address); }
};

} // namespace app_test

// Fixtures of the spectrum analyzers' suites: the shared display on headless
// graphics and console with a program's variant, and the same over a
// private virtual board that runs the kernel, with the strobe, acknowledge
// and exchange of one frame as the frame cycle does them.
#pragma once

#include "KAV5APPS/spectrum.h"
#include "app_fixture.h"

#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/startup.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/graphics.h"
#include "platform/multiplex.h"
#include "platform/portio.h"
#include "vboard/models.h"
#include "vboard/port_backend.h"
#include "vboard/vboard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace spectrum_test {

using spectrum::buffers;
using spectrum::state;

// The display on headless graphics and console, for one program's variant.
struct Display {
    static void open(const spectrum::Variant& program)
    {
        platform::console_use_headless();
        platform::reset_graphics();
        platform::graphics_use_headless("");
        spectrum::reset(program);
    }
    static void close() { platform::reset_graphics(); }

    static void flat(int value) { buffers.spectrum.fill(static_cast<int8_t>(value)); }
    static int pixel(int x, int y)
    {
        const auto& fb = platform::graph_frame_buffer();
        return fb.pixels[static_cast<size_t>(y * fb.width + x)];
    }
    // The pixels that are not background in a rectangle of the screen.
    static int lit(int x0, int y0, int x1, int y1)
    {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                n += pixel(x, y) != 0;
        return n;
    }
    static void press(int scan, int times = 1)
    {
        for (int k = 0; k < times; ++k) {
            platform::headless_push_key(static_cast<uint16_t>(scan << 8));
            spectrum::Spectrum_Keys();
        }
    }
};

// A private virtual board with its kernel running, the link to it started.
struct Board {
    std::unique_ptr<vboard::Board> board;

    void open()
    {
        app_test::reset_host_modules(); // the display's console stays as it is
        ASSERT_NO_FATAL_FAILURE(app_test::start_private_board(board));
    }
    void close() { platform::reset_portio(); }

    uint32_t word(uint32_t address)
    {
        uint32_t w = 0xDEADBEEF;
        EXPECT_EQ(common::getmem(address, 1, &w), common::NO_ERR);
        return w;
    }
    void put(uint32_t address, uint32_t value) { ASSERT_EQ(common::putmem(address, 1, &value), common::NO_ERR); }
    void put_all(const std::vector<uint32_t>& addresses, uint32_t value)
    {
        for (uint32_t a : addresses)
            put(a, value);
    }
    // Loads a stand-in of the build's KAV5APPS folder and starts it.
    void run_standin(const char* name)
    {
        const std::filesystem::path standin = std::filesystem::path(KAV_BINARY_DIR) / "KAV5APPS" / name;
        ASSERT_EQ(common::HALT_CPU(), common::NO_ERR);
        ASSERT_EQ(common::Load_File(standin.c_str(), common::LOAD), common::NO_ERR);
        ASSERT_EQ(common::RUN_CPU(), common::NO_ERR);
    }

    // One strobe, acknowledge and exchange, as the frame cycle does them.
    static void cycle(bool changed)
    {
        common::HPI_STRB(0);
        int polls = 0;
        while (!common::HPI_ACK())
            ASSERT_LT(++polls, 1000000);
        spectrum::Rotate_History();
        ASSERT_EQ(spectrum::Exchange_Frame(changed), common::NO_ERR);
    }
    // The display's part of a cycle, then the exchange.
    static void shown_cycle()
    {
        const spectrum::Trend trend = spectrum::Peak_Analysis();
        spectrum::Average_Frames();
        spectrum::Draw_Spectrum(trend);
        spectrum::Peak_Hold();
        cycle(false);
    }
};

} // namespace spectrum_test

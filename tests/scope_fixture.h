// Shared by the scope programs' suites: a private virtual board, headless
// console and graphics, a scratch folder holding the kernels and the
// stand-ins, the board's write log, and reviewed frames read back from PNG.
#pragma once

#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/startup.h"
#include "KAV5APPS/scope_engine.h"
#include "KAV5APPS/scope_program.h"
#include "app_fixture.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/multiplex.h"
#include "platform/portio.h"
#include "platform/portio_vboard.h"
#include "vboard/models.h"
#include "vboard/vboard.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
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

// A reviewed frame: an 8-bit indexed PNG whose indexes are the colours.
struct PngReadError {
    std::jmp_buf jump;
};

inline void png_read_failed(png_structp png, png_const_charp)
{
    std::longjmp(static_cast<PngReadError*>(png_get_error_ptr(png))->jump, 1);
}

// libpng's error path is a long jump: nothing here has a destructor.
inline bool read_indexes(std::FILE* f, int* width, int* height, std::vector<uint8_t>* pixels)
{
    PngReadError err;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, png_read_failed, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(err.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8)
        png_error(png, "not an 8-bit indexed PNG");
    *width = static_cast<int>(png_get_image_width(png, info));
    *height = static_cast<int>(png_get_image_height(png, info));
    pixels->resize(static_cast<size_t>(*width) * *height);
    for (int y = 0; y < *height; ++y)
        png_read_row(png, pixels->data() + static_cast<size_t>(y) * *width, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

inline void write_indexes(const std::string& path, const platform::FrameBuffer& fb)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(fb.width), static_cast<png_uint_32>(fb.height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i)
        palette[i] = png_color{fb.palette[i].r, fb.palette[i].g, fb.palette[i].b};
    png_set_PLTE(png, info, palette, 16);
    png_write_info(png, info);
    for (int y = 0; y < fb.height; ++y)
        png_write_row(png, fb.pixels.data() + static_cast<size_t>(y) * fb.width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Compares the screen with a reviewed frame in tests/fixtures/scope/; with
// KAV5_WRITE_FRAMES set, writes the screen there instead (to be reviewed).
inline void expect_frame(const std::string& name)
{
    const fs::path path = fs::path(KAV_SOURCE_DIR) / "tests/fixtures/scope" / name;
    const platform::FrameBuffer& fb = platform::graph_frame_buffer();
    if (std::getenv("KAV5_WRITE_FRAMES")) {
        fs::create_directories(path.parent_path());
        write_indexes(path.string(), fb);
        return;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    const bool read = read_indexes(f, &width, &height, &pixels);
    std::fclose(f);
    ASSERT_TRUE(read) << path;
    ASSERT_EQ(width, fb.width);
    ASSERT_EQ(height, fb.height);
    int differing = 0, first = -1;
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (pixels[i] != fb.pixels[i]) {
            if (first < 0)
                first = static_cast<int>(i);
            ++differing;
        }
    EXPECT_EQ(differing, 0) << name << ": first at x " << first % width << " y " << first / width;
}

} // namespace scope_fixture

// Indexed PNG frames as the headless graphics write them: read back with
// their palette, and written again at the strongest compression, for the
// reviewed frames that tests keep in tests/fixtures; and the comparison of
// two frames, pixel by pixel.
#pragma once

#include "platform/graphics.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace png_frame {

// An indexed frame: colour indexes row by row and the palette's RGB bytes.
struct Indexed {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;
    bool operator==(const Indexed&) const = default;
};

struct PngJump {
    std::jmp_buf jump;
};

inline void png_failed(png_structp png, png_const_charp)
{
    std::longjmp(static_cast<PngJump*>(png_get_error_ptr(png))->jump, 1);
}

// libpng's error path is a long jump: nothing here has a destructor.
inline bool read_png(std::FILE* f, Indexed* out)
{
    PngJump err;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, png_failed, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(err.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8)
        png_error(png, "not an 8-bit indexed PNG");
    out->width = static_cast<int>(png_get_image_width(png, info));
    out->height = static_cast<int>(png_get_image_height(png, info));
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    out->palette.clear();
    for (int i = 0; i < count; ++i)
        out->palette.insert(out->palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
    out->pixels.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height));
    for (int y = 0; y < out->height; ++y)
        png_read_row(png, out->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(out->width), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

inline bool read_png(const std::filesystem::path& path, Indexed* out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    const bool ok = read_png(f, out);
    std::fclose(f);
    return ok;
}

// At the strongest compression, for reviewed frames kept in the tree.
inline bool write_png(const std::filesystem::path& path, const Indexed& frame)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width), static_cast<png_uint_32>(frame.height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (size_t i = 0; i + 2 < frame.palette.size(); i += 3)
        palette.push_back(png_color{frame.palette[i], frame.palette[i + 1], frame.palette[i + 2]});
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    for (int y = 0; y < frame.height; ++y)
        png_write_row(png, frame.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(frame.width));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// The frame buffer as an indexed frame, with a palette entry for each of
// the mode's colours.
inline Indexed from_frame_buffer(const platform::FrameBuffer& fb)
{
    Indexed out;
    out.width = fb.width;
    out.height = fb.height;
    out.pixels = fb.pixels;
    for (int i = 0; i < fb.colours; ++i)
        out.palette.insert(out.palette.end(), {fb.palette[i].r, fb.palette[i].g, fb.palette[i].b});
    return out;
}

// Compares two frames: their size, their palettes where asked, and their
// pixels, naming the first that differs; `what` names the two in messages.
inline void expect_same_frame(const Indexed& got, const Indexed& want, const std::string& what,
                              bool with_palette = true)
{
    ASSERT_EQ(got.width, want.width) << what;
    ASSERT_EQ(got.height, want.height) << what;
    if (with_palette) {
        EXPECT_EQ(got.palette, want.palette) << what;
    }
    int differing = 0, first = -1;
    for (size_t i = 0; i < got.pixels.size(); ++i)
        if (got.pixels[i] != want.pixels[i]) {
            if (first < 0)
                first = static_cast<int>(i);
            ++differing;
        }
    EXPECT_EQ(differing, 0) << what << ": first at (" << first % got.width << "," << first / got.width << ")";
}

// Compares a frame a program wrote with a reviewed one, pixels and palette;
// with KAV5_UPDATE_SCREENS=1 writes the frame there instead (to be reviewed).
inline void expect_frame(const std::filesystem::path& frame, const std::filesystem::path& expected)
{
    Indexed got, want;
    ASSERT_TRUE(read_png(frame, &got)) << frame;
    const char* update = std::getenv("KAV5_UPDATE_SCREENS");
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(expected.parent_path());
        ASSERT_TRUE(write_png(expected, got)) << expected;
        return;
    }
    ASSERT_TRUE(read_png(expected, &want)) << expected;
    expect_same_frame(got, want, frame.string() + " against " + expected.string());
}

} // namespace png_frame

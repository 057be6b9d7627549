// MANDEL5X as a process on the virtual board, in a folder holding its
// stand-in, its keys from a script and its graphics written as PNG frames:
// the first picture, a zoom chosen with the cursor keys and X, the help as
// text, the blank screen with the box after it, and Q.
#include "script_run.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kApps = fs::path(KAV_BINARY_DIR) / "KAV5APPS";
const fs::path kFixtures = fs::path(KAV_SOURCE_DIR) / "tests/fixtures/mandel";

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

void png_failed(png_structp png, png_const_charp)
{
    std::longjmp(static_cast<PngJump*>(png_get_error_ptr(png))->jump, 1);
}

// libpng's error path is a long jump: nothing here has a destructor.
bool read_png(std::FILE* f, Indexed* out)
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

bool read_png(const fs::path& path, Indexed* out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    const bool ok = read_png(f, out);
    std::fclose(f);
    return ok;
}

// The reviewed frames are kept at the strongest compression.
void write_png(const fs::path& path, const Indexed& frame)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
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
    std::fclose(f);
}

// Compares a frame with a reviewed one, pixels and palette; with
// KAV5_UPDATE_SCREENS=1 writes the frame there instead (to be reviewed).
void expect_frame(const fs::path& frame, const std::string& name)
{
    const fs::path expected = kFixtures / name;
    Indexed got, want;
    ASSERT_TRUE(read_png(frame, &got)) << frame;
    const char* update = std::getenv("KAV5_UPDATE_SCREENS");
    if (update && std::string(update) == "1") {
        fs::create_directories(kFixtures);
        write_png(expected, got);
        return;
    }
    ASSERT_TRUE(read_png(expected, &want)) << expected;
    ASSERT_EQ(got.width, 640);
    ASSERT_EQ(got.height, 480);
    EXPECT_EQ(got.palette, want.palette) << frame << " against " << expected;
    ASSERT_EQ(got.pixels.size(), want.pixels.size());
    int differing = 0, first = -1;
    for (size_t i = 0; i < got.pixels.size(); ++i)
        if (got.pixels[i] != want.pixels[i]) {
            if (first < 0)
                first = static_cast<int>(i);
            ++differing;
        }
    EXPECT_EQ(differing, 0) << frame << " against " << expected << ": first at (" << first % 640 << ","
                            << first / 640 << ")";
}

struct MandelProcess : ::testing::Test {
    script_run::TempDir dir;
    fs::path frames;

    void SetUp() override
    {
        ASSERT_FALSE(dir.path.empty());
        frames = dir.path / "frames";
        fs::create_directories(frames);
        fs::copy_file(kApps / "MANDEL.KAV", dir.path / "MANDEL.KAV");
    }

    script_run::Result run(const std::string& keys)
    {
        script_run::Options o;
        o.env = {{"KAV5_LINK", "vboard"},
                 {"KAV5_VBOARD_STATE", (dir.path / "board").string()},
                 {"KAV5_FRAMES", frames.string()}};
        return script_run::run(kApps / "mandel5x", {}, keys, dir.path, o);
    }

    fs::path frame(int n) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", n);
        return frames / name;
    }

    int frame_count() const
    {
        int n = 0;
        for (const auto& e : fs::directory_iterator(frames))
            n += e.path().extension() == ".png";
        return n;
    }
};

// A key held back until the picture on screen is finished: the picture
// looks for keys far fewer times than this.
const std::string kAfterThePicture = "wait 10000000\n";

std::string times(int n, const std::string& key)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += key + "\n";
    return out;
}

TEST_F(MandelProcess, PictureZoomHelpAndQuit)
{
    // The moving corner to (220,190) in 4:3 steps, Z, then a box of 40x30
    // pixels down to (260,220): x -0.9..-0.7, y 0.1..0.25.
    const std::string keys = kAfterThePicture + times(30, "PgDn") + "Z\n" + times(9, "PgDn") + "Right\nDown\n" +
                             "X\n" + kAfterThePicture + "H\nSpace\nQ\n";
    const script_run::Result r = run(keys);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_FALSE(r.frames.empty());
    EXPECT_TRUE(r.frames.back().is_exit());

    // A frame at every key taken while graphics are open, and one at each
    // closing: 43 keys up to X, H, H's closing, Q, Q's closing.
    ASSERT_EQ(frame_count(), 47);
    expect_frame(frame(1), "first_picture.png");  // the first picture with its box, at the first key
    expect_frame(frame(43), "zoom_box.png");      // the box moved and its window on the status line, at X
    expect_frame(frame(44), "zoomed_picture.png"); // the box's window drawn, at H
    expect_frame(frame(46), "after_help.png");    // blank but for the box and the status line, at Q

    // The help as text while the key that ends it waits.
    const script_run::Frame* help = nullptr;
    for (const script_run::Frame& f : r.frames)
        if (f.header.rfind("=== key Space", 0) == 0)
            help = &f;
    ASSERT_NE(help, nullptr) << r.screen;
    const std::vector<std::string> lines = {
        "MANDEL5x Commands",
        "-----------------",
        "Use the arrow keys to move the corners of the next draw box",
        "Z - Toggles the corners",
        "X - Executes the new box",
        "Q - Quit",
        "1 - Black to White palette",
        "2 - White to black palette",
        "5 - Iteration limit = 256",
        "6 - Iteration limit = 512",
        "7 - Iteration limit = 1024",
        "8 - Iteration limit = 2048",
        "9 - Iteration limit = 4096",
        "0 - Iteration limit = 8192",
        "",
        "Note: When the draw box limits are changed, sections of the",
        "      original or underlying box may not disappear.  Upon",
        "      exiting the help menu, previously drawn pixels will not",
        "      be redrawn",
        "",
        "Hit any key to continue",
    };
    ASSERT_GE(help->rows.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(help->rows[i], lines[i]) << "row " << i;
}

} // namespace

// MANDEL5X as a process on the virtual board, in a folder holding its
// stand-in, its keys from a script and its graphics written as PNG frames:
// the first picture, a zoom chosen with the cursor keys and X, the help as
// text, the blank screen with the box after it, and Q leaving a clean
// terminal.
#include "png_frame.h"
#include "script_run.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kApps = fs::path(KAV_BINARY_DIR) / "KAV5APPS";
const fs::path kFixtures = fs::path(KAV_SOURCE_DIR) / "tests/fixtures/mandel";

// Compares a frame with a reviewed one, pixels and palette; with
// KAV5_UPDATE_SCREENS=1 writes the frame there instead (to be reviewed).
void expect_frame(const fs::path& frame, const std::string& name)
{
    png_frame::expect_frame(frame, kFixtures / name);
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
    // Q leaves a clean terminal: neither the help page nor the driver's line.
    for (const std::string& row : r.frames.back().rows)
        EXPECT_EQ(row, "") << r.screen;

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

TEST_F(MandelProcess, WithoutADisplayTheGraphicsStartFails)
{
    // No display, or one with no server: the graphics error and status 1,
    // where SDL would have opened a window nobody sees.
    if (xvfb::console_graphics_device())
        GTEST_SKIP() << "SDL would show the window on this console's graphics device";
    for (const std::string& display : {std::string(), xvfb::unused_display()}) {
        SCOPED_TRACE(display);
        script_run::Detached how;
        how.env = {{"KAV5_LINK", "vboard"},
                   {"KAV5_VBOARD_STATE", (dir.path / "board").string()},
                   {"KAV5_GRAPHICS", "window"}};
        how.unset = {"KAV5_CONSOLE", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
        if (display.empty())
            how.unset.emplace_back("DISPLAY");
        else
            how.env.emplace_back("DISPLAY", display);
        how.timeout_seconds = 60;
        const script_run::Outcome r =
            script_run::run_detached(kApps / "mandel5x", {}, dir.path, dir.path / "out", how);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(" Installing Svga256\nGraphics error: Cannot open a graphics window: "),
                  std::string::npos)
            << r.out;
    }
}

} // namespace

// MANDEL5X: the picture request, the box and its mapping, the palettes,
// and whole pictures drawn from the virtual board's model.
#include "KAV5APPS/mandel5x.h"

#include "COMMON/coff.h"
#include "COMMON/dspfloat.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/helptext.h"
#include "COMMON/kavfile.h"
#include "COMMON/loadstate.h"
#include "COMMON/symbols.h"
#include "COMMON/startup.h"
#include "app_fixture.h"
#include "support/claim_watch.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/graphics.h"
#include "platform/program_end.h"
#include "platform/multiplex.h"
#include "platform/portio.h"
#include "vboard/port_backend.h"
#include "vboard/models.h"
#include "vboard/vboard_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <array>
#include <cmath>
#include <string>
#include <memory>
#include <vector>

using namespace common;
using namespace mandel5x;
namespace fs = std::filesystem;

namespace {

// The words the host sent during a picture, told apart: 'R' a picture
// request (eight raw words from 9 on), 'r' a read of the band (the kernel's
// GETMEM of 640 words at 0x809900); '?' anything else.
struct Traffic {
    std::string order;
    std::vector<std::array<uint32_t, 8>> requests;
};

Traffic traffic_of(const std::vector<uint32_t>& w)
{
    Traffic t;
    std::size_t i = 0;
    while (i < w.size()) {
        if (w[i] == 9 && i + 8 <= w.size()) {
            std::array<uint32_t, 8> r;
            std::copy(w.begin() + static_cast<long>(i), w.begin() + static_cast<long>(i) + 8, r.begin());
            t.requests.push_back(r);
            t.order += 'R';
            i += 8;
        } else if (i + 4 <= w.size() && w[i] == CMD_GETMEM && w[i + 1] == 640 && w[i + 2] == 0x809900 &&
                   w[i + 3] == 1) {
            t.order += 'r';
            i += 4;
        } else {
            t.order += '?';
            ++i;
        }
    }
    return t;
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

struct Mandel : app_test::PrivateBoard {
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PrivateBoard::SetUp());
        platform::reset_graphics();
        platform::graphics_use_headless("");
        reset_mandel5x();
        Init_Svga();
        Pal_Up();
    }

    void TearDown() override
    {
        platform::closegraph();
        platform::reset_graphics();
        PrivateBoard::TearDown();
    }

    std::vector<uint32_t> words_sent() { return app_test::words_sent(*board); }

    int key(uint16_t k)
    {
        platform::headless_push_key(k);
        return Mandel_Keys();
    }

    const uint8_t* screen() { return platform::video_memory(); }

    // Rows 0-10 of the screen, where the status line goes.
    std::vector<uint8_t> status_pixels() { return std::vector<uint8_t>(screen(), screen() + 11 * 640); }

    // MANDEL.KAV loaded and running, its model attached.
    void start_target()
    {
        const std::string file = std::string(KAV_BINARY_DIR) + "/KAV5APPS/MANDEL.KAV";
        ASSERT_EQ(HALT_CPU(), NO_ERR);
        ASSERT_EQ(Load_File(file.c_str(), LOAD), NO_ERR);
        ASSERT_EQ(RUN_CPU(), NO_ERR);
        ASSERT_EQ(vboard::attached_model(*board), vboard::ModelId::Mandel);
    }
};

TEST_F(Mandel, TheInitialWindowHasSquarePixels)
{
    vboard::byte_log_clear(*board);
    ASSERT_EQ(Mandel_Request(-2.0, 1.2, 3.2 / 640.0, -2.4 / 480.0, 640, 4, view.iterations), NO_ERR);
    EXPECT_EQ(words_sent(), (std::vector<uint32_t>{9, ieee2dsp(-2.0f), ieee2dsp(1.2f), ieee2dsp(0.005f),
                                                  ieee2dsp(-0.005f), 640, 4, 1024}));
    EXPECT_EQ(3.2 / 640.0, 2.4 / 480.0);
}

TEST_F(Mandel, KeysMoveTheBoxAndMapItIntoThePicture)
{
    EXPECT_EQ(key(0x1E61), 0); // any key maps the box
    EXPECT_DOUBLE_EQ(view.box_window.xmin, -1.5);
    EXPECT_DOUBLE_EQ(view.box_window.xmax, -1.0);
    EXPECT_NEAR(view.box_window.ymin, 0.2, 1e-12);
    EXPECT_NEAR(view.box_window.ymax, 0.7, 1e-12);
    // The status line says so: the same pixels as that text drawn alone.
    const std::vector<uint8_t> shown = status_pixels();
    platform::cleardevice();
    platform::outtextxy(0, 0, " DX:-1.500000 -1.000000 Y:0.200000 0.700000  100 200 100 200  Iter:1024");
    EXPECT_EQ(shown, status_pixels());
    EXPECT_EQ(key(0x2D78), 1); // X draws that window next
    EXPECT_DOUBLE_EQ(view.picture_window.xmin, -1.5);

    reset_mandel5x();
    EXPECT_EQ(key(0x2D78), 1) << "X first: the initial window again";
    EXPECT_DOUBLE_EQ(view.picture_window.xmin, -2.0);
    EXPECT_DOUBLE_EQ(view.picture_window.ymax, 1.2);

    // Z then a cursor key starts a new box from the moving corner.
    EXPECT_EQ(key(0x2C7A), 0);
    EXPECT_EQ(view.anchor_x, 100);
    EXPECT_EQ(key(0x4B00), 0);
    EXPECT_EQ(view.corner_x, 96);
    EXPECT_EQ(view.anchor_x, 100);
    // A box of no height: X keeps the picture.
    const Window before = view.picture_window;
    EXPECT_EQ(key(0x2D78), 0);
    EXPECT_EQ(view.picture_window.xmin, before.xmin);

    // The corner's limits.
    view.corner_x = 7;
    view.corner_y = 7;
    key(0x4700); // Home: up and left
    EXPECT_EQ(view.corner_x, 5);
    EXPECT_EQ(view.corner_y, 5);
    view.corner_x = 633;
    view.corner_y = 474;
    key(0x5100); // PgDn: down and right
    EXPECT_EQ(view.corner_x, 635);
    EXPECT_EQ(view.corner_y, 475);

    // Swapped bounds come out ordered.
    view.corner_x = 300, view.anchor_x = 200, view.corner_y = 50, view.anchor_y = 400;
    key(0x1E61);
    EXPECT_LT(view.box_window.xmin, view.box_window.xmax);
    EXPECT_LT(view.box_window.ymin, view.box_window.ymax);

    const struct { uint16_t k; int32_t it; } limits[] = {
        {0x0635, 256}, {0x0736, 512}, {0x0837, 1024}, {0x0938, 2048}, {0x0A39, 4096}, {0x0B30, 8192},
    };
    for (const auto& l : limits) {
        key(l.k);
        EXPECT_EQ(view.iterations, l.it);
    }
}

// A 6-bit colour register component as the frame buffer's palette holds it.
uint8_t widened(int v)
{
    v = std::min(v, 63);
    return static_cast<uint8_t>(v << 2 | v >> 4);
}

// Four registers a grey level: the level, then one step more of green, of
// red and of blue; the rising palette from black, the falling from white.
void expect_grey_palette(bool rising)
{
    const auto& palette = platform::graph_frame_buffer().palette;
    for (int reg = 0; reg < 256; ++reg) {
        const int level = rising ? reg / 4 : 63 - reg / 4;
        const int step = reg % 4;
        const platform::Rgb want{widened(level + (step == 2)), widened(level + (step == 1)),
                                 widened(level + (step == 3))};
        const platform::Rgb got = palette[static_cast<std::size_t>(reg)];
        EXPECT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b)
            << (rising ? "rising" : "falling") << " register " << reg << ": " << int(got.r) << ","
            << int(got.g) << "," << int(got.b) << " instead of " << int(want.r) << "," << int(want.g)
            << "," << int(want.b);
    }
}

TEST_F(Mandel, PalettesAndTheBoxDrawnTwice)
{
    Pal_Down();
    expect_grey_palette(false);
    Pal_Up();
    expect_grey_palette(true);
    const auto& palette = platform::graph_frame_buffer().palette;
    EXPECT_EQ(palette[253].g, 255) << "a green of 64 is limited to 63";
    // Set_DAC takes green before red.
    Set_DAC(9, 10, 20, 70);
    EXPECT_EQ(palette[9].r, widened(20));
    EXPECT_EQ(palette[9].g, widened(10));
    EXPECT_EQ(palette[9].b, 255);

    for (int i = 0; i < 640 * 480; ++i)
        platform::video_memory()[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> before(screen(), screen() + 640 * 480);
    Draw_Box();
    EXPECT_NE(std::vector<uint8_t>(screen(), screen() + 640 * 480), before);
    Draw_Box();
    EXPECT_EQ(std::vector<uint8_t>(screen(), screen() + 640 * 480), before);
}

// A whole picture against the model: 121 requests, 121 bands read, every
// pixel the model's colour but the box's, which shows inverted.
void expect_picture(Mandel& t, int anchor_y)
{
    t.start_target();
    view.iterations = 256;
    view.anchor_y = static_cast<int16_t>(anchor_y);
    vboard::byte_log_clear(*t.board);
    const uint64_t jobs = vboard::model_jobs(*t.board);
    ASSERT_EQ(Draw_Picture(), NO_ERR);
    // Band 0 is asked for and read twice, then each pass reads the band
    // asked for before and asks for the next: the request for rows 480-483
    // is never read.
    const Traffic traffic = traffic_of(t.words_sent());
    EXPECT_EQ(traffic.order, "Rr" + repeat("rR", 120));
    ASSERT_EQ(traffic.requests.size(), 121u);
    for (std::size_t k = 0; k < traffic.requests.size(); ++k) {
        const auto& r = traffic.requests[k];
        const std::array<uint32_t, 8> want{9, ieee2dsp(-2.0f), r[2], ieee2dsp(0.005f), ieee2dsp(-0.005f),
                                           640, 4, 256};
        EXPECT_EQ(r, want) << "request " << k;
        EXPECT_NEAR(dsp2ieee(r[2]), 1.2 - 0.005 * 4 * static_cast<double>(k), 1e-6) << "request " << k;
    }
    EXPECT_EQ(vboard::model_jobs(*t.board) - jobs, 120u);

    const float x0 = -2.0f, dx = 0.005f, dy = -0.005f;
    double y = 1.2;
    int box_pixels = 0, wrong = 0;
    for (int band = 0; band < 120; ++band) {
        const float yb = static_cast<float>(y);
        for (int j = 0; j < 4; ++j)
            for (int x = 0; x < 640; ++x) {
                const uint8_t want = vboard::mandel_colour(x0 + static_cast<float>(x) * dx,
                                                           yb + static_cast<float>(j) * dy, 256);
                if (4 * band + j < 10 && x < 60)
                    continue; // "(H)elp" stands there
                const uint8_t got = platform::video_memory()[(4 * band + j) * 640 + x];
                if (got == static_cast<uint8_t>(want ^ 0xFF) && got != want)
                    ++box_pixels;
                else if (got != want)
                    ++wrong;
            }
        y += 4 * -0.005;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(box_pixels, 100) << "the box shows at the end of the picture";
}

TEST_F(Mandel, APictureIsTheModelsBandsWithTheBoxShown)
{
    expect_picture(*this, 200); // an odd number of inversions during the picture
}

TEST_F(Mandel, TheBoxShowsAlsoAfterAnEvenNumberOfInversions)
{
    expect_picture(*this, 212);
}

TEST_F(Mandel, AnXDuringAPictureSetsTheNextWindowWithoutStoppingIt)
{
    start_target();
    view.iterations = 256;
    platform::headless_push_key_after(200, 0x1E61); // any key maps the box: -1.5..-1.0, 0.2..0.7
    platform::headless_push_key_after(200, 0x2D78); // X
    const uint64_t jobs = vboard::model_jobs(*board);
    ASSERT_EQ(Draw_Picture(), NO_ERR);
    EXPECT_EQ(platform::headless_keys_queued(), 0) << "both keys came during the picture";
    EXPECT_EQ(vboard::model_jobs(*board) - jobs, 120u) << "the picture went on to its last band";
    // The last row is still the old window's.
    int wrong = 0;
    const float y479 = static_cast<float>(1.2 - 0.005 * 476) + 3 * -0.005f;
    for (int x = 0; x < 640; ++x)
        wrong += screen()[479 * 640 + x] != vboard::mandel_colour(-2.0f + static_cast<float>(x) * 0.005f, y479, 256);
    EXPECT_EQ(wrong, 0);

    const Window& p = view.picture_window;
    EXPECT_DOUBLE_EQ(p.xmin, -1.5);
    EXPECT_DOUBLE_EQ(p.xmax, -1.0);
    EXPECT_NEAR(p.ymin, 0.2, 1e-12);
    EXPECT_NEAR(p.ymax, 0.7, 1e-12);
    // The box, columns 100..200 and rows 100..200, in the new window.
    const Window& b = view.box_window;
    EXPECT_DOUBLE_EQ(b.xmin, -1.0 - 540 / 640.0 * 0.5);
    EXPECT_DOUBLE_EQ(b.xmax, -1.0 - 440 / 640.0 * 0.5);
    EXPECT_NEAR(b.ymin, p.ymin + 280 / 480.0 * 0.5, 1e-12);
    EXPECT_NEAR(b.ymax, p.ymin + 380 / 480.0 * 0.5, 1e-12);
}

// A picture's requests and the waits for its bands hold the board at every
// access, and give it up at the end, also when a band never comes.
TEST_F(Mandel, APictureHoldsTheBoardAtEveryAccess)
{
    for (const bool frozen : {false, true}) {
        SCOPED_TRACE(frozen ? "a band that never comes" : "a whole picture");
        ASSERT_NO_FATAL_FAILURE(start_target());
        test_board::ClaimWatch watch;
        test_board::watch_claims(watch, *board);
        vboard::faults(*board).model_frozen = frozen;
        view.iterations = 256;
        view.ack_wait_ms = 50;
        EXPECT_EQ(Draw_Picture(), frozen ? TIMEOUT : NO_ERR);
        EXPECT_GT(watch.accesses, 1000);
        EXPECT_EQ(watch.unclaimed, 0);
        EXPECT_FALSE(watch.claimed);
        vboard::use_board(*board);
    }
}

// A key that waits for the user (H: the help page, until a key) is served
// between bands, the board free for other programs meanwhile.
TEST_F(Mandel, NoKeyIsWaitedForWithTheBoardHeld)
{
    ASSERT_NO_FATAL_FAILURE(start_target());
    test_board::ClaimWatch watch;
    test_board::watch_claims(watch, *board);
    std::vector<bool> held; // at each key wait
    platform::headless_on_key_wait([&] { held.push_back(watch.claimed); });
    view.iterations = 256;
    platform::headless_push_key_after(200, 0x2368); // H during the picture
    platform::headless_push_key(0x1E61);            // the key the help page waits for
    ASSERT_EQ(Draw_Picture(), NO_ERR);
    EXPECT_EQ(platform::headless_keys_queued(), 0);
    EXPECT_EQ(held, std::vector<bool>{false});
    vboard::use_board(*board);
}

TEST_F(Mandel, AFrozenBoardEndsThePictureAfterTheBound)
{
    start_target();
    vboard::faults(*board).model_frozen = true;
    view.ack_wait_ms = 50;
    EXPECT_EQ(Draw_Picture(), TIMEOUT);
}

TEST_F(Mandel, QDuringTheWaitEndsWithStatusZero)
{
    start_target();
    vboard::faults(*board).model_frozen = true;
    platform::headless_push_key_after(100, 0x1071);
    EXPECT_EQ(platform::run_program([] {
                  (void)Draw_Picture();
                  return 9;
              }),
              0);
    EXPECT_EQ(platform::graph_frame_buffer().width, 0) << "graphics closed";
}

// The program itself on a private board, in a folder holding the kernel
// file and MANDEL.KAV.
struct MandelProgram : Mandel {
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Mandel::SetUp());
        ASSERT_NO_FATAL_FAILURE(use_folder("mandel5x_test"));
        fs::copy_file(fs::path(KAV_BINARY_DIR) / "target" / "K5X.KAV", dir / "K5X.KAV");
        fs::copy_file(fs::path(KAV_BINARY_DIR) / "KAV5APPS" / "MANDEL.KAV", dir / "MANDEL.KAV");
    }

    // The program as its main runs it: the status it ends with.
    int run()
    {
        char name[] = "mandel5x";
        char* argv[] = {name, nullptr};
        return platform::run_program([&] { return mandel5x_main(1, argv); });
    }
};

TEST_F(MandelProgram, ALinkThatDropsMidPictureEndsTheProgramWithTheMessage)
{
    // The start-up and load take a few thousand words, a picture about
    // 80000: the link drops during the first picture.
    vboard::faults(*board).dead_after_words = static_cast<int64_t>(board->words_moved) + 30000;
    EXPECT_EQ(run(), 1);
    std::vector<std::string> shown;
    for (const std::string& line : platform::headless_lines())
        if (line.find_first_not_of(' ') != std::string::npos)
            shown.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.front(), " Installing Svga256");
    EXPECT_TRUE(shown.back() == std::string("MANDEL.KAV ") + Error_Strg(RECV_ERR) ||
                shown.back() == std::string("MANDEL.KAV ") + Error_Strg(XMIT_ERR))
        << shown.back();
    EXPECT_EQ(platform::graph_frame_buffer().width, 0) << "graphics closed";
    const uint64_t bands = vboard::model_jobs(*board);
    EXPECT_GT(bands, 1u) << "mid-picture";
    EXPECT_LT(bands, 120u) << "mid-picture";
}

} // namespace

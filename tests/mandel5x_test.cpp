// MANDEL5X: the picture request, the box and its mapping, the palettes,
// and whole pictures drawn from the virtual board's model.
#include "KAV5APPS/mandel5x.h"

#include "COMMON/dspfloat.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/loadstate.h"
#include "COMMON/startup.h"
#include "app_fixture.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/multiplex.h"
#include "platform/portio.h"
#include "platform/portio_vboard.h"
#include "vboard/models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace common;
using namespace mandel5x;

namespace {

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
    ASSERT_EQ(Mandel_Request(-2.0, 1.2, 3.2 / 640.0, -2.4 / 480.0, 640, 4, 1024), NO_ERR);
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

TEST_F(Mandel, PalettesAndTheBoxDrawnTwice)
{
    const auto& fb = platform::graph_frame_buffer();
    Pal_Up();
    const auto widen = [&fb](int c) { return fb.palette[static_cast<std::size_t>(c)]; };
    EXPECT_EQ(widen(0).r, 0);
    EXPECT_EQ(widen(252).r, widen(255).r) << "components above 63 count as 63";
    EXPECT_GT(widen(5).g, widen(5).r) << "register 4s+1 is one step greener";
    EXPECT_GT(widen(6).r, widen(6).g);
    EXPECT_GT(widen(7).b, widen(7).g);
    Pal_Down();
    EXPECT_EQ(widen(0).r, widen(255).r == 0 ? 255 : widen(0).r);
    EXPECT_GT(widen(0).r, widen(255).r);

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
    int requests = 0;
    for (uint32_t w : t.words_sent())
        requests += w == 9;
    EXPECT_GE(requests, 121);
    // Band 0 is read twice and the request for rows 480-483 is never read.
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

TEST_F(Mandel, AFrozenBoardEndsThePictureAfterTheBound)
{
    start_target();
    vboard::faults(*board).model_frozen = true;
    ack_wait_ms = 50;
    EXPECT_EQ(Draw_Picture(), TIMEOUT);
}

TEST_F(Mandel, QDuringTheWaitEndsWithStatusZero)
{
    start_target();
    vboard::faults(*board).model_frozen = true;
    platform::headless_push_key_after(100, 0x1071);
    EXPECT_EXIT(Draw_Picture(), ::testing::ExitedWithCode(0), "");
}

} // namespace

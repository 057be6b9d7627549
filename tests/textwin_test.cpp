// Tests of the text-window kit read back from the screen cells: the write
// modes, frames and "#" titles, opening and closing over what was on the
// screen, enabling, growing, clipping and the allocation failures.
#include "COMMON/textwin.h"
#include "platform/console_testing.h"
#include "platform/program_end.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace common;
using platform::headless_line;

namespace {

class TextWin : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::console_use_headless(25);
        reset_textwin();
    }

    // A screen that shows whether anything changed: every cell different.
    static void fill_pattern()
    {
        for (int r = 0; r < platform::SCREEN_ROWS_MAX; ++r)
            for (int c = 0; c < platform::SCREEN_COLS; ++c)
                PtrScreen[r][c] = TEXTEL{static_cast<uint8_t>('a' + (r + c) % 26), static_cast<uint8_t>(r * 3 + c)};
    }

    static std::vector<TEXTEL> snapshot()
    {
        return std::vector<TEXTEL>(&PtrScreen[0][0], &PtrScreen[0][0] + 80 * 50);
    }

    static bool same(const std::vector<TEXTEL>& a, const std::vector<TEXTEL>& b)
    {
        return std::memcmp(a.data(), b.data(), a.size() * sizeof(TEXTEL)) == 0;
    }
};

TEST_F(TextWin, WriteModesChangeCharacterAndAttributeAsAsked)
{
    struct Case {
        int mode;
        uint8_t car, attr;
    };
    const Case cases[] = {
        {0, 'A', 0x1E}, {1, 'A', 0x1C}, {2, 'A', 0x4E}, {3, 'A', 0x4C}, {4, 'x', 0x4C}, {7, 'A', 0x1E},
    };
    for (const Case& c : cases) {
        PtrScreen[3][10] = TEXTEL{'x', 0x1E};
        PtrScreen[3][11] = TEXTEL{'x', 0x1E};
        PutnChar(10, 3, 1, 'A', 0x4C, c.mode);
        EXPECT_EQ(PtrScreen[3][10].car, c.car) << "mode " << c.mode;
        EXPECT_EQ(PtrScreen[3][10].attr, c.attr) << "mode " << c.mode;
        EXPECT_EQ(PtrScreen[3][11].car, 'x'); // one cell only
    }
    PutnChar(10, 3, 0, 'B', 0x70, 3);
    PutnChar(10, 3, -5, 'B', 0x70, 3);
    EXPECT_EQ(PtrScreen[3][10].car, 'A');
}

TEST_F(TextWin, StringsShowHashAsBlankAndStopAtTheirCountOrEnd)
{
    PutnChar(0, 0, 20, '.', 0x07, 3);
    PutString(2, 0, 5, "#F1#Help", 0x1F, 3);
    EXPECT_EQ(headless_line(0).substr(0, 10), ".. F1 H...");
    PutString(2, 0, 50, "ab", 0x2F, 1);
    EXPECT_EQ(headless_line(0).substr(0, 6), "..ab1 ");
    EXPECT_EQ(PtrScreen[0][3].attr, 0x1F);
    PutString(2, 0, 5, nullptr, 0x70, 3);
    PutString(2, 0, 5, "", 0x70, 3);
    EXPECT_EQ(PtrScreen[0][2].attr, 0x1F);
}

TEST_F(TextWin, WritesOffTheScreenMemoryAreClipped)
{
    PutnChar(75, 48, 20, 'z', 0x70, 3); // runs past the end of its row
    EXPECT_EQ(PtrScreen[48][79].car, 'z');
    EXPECT_EQ(PtrScreen[49][0].car, 0);
    PutnChar(0, 50, 10, 'z', 0x70, 3);
    PutnChar(-10, 0, 5, 'z', 0x70, 3);
    PutString(0, 200, 10, "zzzz", 0x70, 3);
    EXPECT_EQ(PtrScreen[0][0].car, 0);
    // A window hanging off the bottom right corner opens and closes.
    fill_pattern();
    auto before = snapshot();
    WINDOW* w = KAVCreateWindow(70, 45, 20, 10, " LONG ", FRAME_DOUBLE, 0x07, 0x0F);
    OpenWindow(w);
    EXPECT_EQ(PtrScreen[44][69].car, 0xC9);
    CloseWindow(w);
    EraseWindow(w);
    EXPECT_TRUE(same(before, snapshot()));
}

TEST_F(TextWin, FrameAndHighlightedTitle)
{
    for (int row = 0; row < 10; ++row)
        PutnChar(0, row, 80, ' ', 0x10, 3); // blue background underneath
    WINDOW* w = KAVCreateWindow(5, 3, 20, 6, " #F#ile ", FRAME_SINGLE, 0x07, 0x1F);
    OpenWindow(w);
    // Corners and edges (0-based row 2 to 7, column 4 to 23).
    EXPECT_EQ(PtrScreen[2][4].car, 0xDA);
    EXPECT_EQ(PtrScreen[2][23].car, 0xBF);
    EXPECT_EQ(PtrScreen[7][4].car, 0xC0);
    EXPECT_EQ(PtrScreen[7][23].car, 0xD9);
    EXPECT_EQ(PtrScreen[7][5].car, 0xC4);
    EXPECT_EQ(PtrScreen[4][4].car, 0xB3);
    EXPECT_EQ(PtrScreen[4][23].car, 0xB3);
    EXPECT_EQ(PtrScreen[4][4].attr, 0x1F);
    // Interior blank in the text attribute.
    EXPECT_EQ(PtrScreen[3][5].car, ' ');
    EXPECT_EQ(PtrScreen[6][22].attr, 0x07);
    // Title " #F#ile " (8 characters) centred from column 5 + 12 / 2 = 11.
    std::string top = headless_line(2).substr(4, 20);
    EXPECT_EQ(top, "\xDA\xC4\xC4\xC4\xC4\xC4 File \xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
    EXPECT_EQ(PtrScreen[2][10].attr, 0x1F); // leading blank: the colour on screen
    EXPECT_EQ(PtrScreen[2][11].attr, 0x1E); // "F" in yellow on that background
    EXPECT_EQ(PtrScreen[2][12].attr, 0x17); // "ile" back to light grey
    EXPECT_EQ(PtrScreen[2][14].attr, 0x17);
    CloseWindow(w);
    EraseWindow(w);
}

TEST_F(TextWin, EmptyTitleStillTakesTheColourOnScreenAsTextAttribute)
{
    // Text written through the console after opening a window comes out in
    // the colour of the frame where the title sits, titled or not.
    for (const char* title : {"", " T "}) {
        platform::textattr(0x07);
        WINDOW* w = KAVCreateWindow(10, 5, 30, 10, title, FRAME_DOUBLE, 0x70, 0x7F);
        OpenWindow(w);
        platform::text_info ti;
        platform::gettextinfo(&ti);
        EXPECT_EQ(ti.attribute, 0x7F) << "title \"" << title << "\"";
        CloseWindow(w);
        EraseWindow(w);
    }
}

TEST_F(TextWin, TitleLongerThanTheWindowStaysBetweenItsColumns)
{
    PutnChar(0, 0, 80, '.', 0x07, 3);
    WINDOW* w = KAVCreateWindow(10, 1, 8, 4, "ABCDEFGHIJKLMNOP", FRAME_SINGLE, 0x07, 0x07);
    OpenWindow(w);
    EXPECT_EQ(headless_line(0).substr(8, 10), ".ABCDEFGH.");
    CloseWindow(w);
    EraseWindow(w);
    // At the right screen edge the console would wrap: it does not.
    WINDOW* edge = KAVCreateWindow(75, 1, 6, 3, "##ABCDEFGHIJ", FRAME_SINGLE, 0x07, 0x07);
    OpenWindow(edge);
    EXPECT_EQ(headless_line(0).substr(74, 6), "ABCDEF");
    EXPECT_EQ(headless_line(1)[75], ' ');
    CloseWindow(edge);
    EraseWindow(edge);
}

TEST_F(TextWin, ClosingPutsBackWhatWasUnderTheWindow)
{
    fill_pattern();
    auto before = snapshot();
    WINDOW* w = KAVCreateWindow(10, 5, 30, 10, " TEST ", FRAME_DOUBLE, 0x70, 0x7F);
    for (int i = 0; i < 2; ++i) { // a window opens and closes repeatedly
        OpenWindow(w);
        EXPECT_FALSE(same(before, snapshot()));
        ASSERT_TRUE(w->buf != nullptr);
        CloseWindow(w);
        EXPECT_TRUE(w->buf == nullptr);
        EXPECT_TRUE(same(before, snapshot()));
    }
    EXPECT_EQ(EraseWindow(w), 0);
}

TEST_F(TextWin, EnablingSwitchesFrameSetAndBrightness)
{
    WINDOW* w = KAVCreateWindow(1, 1, 10, 5, "", FRAME_SINGLE, 0x07, 0x07);
    OpenWindow(w);
    EnableWindow(w);
    EXPECT_EQ(w->fattr, 0x0F);
    EXPECT_EQ(PtrScreen[0][0].car, 0xC9);
    EXPECT_EQ(PtrScreen[0][0].attr, 0x0F);
    EXPECT_EQ(PtrScreen[2][9].car, 0xBA);
    DisableWindow(w);
    EXPECT_EQ(w->fattr, 0x07);
    EXPECT_EQ(PtrScreen[4][9].car, 0xD9);
    EXPECT_EQ(PtrScreen[4][9].attr, 0x07);
    CloseWindow(w);
    EraseWindow(w);
}

TEST_F(TextWin, GrowingLeavesNothingOfTheOldWindowAndClosesCleanly)
{
    fill_pattern();
    auto before = snapshot();
    WINDOW* w = KAVCreateWindow(35, 15, 46, 8, " MEMORY ", FRAME_SINGLE, 0x07, 0x07);
    OpenWindow(w);
    EnableWindow(w);
    PutString(35, 15, 6, "hello!", 0x07, 3);
    w = GrowWindow(35, 1, 46, 24, w);
    EXPECT_EQ(w->y, 1);
    EXPECT_EQ(w->h, 24);
    EXPECT_EQ(w->title, " MEMORY ");
    EXPECT_EQ(w->fattr, 0x0F); // the enabled state goes along
    EXPECT_EQ(PtrScreen[0][34].car, 0xC9);
    EXPECT_EQ(PtrScreen[23][34].car, 0xC8);
    EXPECT_EQ(PtrScreen[14][35].car, ' '); // the old window's text is gone
    w = GrowWindow(35, 15, 46, 8, w);
    EXPECT_EQ(PtrScreen[14][34].car, 0xC9);
    EXPECT_EQ(headless_line(15).substr(35, 6), "      ");
    CloseWindow(w);
    EraseWindow(w);
    EXPECT_TRUE(same(before, snapshot()));
}

TEST_F(TextWin, WindowTwoColumnsWideHasCornersOnly)
{
    for (int row = 0; row < 5; ++row)
        PutnChar(0, row, 80, '.', 0x07, 3);
    WINDOW* w = KAVCreateWindow(3, 1, 2, 4, "", FRAME_DOUBLE, 0x70, 0x07);
    OpenWindow(w);
    EXPECT_EQ(headless_line(0).substr(1, 4), ".\xC9\xBB.");
    EXPECT_EQ(headless_line(1).substr(1, 4), ".\xBA\xBA.");
    EXPECT_EQ(headless_line(3).substr(1, 4), ".\xC8\xBC.");
    CloseWindow(w);
    EraseWindow(w);
}

TEST_F(TextWin, InitVideoSetsTheModeOfScreenmode)
{
    platform::console_use_headless(50);
    screenmode = 0x40;
    InitVideo();
    EXPECT_EQ(platform::screen_height(), 50);
    screenmode = 3;
    InitVideo();
    EXPECT_EQ(platform::screen_height(), 25);
}

TEST_F(TextWin, TallModeOnAShortTerminalFallsBackTo25Rows)
{
    // A terminal of 30 rows cannot show 43 or 50: the program then uses
    // 80x25, and screenmode says so to everything sized from it.
    platform::console_use_headless(30);
    screenmode = 0x40;
    InitVideo();
    EXPECT_EQ(platform::screen_height(), 25);
    EXPECT_EQ(screenmode, 3);
}

WINDOW* kept_window; // reachable, so that a leak checker does not count it

TEST(TextWinDeathTest, AllocationFailureEndsTheProgramWithItsMessageAndStatus1)
{
    struct Case {
        int nth;
        const char* text;
    };
    const Case cases[] = {
        {1, "CreateWindow malloc failed"},
        {2, "CreateWindow win->title malloc failed"},
        {3, "CreateWindow win->frame malloc failed"},
        {4, "OpenWindow malloc failed"},
    };
    for (const Case& c : cases) {
        // As a program's main runs it: the status is the one its exit gets.
        EXPECT_EXIT(std::exit(platform::run_program([&] {
                        dup2(2, 1); // the message goes to standard output
                        platform::console_use_headless(25);
                        fail_window_alloc_at = c.nth;
                        kept_window = KAVCreateWindow(1, 1, 10, 5, "T", FRAME_SINGLE, 7, 7);
                        OpenWindow(kept_window);
                        return 0;
                    })),
                    ::testing::ExitedWithCode(1), c.text);
    }
}

} // namespace

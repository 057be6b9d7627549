// Tests of the text console and keyboard on the headless backend: writing
// with CR, LF, wrapping and scrolling inside a window, saving and restoring
// cells, text modes, BIOS keys, shift flags and the key queue; and the
// plain lines of the detached console.
#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/console_testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include <unistd.h>

using namespace platform;

namespace {

class Console : public ::testing::Test {
protected:
    void SetUp() override { console_use_headless(25); }
};

std::string row_text(int row, int col, int n) { return headless_line(row).substr(col, n); }

TEST_F(Console, CarriageReturnAndLineFeedAreSeparate)
{
    cputs("AB\nC");
    EXPECT_EQ(row_text(0, 0, 3), "AB ");
    EXPECT_EQ(row_text(1, 0, 3), "  C"); // LF keeps the column
    EXPECT_EQ(wherex(), 4);
    cputs("\rD\r\nE");
    EXPECT_EQ(row_text(1, 0, 3), "D C");
    EXPECT_EQ(row_text(2, 0, 2), "E ");
}

TEST_F(Console, TextWrapsAndScrollsInsideTheWindowOnly)
{
    textattr(0x07);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            PtrScreen[r][c] = TEXTEL{'.', 0x07};
    window(10, 5, 14, 7); // 5 columns, 3 rows
    textattr(0x1E);
    cputs("abcdefghijklmnopqrst"); // 4 rows of 5; each full bottom row scrolls
    EXPECT_EQ(row_text(4, 9, 5), "klmno");
    EXPECT_EQ(row_text(5, 9, 5), "pqrst");
    EXPECT_EQ(row_text(6, 9, 5), "     ");
    EXPECT_EQ(PtrScreen[5][13].attr, 0x1E);
    EXPECT_EQ(PtrScreen[6][13].attr, 0x1E); // the new row in the text attribute
    // Nothing outside the window moved.
    EXPECT_EQ(row_text(3, 8, 7), ".......");
    EXPECT_EQ(row_text(7, 8, 7), ".......");
    EXPECT_EQ(row_text(5, 8, 1), ".");
    EXPECT_EQ(row_text(5, 14, 1), ".");
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 3);
}

TEST_F(Console, ClearingFillsTheWindowInTheTextAttribute)
{
    window(3, 3, 6, 4);
    textattr(0x4F);
    clrscr();
    EXPECT_EQ(PtrScreen[2][2].attr, 0x4F);
    EXPECT_EQ(PtrScreen[3][5].attr, 0x4F);
    EXPECT_EQ(PtrScreen[4][5].attr, 0x00); // below the window
    gotoxy(3, 2);
    textattr(0x2A);
    clreol();
    EXPECT_EQ(PtrScreen[3][3].attr, 0x4F);
    EXPECT_EQ(PtrScreen[3][4].attr, 0x2A);
    EXPECT_EQ(PtrScreen[3][5].attr, 0x2A);
    EXPECT_EQ(PtrScreen[3][6].attr, 0x00);
}

TEST_F(Console, InvalidWindowAndCursorPositionsAreIgnored)
{
    window(5, 5, 20, 10);
    window(0, 1, 10, 10);  // left of the screen
    window(70, 1, 81, 10); // right of the screen
    window(10, 5, 5, 10);  // left above right
    window(1, 20, 10, 26); // below a 25-row screen
    text_info ti;
    gettextinfo(&ti);
    EXPECT_EQ(ti.winleft, 5);
    EXPECT_EQ(ti.winright, 20);
    EXPECT_EQ(ti.winbottom, 10);
    gotoxy(3, 2);
    gotoxy(17, 1); // beyond the window's 16 columns
    gotoxy(1, 7);
    EXPECT_EQ(wherex(), 3);
    EXPECT_EQ(wherey(), 2);
}

TEST_F(Console, SavedCellsComeBackAndOffScreenCellsAreSkipped)
{
    for (int c = 0; c < 80; ++c)
        PtrScreen[0][c] = TEXTEL{static_cast<uint8_t>('0' + c % 10), static_cast<uint8_t>(c)};
    TEXTEL saved[5 * 2];
    ASSERT_EQ(gettext(78, 1, 82, 2, saved), 1); // two columns off the screen
    EXPECT_EQ(saved[0].car, '7');
    EXPECT_EQ(saved[2].car, '9');
    EXPECT_EQ(saved[2].attr, 79);
    EXPECT_EQ(saved[3].car, ' ');
    for (int c = 75; c < 80; ++c)
        PtrScreen[0][c] = TEXTEL{'x', 0};
    ASSERT_EQ(puttext(78, 1, 82, 2, saved), 1);
    EXPECT_EQ(row_text(0, 75, 5), "xx789");
    EXPECT_EQ(PtrScreen[0][79].attr, 79);
    EXPECT_EQ(gettext(5, 1, 4, 1, saved), 0);
}

TEST_F(Console, TextModesSetTheScreenHeightTheTerminalAllows)
{
    struct Case {
        int terminal_rows, mode, height;
    };
    const Case cases[] = {
        {25, C80, 25}, {50, C80, 25}, {50, C4350, 50}, {45, C4350, 43}, {30, C4350, 25},
    };
    for (const Case& c : cases) {
        console_use_headless(c.terminal_rows);
        textmode(c.mode);
        EXPECT_EQ(screen_height(), c.height) << c.terminal_rows << " rows, mode " << c.mode;
        text_info ti;
        gettextinfo(&ti);
        EXPECT_EQ(ti.winbottom, c.height);
    }
    console_use_headless(50);
    EXPECT_EQ(screen_height(), 50); // the height the program starts with
}

TEST_F(Console, CursorShapes)
{
    EXPECT_EQ(cursor_shape(), _NORMALCURSOR);
    _setcursortype(_NOCURSOR);
    EXPECT_EQ(cursor_shape(), _NOCURSOR);
    _setcursortype(_SOLIDCURSOR);
    EXPECT_EQ(cursor_shape(), _SOLIDCURSOR);
}

TEST_F(Console, WaitingKeyIsShownWithoutBeingTaken)
{
    EXPECT_EQ(bioskey(1), 0);
    headless_push_key(0x1071); // q
    headless_push_key(0x3B00); // F1
    EXPECT_EQ(bioskey(1), 0x1071);
    EXPECT_EQ(bioskey(1), 0x1071);
    EXPECT_EQ(bioskey(0), 0x1071);
    EXPECT_EQ(bioskey(0), 0x3B00);
    EXPECT_EQ(kbhit(), 0);
}

TEST_F(Console, ShiftFlagsFollowTheWaitingKeyThenTheLastKeyRead)
{
    headless_push_key(0x2000, SHIFT_ALT);  // Alt+D
    headless_push_key(0x5400, SHIFT_LEFT); // Shift+F1
    EXPECT_EQ(bioskey(2), SHIFT_ALT);
    bioskey(0);
    EXPECT_EQ(bioskey(2), SHIFT_LEFT);
    bioskey(0);
    EXPECT_EQ(bioskey(2), SHIFT_LEFT); // no key waits: the last one read
    // Ctrl comes with its key and is never left held: a loop that waits for
    // keys while Ctrl is down (and throws the next one away) must not see
    // it after a Ctrl combination has been read.
    headless_push_key(0x7300, SHIFT_CTRL | SHIFT_ALT | SHIFT_LEFT);
    EXPECT_EQ(bioskey(2), SHIFT_CTRL | SHIFT_ALT | SHIFT_LEFT);
    bioskey(0);
    EXPECT_EQ(bioskey(2), SHIFT_ALT | SHIFT_LEFT);
}

TEST_F(Console, GetchReadsAnExtendedKeyAsZeroThenItsScanCode)
{
    headless_push_key(0x4800); // Up
    headless_push_key(0x1E61); // a
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(kbhit(), 1);
    EXPECT_EQ(getch(), 0x48);
    EXPECT_EQ(getch(), 'a');
}

TEST_F(Console, AKeyQueuedAfterPollsStopsARunningLoop)
{
    headless_push_key_after(100, 0x011B);
    int polls = 0;
    while (!kbhit())
        ++polls;
    EXPECT_EQ(polls, 99);
    EXPECT_EQ(bioskey(0), 0x011B);
}

TEST_F(Console, AKeyWaitThatCannotBeAnsweredFailsInsteadOfHanging)
{
    EXPECT_THROW(bioskey(0), HeadlessKeyStarved);
    EXPECT_THROW(
        {
            while (!kbhit()) {
            }
        },
        HeadlessKeyStarved);
}

TEST_F(Console, LineInputIsBounded)
{
    gotoxy(5, 3);
    headless_push_text("12345\b6\r");
    EXPECT_EQ(cgets_bounded(4), "1236");
    EXPECT_EQ(row_text(2, 4, 5), "1236 ");
}

// Without a terminal, text written through the console goes to standard
// output as plain lines that read as the screen does: text placed further
// along the same row is reached with blanks; text placed on another row,
// back along the row or after the screen was cleared starts a line of its
// own (a panel's fields do not run together); text that wraps at the
// window's edge stays one line; line ends and erasures go out as written.
TEST(DetachedConsoleLines, TextPlacedElsewhereOnTheScreenStartsALineOfItsOwn)
{
    struct Case {
        const char* what;
        std::function<void()> write;
        const char* out;
    };
    // One case a line.
    // clang-format off
    const Case cases[] = {
        {"further along the row", [] { cputs("abc"); gotoxy(10, 1); cputs("d"); }, "abc      d"},
        {"another row", [] { cputs("abc"); gotoxy(4, 3); cputs("d"); }, "abc\nd"},
        {"a row above", [] { gotoxy(1, 5); cputs("abc"); gotoxy(1, 2); cputs("d"); }, "abc\nd"},
        {"back along the row", [] { cputs("abc"); gotoxy(2, 1); cputs("d"); }, "abc\nd"},
        {"the row again after CR", [] { cputs("abc\rd"); }, "abc\nd"},
        {"after the screen was cleared", [] { cputs("abc"); clrscr(); cputs("d"); }, "abc\nd"},
        {"the same place", [] { cputs("abc"); gotoxy(4, 1); cputs("d"); }, "abcd"},
        {"wrapped at the window's edge", [] { window(1, 1, 4, 25); cputs("abcdefghij"); }, "abcdefghij"},
        {"scrolled at the bottom row", [] { gotoxy(1, 25); cputs("abc\r\nd\r\ne"); }, "abc\nd\ne"},
        {"line ends and erasures", [] { cputs("ab\r\ncd\b \b\r\n"); }, "ab\ncd\b \b\n"},
        {"a new line starts where it likes", [] { cputs("ab\n"); gotoxy(7, 9); cputs("c"); }, "ab\nc"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        detail::reset_backend();
        detail::set_backend(detail::Backend::detached);
        reset_console();
        ::testing::internal::CaptureStdout();
        c.write();
        std::fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out);
    }
    detail::reset_backend();
}

// Without a terminal the keys come as lines (a terminal in its line mode, a
// shell inside an editor, a file): the end of a line of keys is not a key
// of its own, an empty line is Enter, and the end of a line typed as text
// ends the text. The program looks as the tools do: a key waiting, its
// shift flags, then the key ("k"), or a line read as text ("l").
TEST(DetachedConsoleKeys, TheEndOfALineOfKeysIsNoKey)
{
    struct Case {
        const char* input;
        const char* reads;
        const char* seen;
    };
    // clang-format off
    const Case cases[] = {
        {"D\n",       "k",   "D"},
        {"\n",        "k",   "<Enter>"},
        {"q\n\n",     "kk",  "q<Enter>"},
        {"1\nq\n",    "kk",  "1q"},
        {"ab\n",      "kk",  "ab"},
        {"\r\n",      "k",   "<Enter>"},   // one line end
        {"x\r\nq\r\n", "kk",  "xq"},       // a file of keys with CR LF line ends
        {"A1.5\r\n",  "kl",  "A[1.5]"},
        {"A1.5\n",    "kl",  "A[1.5]"},
        {"A1\n",      "kl",  "A[1]"},
        {"A\n1.5\n",  "kl",  "A[1.5]"},
        {"A\n\n",     "kl",  "A[]"},
        {"A\n\nx\n",  "klk", "A[]x"},
    };
    // clang-format on
    const int kept_stdin = dup(STDIN_FILENO);
    ASSERT_GE(kept_stdin, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const std::string input = c.input;
        ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        close(fds[1]);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        detail::reset_backend();
        detail::set_backend(detail::Backend::detached);
        reset_console();
        reset_keyboard();
        // What the program echoes goes to standard output: kept from the
        // test's report.
        ::testing::internal::CaptureStdout();
        std::string seen;
        for (const char* r = c.reads; *r; ++r) {
            if (*r == 'l') {
                seen += "[" + cgets_bounded(20) + "]";
                continue;
            }
            if (!kbhit()) { // the input is all there: no key now is no key at all
                seen += "<none>";
                break;
            }
            (void)bioskey(2);
            const int ch = bioskey(0) & 0xFF;
            seen += ch == '\r' ? std::string("<Enter>") : std::string(1, static_cast<char>(ch));
        }
        const int more = kbhit() ? bioskey(0) : 0;
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(more, 0) << "a key more: " << std::hex << more;
    }
    dup2(kept_stdin, STDIN_FILENO);
    close(kept_stdin);
    detail::reset_backend();
}

TEST(ConsoleKeys, TypedCharactersGetTheirBiosKeys)
{
    struct Case {
        int ch;
        uint16_t key;
        uint8_t shift;
    };
    const Case cases[] = {
        {'a', 0x1E61, 0}, {'A', 0x1E41, SHIFT_LEFT}, {'1', 0x0231, 0}, {'!', 0x0221, SHIFT_LEFT},
        {'0', 0x0B30, 0}, {' ', 0x3920, 0},          {'\r', 0x1C0D, 0}, {0x1B, 0x011B, 0},
        {0x7F, 0x0E08, 0}, {'\t', 0x0F09, 0},        {3, 0x2E03, SHIFT_CTRL}, {'~', 0x297E, SHIFT_LEFT},
        {'-', 0x0C2D, 0}, {'+', 0x0D2B, SHIFT_LEFT}, {'.', 0x342E, 0}, {'z', 0x2C7A, 0},
        // the terminal's NUL (Ctrl+2, Ctrl+Space): a key that a test for a
        // waiting key can see, as the BIOS gives Ctrl+2
        {0, 0x0300, SHIFT_CTRL},
    };
    for (const Case& c : cases) {
        uint8_t shift = 0xFF;
        EXPECT_EQ(ascii_key(c.ch, &shift), c.key) << "character " << c.ch;
        EXPECT_EQ(shift, c.shift) << "character " << c.ch;
    }
}

TEST(ConsoleKeys, CodePage437GlyphsAsUnicode)
{
    EXPECT_EQ(cp437_to_unicode(0xC9), U'\u2554'); // double top-left
    EXPECT_EQ(cp437_to_unicode(0xB3), U'\u2502'); // single vertical
    EXPECT_EQ(cp437_to_unicode(0xCD), U'\u2550');
    EXPECT_EQ(cp437_to_unicode(0x01), U'\u263A');
    EXPECT_EQ(cp437_to_unicode('A'), U'A');
    EXPECT_EQ(cp437_to_unicode(0x7F), U'\u2302');
    EXPECT_EQ(cp437_to_unicode(0xE1), U'\u00DF');
    EXPECT_EQ(cp437_to_unicode(0xFF), U'\u00A0');
}

} // namespace

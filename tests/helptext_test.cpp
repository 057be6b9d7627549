// Tests of the built-in manual and the paged viewer on the headless
// console: the usage header and its bound, the manual's outline, the
// viewer's frame, paging, keys, and saving texts to .HLP files.
#include "COMMON/helptext.h"
#include "COMMON/reset.h"
#include "COMMON/textwin.h"
#include "platform/console_backend.h"
#include "platform/console_testing.h"
#include "platform/keys.h"
#include "support/full_disk.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace common;
using platform::headless_line;
using platform::headless_push_key;

namespace {

namespace scan = platform::scan;
using platform::key_word;
// Key words the viewer reads, each made from a scan code; the arrow and paging keys are given no
// character, while the letter keys below also carry their lower-case character.
constexpr uint16_t KEY_UP = key_word(scan::UP), KEY_DOWN = key_word(scan::DOWN), KEY_PGUP = key_word(scan::PGUP),
                   KEY_PGDN = key_word(scan::PGDN);
constexpr uint16_t KEY_Q = key_word(scan::Q, 'q'), KEY_S = key_word(scan::S, 's'), KEY_H = key_word(scan::H, 'h'),
                   KEY_ESC = platform::keyword::ESC, KEY_ENTER = platform::keyword::ENTER;

// Each test starts on a fresh 25-row headless console with the common state reset and its own
// temporary folder, so screen contents, window, attribute and queued keys from one test cannot
// reach the next.
class HelpText : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::console_use_headless(25);
        reset_common();
        // An ASSERT in SetUp stops the test before its body runs if the folder cannot be made.
        ASSERT_TRUE(folder.make("kav_help_", true));
        dir = folder.path;
    }

    void TearDown() override
    {
        folder.remove();
        // Edit_Help_Msg writes the usage header into Hard_Hlp, and FirstUsageHeaderWins and the
        // header-format checks need an unedited text, so the manual is put back after every test.
        reset_helptext();
    }

    // The screen at every key wait of the viewer.
    void record_screens()
    {
        // A shared_ptr is copied into the callback the headless console keeps, so the vector
        // outlives whichever of console or fixture lets go first. Each entry is the whole screen
        // at one key wait, so its size counts the waits.
        auto screens = std::make_shared<std::vector<std::vector<std::string>>>();
        platform::headless_on_key_wait([screens] { screens->push_back(platform::headless_lines()); });
        recorded = screens;
    }

    static std::string file_text(const std::string& name)
    {
        // Binary mode keeps CR LF byte for byte for comparing with the texts. A missing file reads
        // as an empty string.
        std::ifstream in(name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::filesystem::path dir;
    test_files::TempFolder folder;
    // Null until record_screens is called.
    std::shared_ptr<std::vector<std::vector<std::string>>> recorded;
};

const std::string REV = "1.22";

// The length pins the whole switch list: it opens with the help switch, keeps the note after a
// blank line, and names neither LO_PWR nor FAST.
TEST_F(HelpText, CommonSwitchListIsComplete)
{
    EXPECT_EQ(std::strlen(St_Sw), 887u);
    EXPECT_EQ(std::string(St_Sw).substr(0, 36), "  ? or HELP       This help screen\r\n");
    EXPECT_NE(std::strstr(St_Sw, "\r\n\r\n  Note: No spaces are allowed before or after '='\r\n"), nullptr);
    EXPECT_EQ(std::strstr(St_Sw, "LO_PWR"), nullptr);
    EXPECT_EQ(std::strstr(St_Sw, "FAST"), nullptr);
}

TEST_F(HelpText, UsageHeaderFormats)
{
    struct Case {
        const char *name, *own, *desc;
        std::string header;
    };
    // An empty description gives "[switches]..." and five spaces before the version; a non-empty
    // one gives "[switches]" and four spaces, then the description after a blank line. A non-empty
    // own text ("file ") goes between the name and the switches.
    const Case cases[] = {
        {"SIMPLE.EXE", "", "", "Use: SIMPLE.EXE [switches]...     KAV5 Ver:" + REV + "\r\n\r\n"},
        {"KAV5D", "", "  EXT             Enable extended addressing opcodes (>PG6)\r\n",
         "Use: KAV5D [switches]    KAV5 Ver:" + REV +
             "\r\n\r\n  EXT             Enable extended addressing opcodes (>PG6)\r\n"},
        {"KAV5LOAD", "file ", "\r\n", "Use: KAV5LOAD file [switches]    KAV5 Ver:" + REV + "\r\n\r\n\r\n"},
    };
    for (const Case& c : cases) {
        reset_helptext();
        // Everything from HELP_WORK_AREA on is the manual body, which the header must never
        // change.
        std::string body_before(Hard_Hlp + HELP_WORK_AREA);
        Edit_Help_Msg(c.name, c.own, c.desc);
        // Header, switch list, then the first byte of the space padding that fills the rest of the
        // work area.
        std::string expected = c.header + St_Sw + " ";
        EXPECT_EQ(std::string(Hard_Hlp, expected.size()), expected) << c.name;
        EXPECT_EQ(std::string(Hard_Hlp + HELP_WORK_AREA), body_before) << c.name;
        // The text stays one NUL-terminated string that ends exactly at the buffer's last byte, so
        // the padding holds no NUL.
        EXPECT_EQ(std::strlen(Hard_Hlp) + 1, Hard_Hlp_size) << c.name;
    }
}

TEST_F(HelpText, FirstUsageHeaderWins)
{
    Edit_Help_Msg("KAV5HELP", "", "  LV                25x80 display\r\n");
    // The first 80 bytes are exactly the 43-byte header line, the blank line and the 35-byte LV
    // line, so the second description would show there if it won.
    Edit_Help_Msg("KAV5HELP", "", "\r\n"); // the switch scanner's call
    EXPECT_EQ(std::string(Hard_Hlp, 80),
              "Use: KAV5HELP [switches]    KAV5 Ver:1.22\r\n\r\n  LV                25x80 display\r\n");
}

TEST_F(HelpText, LongUsageHeaderNeverReachesTheManualBody)
{
    std::string body_before(Hard_Hlp + HELP_WORK_AREA);
    std::string desc;
    // About 1,900 bytes of switch lines, so the header cannot all fit before the body.
    for (int i = 0; i < 40; ++i)
        desc += "  OPTION" + std::to_string(i) + "          something the program does\r\n";
    Edit_Help_Msg("LONGNAME", "", desc.c_str());
    EXPECT_EQ(std::string(Hard_Hlp + HELP_WORK_AREA), body_before);
    EXPECT_EQ(std::strlen(Hard_Hlp) + 1, Hard_Hlp_size);
    std::string work(Hard_Hlp, HELP_WORK_AREA);
    size_t last = work.rfind("\r\n");
    ASSERT_NE(last, std::string::npos);
    // The header is cut after its last whole CR LF line, and the rest of the work area stays
    // spaces.
    EXPECT_EQ(work.substr(last + 2), std::string(HELP_WORK_AREA - last - 2, ' ')); // whole lines only
}

TEST_F(HelpText, ManualFollowsItsOutline)
{
    std::string text(Hard_Hlp);
    const char* headings[] = {"NOTES: A CHECKLIST FOR WHEN THINGS DON'T WORK",
                              "CONTENTS",
                              "GETTING STARTED",
                              "KAV FILES",
                              "POWER SUPPLIES",
                              "PRINTER PORTS",
                              "DB25 CABLES",
                              "IDENTIFYING PORTS ON THE PC",
                              "PRB770 SUPPORT",
                              "COMMUNICATIONS AND DEBUG KERNEL"};
    size_t pos = text.find("CAUTION");
    ASSERT_NE(pos, std::string::npos);
    for (const char* h : headings) {
        size_t at = text.find(std::string("\r\n") + h + "\r\n", pos);
        EXPECT_NE(at, std::string::npos) << h;
        // The search point moves only on a find, so one missing heading does not stop the later
        // ones being checked in order.
        pos = at == std::string::npos ? pos : at;
    }
    EXPECT_NE(text.find("\r\n18. "), std::string::npos);
    EXPECT_NE(text.rfind("last 256 words of on-chip RAM"), std::string::npos);
    // The "last 256 words" text must come after the underline of the debug kernel heading.
    EXPECT_GT(text.rfind("last 256 words"), text.find("COMMUNICATIONS AND DEBUG KERNEL\r\n-"));
    // CR LF lines that the full-screen viewer (77 columns) never wraps.
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n')
            continue;
        ASSERT_GT(i, 0u);
        ASSERT_EQ(text[i - 1], '\r') << "line feed without carriage return at " << i;
        // i - 1 - start is the line's length without its CR, so a line of 76 characters passes and
        // one of 77 fails.
        EXPECT_LE(i - 1 - start, 76u) << text.substr(start, i - 1 - start);
        start = i + 1;
    }
}

TEST_F(HelpText, ViewerDrawsFrameBannerKeyLineAndFirstPage)
{
    record_screens();
    platform::textattr(0x70);
    headless_push_key(KEY_ESC);
    // The arguments are left column, width, top row and height, all 1-based: 10, 60, 3, 20 give a
    // frame from column 10 to 69 and from row 3 to 22. With ESC queued the viewer waits once.
    EXPECT_EQ(Disp_Menu(" COMMANDS ", "first line\r\nsecond\r\n", 10, 60, 3, 20), NO_ERR);
    ASSERT_EQ(recorded->size(), 1u);
    const auto& s = recorded->front();
    // Frame from column 10, row 3 (0-based 9, 2) to column 69, row 22.
    EXPECT_EQ(s[2].substr(9, 3), "\xC9\xCD\xCD");
    EXPECT_EQ(s[2][68], '\xBB');
    EXPECT_EQ(s[21][9], '\xC8');
    EXPECT_EQ(s[21][68], '\xBC');
    EXPECT_EQ(s[10][9], '\xBA');
    EXPECT_EQ(s[10][68], '\xBA');
    // Centred in the 60 columns: (60 - 10) / 2 = 25, the 25th column of the area starting at
    // column 10, or 0-based 9 + 24 = 33.
    EXPECT_EQ(s[2].substr(33, 10), " COMMANDS "); // column (60 - 10) / 2 of the area
    EXPECT_EQ(s[21].substr(12, 54), " Move Up/Dn/Pup/Pdn  H-Xtra help  S-save help to file ");
    // Text starts one column inside the frame, in the first interior row, and the rest of the row
    // is blank.
    EXPECT_EQ(s[3].substr(11, 12), "first line  ");
    EXPECT_EQ(s[4].substr(11, 8), "second  ");
    // The viewer's text takes the caller's attribute; compare the pop-up colour Help_Menu uses
    // below.
    EXPECT_EQ(platform::PtrScreen[3][11].attr, 0x70);
    EXPECT_EQ(platform::cursor_shape(), platform::_NORMALCURSOR);
}

// A six-row frame leaves four interior rows, so a page is four lines. From L0, Down shows L1, PgDn
// L5, PgDn L9, and one more PgDn a blank page just past L9, since Up from it shows L9 again. PgUp
// and Up at L0 stay at L0.
TEST_F(HelpText, PagingStopsAtBothEnds)
{
    std::string body;
    for (int i = 0; i < 10; ++i)
        body += "L" + std::to_string(i) + "\r\n";
    // Keys, and the first line shown before each (a blank page shows "").
    const std::pair<uint16_t, const char*> steps[] = {
        {KEY_DOWN, "L0"}, {KEY_PGDN, "L1"}, {KEY_PGDN, "L5"}, {KEY_PGDN, "L9"}, {KEY_PGDN, ""},
        {KEY_UP, ""},     {KEY_UP, "L9"},   {KEY_PGUP, "L8"}, {KEY_PGUP, "L4"}, {KEY_PGUP, "L0"},
        {KEY_UP, "L0"},   {KEY_ESC, "L0"},
    };
    // All keys are queued first; one screen per step proves that each key was read at its own
    // wait.
    for (const auto& step : steps)
        headless_push_key(step.first);
    record_screens();
    EXPECT_EQ(Disp_Menu("TEST", body.c_str(), 1, 40, 1, 6), NO_ERR);
    ASSERT_EQ(recorded->size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i) {
        // Row 1 is the first interior row; with the frame at column 1, text begins at 0-based
        // column 2.
        std::string first = (*recorded)[i][1].substr(2, 2);
        if (first == "  ")
            first.clear();
        EXPECT_EQ(first, steps[i].second) << "before key " << i;
    }
    // A short last page: L9, then blank rows.
    EXPECT_EQ((*recorded)[3][1].substr(2, 2), "L9");
    EXPECT_EQ((*recorded)[3][2].substr(2, 2), "  ");
}

TEST_F(HelpText, QuitKeyStaysForTheCallerOtherKeysAreTaken)
{
    struct Case {
        uint16_t key;
        MSGS result;
        int left_waiting;
    };
    const Case cases[] = {
        {KEY_Q, NO_ERR, KEY_Q}, {KEY_ESC, NO_ERR, 0}, {KEY_ENTER, NO_ERR, 0}, {KEY_H, EXT_HELP, 0}};
    for (const Case& c : cases) {
        // A fresh console for every case, so the Q that the first case leaves waiting is not read
        // by the next.
        platform::console_use_headless(25);
        platform::window(5, 5, 30, 20);
        headless_push_key(c.key);
        EXPECT_EQ(Disp_Menu("X", "text\r\n", 1, 40, 1, 10), c.result) << std::hex << c.key;
        // bioskey(1) peeks without taking the key, and gives 0 when none waits: Q must still be
        // there, the others gone.
        EXPECT_EQ(platform::bioskey(1), c.left_waiting) << std::hex << c.key;
        if (c.key != KEY_H) { // H leaves window and cursor to the caller
            platform::text_info ti;
            platform::gettextinfo(&ti);
            EXPECT_EQ(ti.winleft, 5);
            EXPECT_EQ(ti.winbottom, 20);
            EXPECT_EQ(platform::cursor_shape(), platform::_NORMALCURSOR);
        }
    }
}

TEST_F(HelpText, SaveWritesTheTextUnderTheBannersFirstWord)
{
    const char* body = "line one\r\nline two\r\n";
    // The save writes the text under the banner's first word, COMMANDS.HLP, with the bytes
    // unchanged, and the Q that ends the viewer stays for the caller.
    std::FILE* other = std::fopen("other.txt", "w"); // stays open across the save
    ASSERT_NE(other, nullptr);
    headless_push_key(KEY_S);
    headless_push_key(KEY_Q);
    EXPECT_EQ(Disp_Menu(" COMMANDS ", body, 10, 60, 3, 20), NO_ERR);
    EXPECT_EQ(file_text("COMMANDS.HLP"), body);
    EXPECT_EQ(platform::bioskey(0), KEY_Q);
    EXPECT_GT(std::fputs("still open\n", other), 0);
    EXPECT_EQ(std::fclose(other), 0);
    EXPECT_EQ(file_text("other.txt"), "still open\n");

    headless_push_key(KEY_S);
    headless_push_key(KEY_ESC);
    // Only 12 characters of the first word are used: "VERYLONGBANNERNAME" becomes
    // VERYLONGBANN.HLP.
    EXPECT_EQ(Disp_Menu("VERYLONGBANNERNAME and more", body, 1, 80, 1, 25), NO_ERR);
    EXPECT_TRUE(std::filesystem::exists("VERYLONGBANN.HLP"));
}

TEST_F(HelpText, FailedSaveReportsOpenErrorWithTheReasonAndTakesTheKey)
{
    // With a directory of that name in the way, opening the save fails, and the message ends with
    // the system's reason.
    std::filesystem::create_directory("COMMANDS.HLP"); // cannot be created as a file
    platform::window(5, 5, 30, 20);
    headless_push_key(KEY_S);
    // With only S queued, the failed save ends the viewer with EXT_MSG_ERR and the S is taken,
    // leaving no key and the caller's window as it was.
    EXPECT_EQ(Disp_Menu(" COMMANDS ", "text\r\n", 10, 60, 3, 20), EXT_MSG_ERR);
    EXPECT_STREQ(Error_Strg(EXT_MSG_ERR), "Can not open file: Is a directory");
    EXPECT_EQ(platform::kbhit(), 0);
    platform::text_info ti;
    platform::gettextinfo(&ti);
    EXPECT_EQ(ti.winleft, 5);
    EXPECT_EQ(ti.winright, 30);
}

// A save that cannot be written whole (a full disk) fails as one that
// cannot be created, and leaves the old save as it was.
TEST_F(HelpText, SaveOntoAFullDiskKeepsTheOldSave)
{
    {
        // The inner scope closes the stream, so the old save is on disk before the limited save
        // runs.
        std::ofstream("COMMANDS.HLP") << "old save";
    }
    // The helper runs the save under its limit of 8 and brings back the error text; the text to
    // save is 34 bytes.
    const std::string result = full_disk::text_of_limited(8, [] {
        headless_push_key(KEY_S);
        return std::string(
            Error_Strg(Disp_Menu(" COMMANDS ", "a text longer than the room left\r\n", 10, 60, 3, 20)));
    });
    EXPECT_EQ(result, "Can not open file: File too large");
    EXPECT_EQ(file_text("COMMANDS.HLP"), "old save");
    // Only COMMANDS.HLP remains in the folder, so the failed save leaves no other file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
}

TEST_F(HelpText, HelpBoxPutsBackTheScreenAndTheCallersWindow)
{
    // A pattern of letters that differ from cell to cell, so any cell not put back after the box
    // would differ from the copy taken below.
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            platform::PtrScreen[r][c] = TEXTEL{static_cast<uint8_t>('a' + (r * 7 + c) % 26), 0x07};
    std::vector<std::string> before = platform::headless_lines();
    platform::window(2, 2, 40, 12);
    record_screens();
    headless_push_key(KEY_ESC);
    // Same placement as Disp_Menu, so the text lands at 0-based row 3, column 11.
    EXPECT_EQ(Help_Menu(" DASM ", "  F1 : Help Screen\r\n", 10, 60, 3, 20), NO_ERR);
    ASSERT_EQ(recorded->size(), 1u);
    EXPECT_EQ((*recorded)[0][3].substr(11, 18), "  F1 : Help Screen");
    EXPECT_EQ(platform::headless_lines(), before);
    platform::text_info ti;
    platform::gettextinfo(&ti);
    EXPECT_EQ(ti.winleft, 2);
    EXPECT_EQ(ti.winbottom, 12);
}

TEST_F(HelpText, HelpBoxIsDrawnInThePopUpColourWhateverTheCallerUsed)
{
    platform::textattr(0x07);
    bool checked = false;
    platform::headless_on_key_wait([&checked] {
        // frame, banner, text and the blank interior alike
        for (auto [row, col] : {std::pair{2, 9}, {2, 40}, {3, 12}, {10, 40}, {21, 68}})
            EXPECT_EQ(platform::PtrScreen[row][col].attr, 0x7F) << row << "," << col;
        checked = true;
    });
    headless_push_key(KEY_ESC);
    EXPECT_EQ(Help_Menu(" DASM ", "  F1 : Help Screen\r\n", 10, 60, 3, 20), NO_ERR);
    // Proves the callback ran, so its checks were not skipped.
    EXPECT_TRUE(checked);
}

TEST_F(HelpText, ExtendedHelpShowsTheManualAndSavesKav5dHlp)
{
    // Any code other than EXT_HELP comes back unchanged.
    EXPECT_EQ(Ext_Help(TIMEOUT), TIMEOUT);
    EXPECT_EQ(Ext_Help(NO_ERR), NO_ERR);

    // The usage header names KAV5D, which becomes both the banner and the name of the saved file.
    Edit_Help_Msg("KAV5D", "", "\r\n");
    platform::console_use_headless(50);
    screenmode = 0x40;
    // A 50-row screen in the tall mode; the manual's frame then spans 39 rows, 0-based 0 to 38.
    platform::textmode(platform::C4350);
    record_screens();
    headless_push_key(KEY_S);
    headless_push_key(KEY_H);
    // S saves and H ends the viewer, so two waits are recorded, and the saved file holds the whole
    // manual.
    EXPECT_EQ(Ext_Help(EXT_HELP), NO_ERR); // whatever the viewer answered
    EXPECT_EQ(file_text("KAV5D.HLP"), std::string(Hard_Hlp));
    ASSERT_EQ(recorded->size(), 2u);
    const auto& s = (*recorded)[0];
    EXPECT_EQ(s[0][0], '\xC9');
    EXPECT_EQ(s[38][0], '\xC8'); // 39 rows on a tall screen
    EXPECT_EQ(s[38][79], '\xBC');
    EXPECT_EQ(s[0].substr(35, 7), "\xCDKAV5D\xCD");
    EXPECT_EQ(s[1].substr(2, 30), "Use: KAV5D [switches]    KAV5 ");
}

TEST_F(HelpText, ExtendedHelpAsksForATallModeOnAShortTerminal)
{
    // The frame is fitted to the 25 rows the terminal has, its bottom on row 24.
    screenmode = 0x40; // asked for, but the terminal has 25 rows
    InitVideo();
    record_screens();
    headless_push_key(KEY_ESC);
    EXPECT_EQ(Ext_Help(EXT_HELP), NO_ERR);
    ASSERT_EQ(recorded->size(), 1u);
    EXPECT_EQ((*recorded)[0][24][0], '\xC8'); // the whole frame on the screen
    EXPECT_EQ((*recorded)[0][24][79], '\xBC');
}

TEST_F(HelpText, ManualViewerClearsTheCallersWindowAfterwards)
{
    Edit_Help_Msg("KAV5APP.EXE", "", "");
    platform::window(1, 1, 80, 25);
    platform::textattr(0x07);
    record_screens();
    headless_push_key(KEY_PGDN);
    headless_push_key(KEY_ESC);
    // PgDn then ESC give two waits. The first screen shows the program name in the top frame row
    // and the usage header in the first interior row.
    EXPECT_EQ(View_Manual("KAV5APP.EXE"), NO_ERR);
    ASSERT_EQ(recorded->size(), 2u);
    EXPECT_EQ((*recorded)[0][0].substr(33, 11), "KAV5APP.EXE");
    EXPECT_EQ((*recorded)[0][1].substr(2, 26), "Use: KAV5APP.EXE [switches");
    EXPECT_EQ((*recorded)[0][24].substr(0, 4), "\xC8\xCD\xCD ");
    // After the viewer the caller's full-screen window is cleared, so row 1 is blank.
    EXPECT_EQ(platform::headless_line(1), std::string(80, ' '));
    EXPECT_EQ(platform::cursor_shape(), platform::_NORMALCURSOR);
}

TEST(HelpTextDeathTest, WithoutATerminalTheTextIsPrintedAsPlainLinesAndNoKeyIsAwaited)
{
    const std::filesystem::path folder = test_files::make_temp_folder("kav_help_plain_");
    ASSERT_FALSE(folder.empty());
    std::string out = folder / "out";
    // EXPECT_EXIT runs the block in a child process, so redirecting stdout and stdin and switching
    // the console to the detached backend leave the test process alone. Exit code 3 marks a result
    // other than NO_ERR.
    EXPECT_EXIT(
        {
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            int none = open("/dev/null", O_RDONLY); // no key will ever come
            dup2(none, 0);
            platform::detail::set_backend(platform::detail::Backend::detached);
            platform::reset_console();
            platform::reset_keyboard();
            MSGS r = Help_Menu(" COMMANDS ", "first line\r\n  second line\r\n", 10, 60, 3, 20);
            std::fflush(stdout);
            std::exit(r == NO_ERR ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    std::ifstream in(out, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // Without a terminal the text comes out without frame or banner, each CR LF as a plain LF and
    // leading spaces kept.
    EXPECT_EQ(ss.str(), "first line\n  second line\n");
    std::filesystem::remove_all(folder);
}

} // namespace

// Tests of KAV5HELP on the headless console, run in process: the display
// switches, the menu and its topics, the quit question and the closing
// banner, saving texts with S (also where nothing can be written), the form
// of the two help volumes, and the real program run without a terminal.
#include "helpview/kav5help.h"

#include "COMMON/helptext.h"
#include "COMMON/msgs.h"
#include "COMMON/textwin.h"
#include "helptexts/help_texts.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/keys.h"
#include "crlf_lines.h"
#include "file_text.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kav5help;

namespace {

using test_files::read_file;
using test_text::split_crlf;

namespace keyword = platform::keyword;
constexpr uint16_t KEY_ESC = keyword::ESC;

using Screen = std::vector<std::string>;

// Pads with blanks, or cuts, to exactly width characters, so an expected text can be compared with
// a whole console row. The rows are compared at 80 characters, or at the text window's width
// inside a box.
std::string padded(std::string s, size_t width)
{
    s.resize(width, ' ');
    return s;
}

// Each test starts on a 25-row console in its own temporary folder. Every test reads the display
// through `screens`, which start() fills one snapshot per key wait.
class Kav5Help : public ::testing::Test {
protected:
    void SetUp() override
    {
        // start() comes before the folder is made, so the key hook and the reset common state are
        // in place even if the folder assertion stops the test.
        start(25);
        ASSERT_TRUE(folder.make("kav5help_", true));
        dir = folder.path;
    }

    void TearDown() override
    {
        // The key-wait hook belongs to the platform layer and outlives the fixture. Clearing it
        // stops later tests, which may not call start(), from recording into this test's list.
        platform::headless_on_key_wait(nullptr);
        folder.remove();
        // Help texts and text windows are shared state in common. Resetting them here and in
        // start() lets each run build its screens from scratch.
        common::reset_helptext();
        common::reset_textwin();
    }

    // A fresh program run on a terminal of the given height.
    void start(int rows)
    {
        // The headless console's height plays the terminal's height. It is what the display
        // switches are weighed against.
        platform::console_use_headless(rows);
        common::reset_textwin();
        common::reset_helptext();
        // A fresh list for each run. The lambda holds its own copy of the shared pointer, so the
        // list lives as long as the hook does.
        screens = std::make_shared<std::vector<Screen>>();
        auto s = screens;
        // Each snapshot is the whole console at the moment the program waits for a key. So
        // screens[k] is what was shown before the (k+1)-th queued key was read.
        platform::headless_on_key_wait([s] { s->push_back(platform::headless_lines()); });
    }

    // Runs the program with the arguments and the typed keys.
    int run_with(const std::vector<std::string>& args, const std::string& keys)
    {
        // All keys are queued before the run starts. The escape character cannot go in as text, so
        // it is queued as the Esc key code.
        for (char c : keys) {
            if (c == '\x1B')
                platform::headless_push_key(KEY_ESC);
            else
                platform::headless_push_text(std::string(1, c));
        }
        // argv[0] is the program name, as on a real command line. The argument words follow it.
        std::vector<std::string> words = {"kav5help"};
        words.insert(words.end(), args.begin(), args.end());
        // The pointers point into `words`, which must stay alive and unchanged until run()
        // returns. The closing nullptr ends the list as a real argv does.
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        // The value returned is the program's exit code: 0 after a normal quit, 1 after the failed
        // save below.
        return run(static_cast<int>(words.size()), argv.data());
    }

    std::filesystem::path dir;
    test_files::TempFolder folder;
    std::shared_ptr<std::vector<Screen>> screens;
};

// The menu's rows from the top of the screen. Every row below them must be blank.
const char* const MENU_LINES[] = {
    " To get help on a topic hit a key",
    "",
    " 1    Application help volume 1 (not in debugger)",
    " 2    Application help volume 2 (not in debugger)",
    " D    Disassembler window",
    " E    Edit command window",
    " H    Hardware window",
    " C    CPU register window",
    " M    Memory window",
    " A    About window",
    "",
    " Q    Quit",
};

// Checks every row of the snapshot, not just the menu rows, so any stray text below the menu also
// fails. `when` names the moment in the failure message.
void expect_menu(const Screen& s, const std::string& when)
{
    for (size_t row = 0; row < s.size(); ++row) {
        std::string want = row < std::size(MENU_LINES) ? MENU_LINES[row] : "";
        EXPECT_EQ(s[row], padded(want, 80)) << when << ", row " << row;
    }
}

// Each case gives the terminal height, the switches, and the height the volume viewer must fill. A
// later switch overrides an earlier one: "HV L" gives 25 rows and "L HV" gives 39. On a 43- or
// 50-row terminal, full height means 39 rows.
TEST_F(Kav5Help, SwitchesChooseTheVolumeViewersHeight)
{
    struct Case {
        int terminal_rows;
        std::vector<std::string> args;
        int viewer_rows;
    };
    const Case cases[] = {
        {25, {}, 25},           {50, {}, 39},          {43, {}, 39},           {50, {"H"}, 39},
        {50, {"L", "HV"}, 39},  {50, {"L", "hv"}, 39}, {50, {"L"}, 25},        {50, {"LV"}, 25},
        {50, {"lv"}, 25},       {50, {"HV", "L"}, 25}, {50, {"HELP"}, 39},     {25, {"HELP"}, 25},
        {50, {"L", "HELP"}, 25}, {25, {"HV"}, 25}, // a terminal too short for 43 rows keeps 80x25
    };
    for (const Case& c : cases) {
        start(c.terminal_rows);
        std::string label = std::to_string(c.terminal_rows) + " rows,";
        for (const std::string& a : c.args)
            label += " " + a;
        // 1 opens volume 1 and Esc goes back to the menu. x is not a menu key, so it raises the
        // quit question, and y answers it; every run therefore ends with 0.
        EXPECT_EQ(run_with(c.args, "1\x1Bxy"), 0) << label;
        ASSERT_GE(screens->size(), 2u) << label;
        // Snapshot 1 is taken when the viewer waits for its first key, with the volume on screen.
        const Screen& s = (*screens)[1];
        ASSERT_GE(static_cast<int>(s.size()), c.viewer_rows) << label;
        EXPECT_EQ(s[0][0], '\xC9') << label;
        EXPECT_EQ(s[c.viewer_rows - 1][0], '\xC8') << label;
        EXPECT_EQ(s[c.viewer_rows - 1][79], '\xBC') << label;
        // This check is made only when the console is taller than the viewer. The row just under
        // the bottom corners must not carry the side edge byte, so the box really ends there.
        if (static_cast<int>(s.size()) > c.viewer_rows) {
            EXPECT_NE(s[c.viewer_rows][0], '\xBA') << label;
        }
    }
}

TEST_F(Kav5Help, MenuComesFirst)
{
    EXPECT_EQ(run_with({}, "xy"), 0);
    ASSERT_GE(screens->size(), 1u);
    expect_menu((*screens)[0], "at start");
    EXPECT_EQ(platform::PtrScreen[0][1].attr, 7);
}

TEST_F(Kav5Help, EachTopicOpensItsTextInItsBox)
{
    // The manual's text is built for this program with its two switch lines. A copy is kept, and
    // the state is then reset so that the program builds its own manual during the run.
    common::Edit_Help_Msg("KAV5HELP", "", "  LV                25x80 display\r\n"
                                          "  HV                43x80 or 50x80 display\r\n");
    std::string manual(common::Hard_Hlp);
    common::reset_helptext();
    struct Case {
        char key;
        const char* banner;
        std::string text;
        // The box's 1-based left column and top row, plus its width and height. For example, 10,
        // 60, 3, 20 is the box whose top-left corner sits at row 2, column 9, counted from 0.
        int X, W, Y, H;
    };
    const Case cases[] = {
        {'1', "ADD_ONS", Help_Vol1_Text(), 1, 80, 1, 25},
        {'2', "ADD_ONS", Help_Vol2_Text(), 1, 80, 1, 25},
        {'e', " COMMANDS ", helptexts::Commands_Text, 10, 60, 3, 20},
        {'a', " ABOUT ", helptexts::About_Text, 10, 60, 3, 20},
        {'d', " DASM ", helptexts::Dasm_Text, 10, 60, 3, 20},
        {'m', " MEM ", helptexts::Mem_Text, 10, 60, 3, 20},
        {'c', " CPU ", helptexts::Cpu_Text, 10, 60, 3, 20},
        {'h', "KAV5D", manual, 1, 80, 1, 25},
    };
    for (const Case& c : cases) {
        start(25);
        std::string label(1, c.key);
        EXPECT_EQ(run_with({}, std::string(1, c.key) + "\x1Bxy"), 0) << label;
        // Three snapshots: the menu before the key, the topic before Esc, and the menu before x.
        ASSERT_GE(screens->size(), 3u) << label;
        const Screen& s = (*screens)[1];
        // Frame corners, banner centred on the top edge.
        EXPECT_EQ(s[c.Y - 1][c.X - 1], '\xC9') << label;
        EXPECT_EQ(s[c.Y - 1][c.X + c.W - 2], '\xBB') << label;
        EXPECT_EQ(s[c.Y + c.H - 2][c.X - 1], '\xC8') << label;
        EXPECT_EQ(s[c.Y + c.H - 2][c.X + c.W - 2], '\xBC') << label;
        size_t len = std::strlen(c.banner);
        // The banner starts at X + (W - len) / 2 - 2, counted from 0. For " COMMANDS " (10
        // characters) in the 60-wide box at X = 10, that is 10 + 25 - 2 = 33. For "ADD_ONS" (7
        // characters) at full width, it is 1 + 36 - 2 = 35.
        EXPECT_EQ(s[c.Y - 1].substr(c.X + (c.W - len) / 2 - 2, len), c.banner) << label;
        // The first page: H - 2 lines in the W - 3 columns of the text window.
        std::vector<std::string> lines = split_crlf(c.text);
        for (int row = 0; row < c.H - 2; ++row) {
            std::string want = row < static_cast<int>(lines.size()) ? lines[row] : "";
            // Text starts one column inside the left edge, 0-based column X + 1. The full-width
            // box shows columns 2 to 77 (76 columns); the 60-wide box shows 57 columns from column
            // 11.
            EXPECT_EQ(s[c.Y + row].substr(c.X + 1, c.W - 3), padded(want, c.W - 3)) << label << " row " << row;
        }
        // Esc in the topic brings the menu back.
        expect_menu((*screens)[2], label + " after Esc");
    }
}

TEST_F(Kav5Help, ManualFromTheMenuNamesThisProgramAndItsSwitches)
{
    EXPECT_EQ(run_with({}, "h\x1Bxy"), 0);
    ASSERT_GE(screens->size(), 2u);
    const Screen& s = (*screens)[1];
    // The manual starts on the box's second row, with the usage line and the two switch lines
    // given to Edit_Help_Msg.
    EXPECT_EQ(s[1].substr(2, 76), padded("Use: KAV5HELP [switches]    KAV5 Ver:1.22", 76));
    EXPECT_EQ(s[2].substr(2, 76), padded("", 76));
    EXPECT_EQ(s[3].substr(2, 76), padded("  LV                25x80 display", 76));
    EXPECT_EQ(s[4].substr(2, 76), padded("  HV                43x80 or 50x80 display", 76));
    std::vector<std::string> common_switches = split_crlf(common::St_Sw);
    // The common switches fill rows 5 to 23, the rest of the first 25-row page. Any that are left
    // over go on later pages and are not checked here.
    for (size_t i = 0; i + 5 < 24 && i < common_switches.size(); ++i)
        EXPECT_EQ(s[5 + i].substr(2, 76), padded(common_switches[i], 76)) << i;
}

TEST_F(Kav5Help, KeysInsideATopic)
{
    // H in a topic: back to the menu. Q: the Q stays and asks to quit; N
    // redraws the menu. Then an unlisted key, N, and the Q key, Y.
    EXPECT_EQ(run_with({}, "1hdqnxnqy"), 0);
    // Nine keys give nine snapshots, one per key read. In order: menu, volume, menu, DASM box,
    // question, menu, question, menu, question.
    ASSERT_EQ(screens->size(), 9u);
    expect_menu((*screens)[0], "start");
    EXPECT_EQ((*screens)[1][0].substr(0, 2), "\xC9\xCD");                     // volume 1
    expect_menu((*screens)[2], "after H in the volume");
    // Row 2, column 9 is the top-left corner of the box at X = 10, Y = 3.
    EXPECT_EQ((*screens)[3][2].substr(9, 1), "\xC9");                        // the DASM box
    EXPECT_EQ((*screens)[4][0], padded("Quit [Y/N]", 80));                  // Q left for the menu
    expect_menu((*screens)[5], "after N");
    EXPECT_EQ((*screens)[6][0], padded("Quit [Y/N]", 80));                  // x
    expect_menu((*screens)[7], "after the second N");
    EXPECT_EQ((*screens)[8][0], padded("Quit [Y/N]", 80));                  // Q from the menu
}

TEST_F(Kav5Help, YesShowsTheClosingBannerAndEndsWell)
{
    // Q is no topic: the question comes, and Y answers it.
    EXPECT_EQ(run_with({}, "qy"), 0);
    // After run() returns, the console shows the program's last screen: the closing banner.
    Screen s = platform::headless_lines();
    EXPECT_EQ(s[0].substr(0, 3), "\xC9\xCD\xCD");
    EXPECT_NE(s[1].find("KAV5"), std::string::npos);
    EXPECT_NE(s[2].find("KAV5 project"), std::string::npos);
    EXPECT_EQ(s[3].substr(0, 3), "\xC8\xCD\xCD");
    // A closed frame: the right edge lines up on every row.
    size_t right = s[0].find('\xBB');
    ASSERT_NE(right, std::string::npos);
    EXPECT_EQ(s[1][right], '\xBA');
    EXPECT_EQ(s[2][right], '\xBA');
    EXPECT_EQ(s[3][right], '\xBC');
    for (size_t row = 4; row < s.size(); ++row)
        EXPECT_EQ(s[row], padded("", 80)) << row;
    EXPECT_EQ(platform::cursor_shape(), platform::_NORMALCURSOR);
    EXPECT_EQ(platform::PtrScreen[1][1].attr, 7);
}

TEST_F(Kav5Help, SaveWritesEachTextByteForByte)
{
    common::Edit_Help_Msg("KAV5HELP", "", "  LV                25x80 display\r\n"
                                          "  HV                43x80 or 50x80 display\r\n");
    std::string manual(common::Hard_Hlp);
    struct Case {
        char key;
        const char* file;
        std::string text;
    };
    const Case cases[] = {
        {'1', "ADD_ONS.HLP", Help_Vol1_Text()},        {'2', "ADD_ONS.HLP", Help_Vol2_Text()},
        {'e', "COMMANDS.HLP", helptexts::Commands_Text}, {'a', "ABOUT.HLP", helptexts::About_Text},
        {'d', "DASM.HLP", helptexts::Dasm_Text},         {'m', "MEM.HLP", helptexts::Mem_Text},
        {'c', "CPU.HLP", helptexts::Cpu_Text},           {'h', "KAV5D.HLP", manual},
    };
    for (const Case& c : cases) {
        start(25);
        EXPECT_EQ(run_with({}, std::string(1, c.key) + "s\x1Bxy"), 0) << c.file;
        ASSERT_TRUE(std::filesystem::exists(c.file)) << c.file;
        EXPECT_EQ(read_file(c.file), c.text) << c.file;
        // The viewer went on after the save: the Esc left it, not the S.
        EXPECT_EQ(screens->size(), 5u) << c.file;
    }
}

TEST_F(Kav5Help, SaveWhereNothingCanBeWrittenEndsAsAFailure)
{
    // The current folder is gone: no file can be created in it, not even
    // by a program that runs as root. (The manual's own failed save only
    // brings the menu back: its caller answers NO_ERR whatever happened.)
    std::filesystem::path gone = dir / "gone";
    // Moving into the folder and then removing it leaves the process with a current folder that no
    // longer exists. Every open of a relative name then fails with "No such file or directory".
    std::filesystem::create_directory(gone);
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
    // h is left out: its failed save returns to the menu instead of ending the program.
    const char topics[] = {'1', '2', 'e', 'd'};
    for (char topic : topics) {
        start(25);
        // No Esc or quit keys are queued: the failed save must end the run by itself with exit
        // code 1.
        EXPECT_EQ(run_with({}, std::string(1, topic) + "s"), 1) << topic;
        Screen s = platform::headless_lines();
        EXPECT_EQ(s[0], padded("KAV5HELP ERROR", 80)) << topic;
        EXPECT_EQ(s[1], padded("", 80)) << topic;
        EXPECT_EQ(s[2], padded("Can not open file: No such file or directory", 80)) << topic;
        // Both queued keys were read. The program stopped at the save rather than before it.
        EXPECT_EQ(platform::headless_keys_queued(), 0) << topic;
    }
    // Goes back to a folder that exists, since later tests create files by relative name.
    std::filesystem::current_path(dir);
}

// --- the two help volumes --------------------------------------------------

const char* const VOLUME1_TITLES[] = {
    "ANALOG SIGNALS",
    "INTERRUPT START-UP AND COMMUNICATIONS",
    "HOW THE DEBUGGER WORKS",
    "TYPICAL ERRORS",
    "EFFICIENT USE OF THE INTERNAL RAM",
    "WRITING FAST CODE",
    "ADD-ON DAUGHTER CARDS",
    "DECODED ADDRESS SIGNALS",
    "EXTERNAL BOOT EPROMS",
    "THE EEPROM LOADER UTILITY",
    "EXTERNAL RAM",
    "EXTERNAL I/O DEVICES",
    "A SERIAL TO PARALLEL CIRCUIT",
    "ANALOG CIRCUITS",
    "MULTITASKING APPLICATIONS",
    "THE BLINKING LED (PWM DRIVER)",
    "MORE IN VOLUME 2",
};

// Titles in volume order. They are used both for the contents lists and for the numbered chapter
// headings.
const char* const VOLUME2_TITLES[] = {
    "HYSTERESIS OF THE STROBE INPUT",
    "EXTENDED OPCODES OF THE PG6 SILICON",
    "DETERMINING THE SILICON VERSION",
    "CONVERTING CODE FROM EARLIER FLOAT TOOLS",
    "WHY A K51 AND NOT A K52",
    "WHY A PARALLEL INTERFACE",
    "PROJECT IDEAS",
    "TRICKS WITH THE KIT",
    "A FAST TRANSFORM PROGRAM (SFFT.ASM)",
    "BENCHMARKING",
    "FAST SQUARE ROOTS",
    "PORTING TO THE K52 TARGET",
    "SVGA GRAPHICS",
};

std::string trimmed(const std::string& s)
{
    // Strips only leading blanks. A line of blanks, or an empty line, gives "".
    size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a);
}

// Index of the first line at or after from that equals text, or lines.size().
size_t find_line(const std::vector<std::string>& lines, size_t from, const std::string& text)
{
    // Lines must match exactly, with no trimming, so a heading counts only when it starts at
    // column 0. Callers assert that the result is below lines.size() to show the line was found.
    while (from < lines.size() && lines[from] != text)
        ++from;
    return from;
}

struct VolumeCase {
    int number;
    // Returns the whole volume text. Two volumes fit this signature, so both can share one set of
    // tests.
    const char* (*text)();
};

class HelpVolume : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(HelpVolume, HasCrLfLinesWithinTheViewer)
{
    std::string text = GetParam().text();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // Line ends must be CR LF pairs, with no lone CR or LF. That is what split_crlf and
            // the viewer expect.
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "CR alone at " << i;
        }
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "LF alone at " << i;
        }
        ASSERT_NE(text[i], '\t') << "tab at " << i;
        ASSERT_TRUE(text[i] == '\r' || text[i] == '\n' || (text[i] >= ' ' && text[i] < 0x7F))
            << "control or non-ASCII byte at " << i;
    }
    // The full-width viewer's text window has 76 columns; the 76th wraps.
    for (const std::string& line : split_crlf(text))
        EXPECT_LE(line.size(), 75u) << line;
}

TEST_P(HelpVolume, FollowsTheOutline)
{
    const int n = GetParam().number;
    std::vector<std::string> lines = split_crlf(GetParam().text());
    // The centred title block between dashed lines.
    ASSERT_GE(lines.size(), 5u);
    const std::string title[] = {"A BEGINNERS GUIDE", "TIPS, TRICKS, AND TRAPS", "VOLUME " + std::to_string(n)};
    EXPECT_EQ(trimmed(lines[0]).find_first_not_of('-'), std::string::npos);
    EXPECT_EQ(lines[0], lines[4]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(trimmed(lines[1 + i]), title[i]);
        // The number of leading blanks; trimmed() has already shown that nothing else comes before
        // the title.
        size_t left = lines[1 + i].size() - title[i].size();
        // Centring in 76 columns allows 2 * left to be 76 - len or up to two less. "A BEGINNERS
        // GUIDE" (17 characters) gives 59, so left must be 29. "VOLUME 1" gives 68, so left may be
        // 33 or 34.
        EXPECT_LE(left * 2, 76 - title[i].size()) << "centred: " << lines[1 + i];
        EXPECT_GE(left * 2 + 2, 76 - title[i].size()) << "centred: " << lines[1 + i];
    }
    // The contents of both volumes, the own one marked.
    size_t at = find_line(lines, 5, "CONTENTS");
    ASSERT_LT(at, lines.size());
    for (int v = 1; v <= 2; ++v) {
        std::string head = "VOLUME " + std::to_string(v) + (v == n ? " (THIS)" : "");
        at = find_line(lines, at, head);
        ASSERT_LT(at, lines.size()) << head;
        size_t count = v == 1 ? std::size(VOLUME1_TITLES) : std::size(VOLUME2_TITLES);
        for (size_t i = 0; i < count; ++i) {
            std::string entry = std::to_string(i + 1) + ". " + (v == 1 ? VOLUME1_TITLES[i] : VOLUME2_TITLES[i]);
            // Contents entries may be indented, so they are compared after trimming. They must
            // follow their heading directly and be numbered from 1.
            EXPECT_EQ(trimmed(lines[at + 1 + i]), entry) << head;
        }
    }
    // The chapters in order, each under an underlined title.
    const char* const* titles = n == 1 ? VOLUME1_TITLES : VOLUME2_TITLES;
    size_t count = n == 1 ? std::size(VOLUME1_TITLES) : std::size(VOLUME2_TITLES);
    for (size_t i = 0; i < count; ++i) {
        std::string heading = std::to_string(i + 1) + ". " + titles[i];
        // The search starts after the VOLUME 2 heading, past both contents lists. Each heading is
        // looked for after the last one found, so the chapters must come in contents order.
        size_t next = find_line(lines, at + 1, heading);
        ASSERT_LT(next + 1, lines.size()) << heading;
        // The underline has exactly as many dashes as the heading has characters.
        EXPECT_EQ(lines[next + 1], std::string(heading.size(), '-')) << heading;
        // Each chapter says something.
        EXPECT_NE(trimmed(lines[next + 2]), "") << heading;
        at = next;
    }
    // The signature line ends the volume.
    size_t last = lines.size() - 1;
    // Trailing blank lines are skipped, so the signature only has to be the last line with text.
    while (last > 0 && trimmed(lines[last]).empty())
        --last;
    EXPECT_EQ(trimmed(lines[last]), "The KAV5 project, for the users of the KAV5 kit");
}

INSTANTIATE_TEST_SUITE_P(Volumes, HelpVolume,
                         ::testing::Values(VolumeCase{1, Help_Vol1_Text}, VolumeCase{2, Help_Vol2_Text}),
                         [](const auto& info) { return "Volume" + std::to_string(info.param.number); });

// --- the program itself ----------------------------------------------------

TEST(Kav5HelpProgram, RunsWithoutLinkVariablesQuietlyAndLeavesNoBoardState)
{
    const test_files::TempFolder folder("kav5help_run_");
    ASSERT_FALSE(folder.path.empty());
    const std::filesystem::path dir = folder.path;
    std::filesystem::create_directory(dir / "xdg");
    {
        std::ofstream keys(dir / "keys");
        keys << "1exy"; // a volume, the command reference, then quit
    }
    // The link and console variables are removed from the child's environment. The board state
    // file and the runtime folder are pointed into the temporary folder, so any traces the program
    // leaves can be seen there. Keys come from the file and output goes to files.
    std::string cmd = "cd '" + dir.string() + "' && env -u KAV5_LINK -u KAV5_CONSOLE -u KAV5_KEYS -u KAV5_SCREEN" +
                      " KAV5_VBOARD_STATE='" + (dir / "board.state").string() + "' XDG_RUNTIME_DIR='" +
                      (dir / "xdg").string() + "' " + KAV_BINARY_DIR + "/helpview/kav5help < keys > out 2> err";
    int status = std::system(cmd.c_str());
    // True only when the shell exited on its own rather than being killed by a signal. Only then
    // is WEXITSTATUS meaningful.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(dir / "err"), "");
    // The help viewer must not write board state or create anything in the runtime folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "board.state"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "xdg"));
    std::string out = read_file(dir / "out");
    // The output shows each stage in turn: the menu, volume 1, the command reference, the quit
    // question and the closing banner.
    EXPECT_NE(out.find("To get help on a topic hit a key"), std::string::npos);
    EXPECT_NE(out.find("A BEGINNERS GUIDE"), std::string::npos);
    EXPECT_NE(out.find("KEYBOARD COMMANDS"), std::string::npos);
    EXPECT_NE(out.find("Quit [Y/N]"), std::string::npos);
    EXPECT_NE(out.find("KAV5 project"), std::string::npos);
}

} // namespace

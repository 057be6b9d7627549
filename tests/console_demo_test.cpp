// The demo program: its screens under a key script, compared with the
// expected ones; and the terminal backend in a real terminal, under tmux
// (keys typed with send-keys, the screen read with capture-pane).
#include "script_run.h"
#include "tmux_pane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class TerminalDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tmux_pane::Pane::available())
            GTEST_SKIP() << "tmux is not installed";
    }

    // Starts the demo; the shell survives a Ctrl+C that ends the demo.
    void start_demo() { pane.start("trap true INT; " KAV_BINARY_DIR "/tests/console_demo"); }

    std::string wait_for(const std::string& text) { return pane.wait_for(text); }
    void keys(const std::string& k) { pane.keys(k); }

    tmux_pane::Pane pane{"kav_demo"};
};

TEST(ScriptedDemo, ShowsAWindowAndTheManualAndQuitsWithQ)
{
    const std::filesystem::path demo = KAV_BINARY_DIR "/tests/console_demo";
    const std::filesystem::path expected = KAV_SOURCE_DIR "/tests/fixtures/script/console_demo.screen";
    const std::string keys = "F1\nCtrl+Left\nAlt+O\nEnter\nPgDn\nq\n";
    script_run::TempDir dir;
    const script_run::Result r = script_run::run(demo, {}, keys, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "console_demo: done (NO_ERR)\n");
    script_run::expect_screen_file(r, expected);
    ASSERT_EQ(r.frames.size(), 7u);
    EXPECT_TRUE(r.frames[0].shows("\u2554")); // the active window's double frame
    EXPECT_TRUE(r.frames[0].shows("Type keys; Enter shows the manual,"));
    EXPECT_TRUE(r.frames[2].shows("Key 0x7300 shift 4"));
    EXPECT_TRUE(r.frames[3].shows("Key 0x1800 shift 10"));
    EXPECT_TRUE(r.frames[4].shows("Use: CONSOLE_DEMO [switches]...     KAV5 Ver:1.22"));
    EXPECT_FALSE(r.frames[4].shows("Demo window"));
    EXPECT_TRUE(r.frames[5].shows("NOTES: A CHECKLIST FOR WHEN THINGS DON'T WORK"));

    // The same script again writes the same file.
    const script_run::Result again = script_run::run(demo, {}, keys, dir.path);
    EXPECT_EQ(again.screen, r.screen);
}

TEST_F(TerminalDemo, DrawsTheWindowAndRestoresTheTerminalAtExit)
{
    start_demo();
    std::string s = wait_for("Demo window");
    EXPECT_NE(s.find("\u2554"), std::string::npos) << s; // the active window's double frame
    EXPECT_NE(s.find("\u2591"), std::string::npos) << s; // the shaded background

    keys("Enter");
    wait_for("S-save help to file");
    keys("q");
    s = wait_for("EXIT=0");
    EXPECT_NE(s.find("console_demo: done (NO_ERR)"), std::string::npos) << s;
}

TEST_F(TerminalDemo, TerminalKeysBecomeBiosKeys)
{
    const std::pair<const char*, const char*> cases[] = {
        {"F1", "Key 0x3B00 shift 0"},      {"S-F1", "Key 0x5400 shift 2"},   {"C-F2", "Key 0x5F00 shift 4"},
        {"M-F3", "Key 0x6A00 shift 8"},    {"F12", "Key 0x8600 shift 0"},    {"M-d", "Key 0x2000 shift 8"},
        {"M-1", "Key 0x3B00 shift 0"},     {"Up", "Key 0x4800 shift 0"},     {"C-Left", "Key 0x7300 shift 4"},
        {"PPage", "Key 0x4900 shift 0"},   {"DC", "Key 0x5300 shift 0"},     {"Home", "Key 0x4700 shift 0"},
        {"a", "Key 0x1E61 shift 0"},       {"A", "Key 0x1E41 shift 2"},      {"Escape", "Key 0x011B shift 0"},
        {"BSpace", "Key 0x0E08 shift 0"},  {"Tab", "Key 0x0F09 shift 0"},    {"C-e", "Key 0x1205 shift 4"},
        // the keypad, which the terminal may send in its application mode
        {"KP5", "Key 0x4C35 shift 0"},     {"KP0", "Key 0x5230 shift 0"},    {"KP+", "Key 0x4E2B shift 0"},
        {"KP-", "Key 0x4A2D shift 0"},     {"KP*", "Key 0x372A shift 0"},    {"KP/", "Key 0x352F shift 0"},
        {"KP.", "Key 0x532E shift 0"},     {"M-O", "Key 0x1800 shift 10"},   {"x", "Key 0x2D78 shift 0"},
        // Alt and a digit stand for the function keys the terminal keeps
        {"M-0", "Key 0x4400 shift 0"},     {"M-5", "Key 0x3F00 shift 0"},    {"M-!", "Key 0x5400 shift 2"},
        {"'M-)'", "Key 0x5D00 shift 2"},     {"M-@", "Key 0x5500 shift 2"},
    };
    start_demo();
    wait_for("Demo window");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        keys(c.first);
        wait_for(c.second);
    }
    keys("KPEnter"); // the keypad's Enter is Enter
    wait_for("S-save help to file");
    keys("q");
    wait_for("EXIT=0");
}

TEST_F(TerminalDemo, ColoursAreTheVgaOnesWhateverTheTerminalsPalette)
{
    // With 256 colours the 16 of the attribute byte are drawn as the VGA
    // showed them, not as the terminal's theme has its first 16: light grey
    // and white must stay apart (white on grey is the help boxes' colour).
    start_demo();
    wait_for("Demo window");
    std::string s = pane.screen(true);
    EXPECT_NE(s.find("38;5;231"), std::string::npos) << s; // the frame's white
    EXPECT_NE(s.find("48;5;19"), std::string::npos) << s;  // on blue
    EXPECT_NE(s.find("38;5;227"), std::string::npos) << s; // the yellow "D" of the title
    EXPECT_NE(s.find("38;5;248"), std::string::npos) << s; // light grey
    keys("Enter");
    wait_for("S-save help to file");
    keys("q");
    wait_for("EXIT=0");
}

// The key probe on the terminal, each key a row "XXXX 0 0" of its screen.
class TerminalKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tmux_pane::Pane::available())
            GTEST_SKIP() << "tmux is not installed";
    }

    void start_probe(const std::string& term)
    {
        pane.start("TERM=" + term + " " KAV_BINARY_DIR "/tests/key_probe wait");
        pane.wait_for("Keys, waited for:");
    }

    // The keys the screen shows, oldest first.
    std::vector<std::string> keys_shown() const
    {
        std::vector<std::string> words;
        std::istringstream rows(pane.screen());
        for (std::string row; std::getline(rows, row);)
            if (row.size() >= 8 && row.compare(4, 4, " 0 0") == 0)
                words.push_back(row.substr(0, 4));
        return words;
    }

    // Sends the bytes, and after them a marker key that alternates between
    // x and y; the keys that came before the marker, once it has come.
    std::vector<std::string> keys_of(const std::string& hex_bytes, bool pause = false)
    {
        const char* marker = markers_sent % 2 ? "y" : "x";
        const std::string marker_word = markers_sent % 2 ? "1579" : "2D78";
        const std::string before_word = markers_sent % 2 ? "2D78" : "1579";
        ++markers_sent;
        if (!hex_bytes.empty())
            pane.keys("-H " + hex_bytes);
        if (pause) // longer than a control sequence takes to arrive
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pane.keys(marker);
        std::vector<std::string> words;
        for (int i = 0; i < 200; ++i) {
            words = keys_shown();
            if (!words.empty() && words.back() == marker_word)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (words.empty() || words.back() != marker_word) {
            ADD_FAILURE() << "the marker never came; the screen shows:\n" << pane.screen();
            return {};
        }
        words.pop_back();
        std::size_t from = words.size();
        while (from > 0 && words[from - 1] != before_word)
            --from;
        return std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(from), words.end());
    }

    tmux_pane::Pane pane{"kav_keys"};
    int markers_sent = 0;
};

// A control sequence that names no key of the terminal's type is read to
// its end and dropped: none of its bytes is typed (a key with every
// modifier, keys the type lacks, the markers of a paste, whose text is
// typed). Escape with "[" or "O" and nothing after them is Alt with that
// key; sequences the type names are their keys.
TEST_F(TerminalKeys, SequencesThatNameNoKeyAreDroppedWhole)
{
    using Words = std::vector<std::string>;
    struct Case {
        const char* what;
        const char* bytes;
        bool pause; // the bytes alone, a while before the next key
        Words keys;
    };
    const std::pair<const char*, std::vector<Case>> terminals[] = {
        {"xterm-256color",
         {
             {"ESC [ 29 ~", "1b 5b 32 39 7e", false, {}},
             {"ESC [ 34 ~", "1b 5b 33 34 7e", false, {}},
             {"Up with every modifier", "1b 5b 31 3b 38 41", false, {}},
             {"a paste", "1b 5b 32 30 30 7e 68 69 1b 5b 32 30 31 7e", false, {"2368", "1769"}},
             {"SS3 and a byte that is no key", "1b 4f 7a", false, {}},
             {"F5", "1b 5b 31 35 7e", false, {"3F00"}},
             {"Alt+[", "1b 5b", true, {"1A00"}},
             {"Alt+O", "1b 4f", true, {"1800"}},
         }},
        {"vt100",
         {
             {"xterm's F5", "1b 5b 31 35 7e", false, {}},
             {"xterm's F8", "1b 5b 31 39 7e", false, {}},
             {"F1", "1b 4f 50", false, {"3B00"}},
         }},
    };
    for (const auto& [term, cases] : terminals) {
        SCOPED_TRACE(term);
        start_probe(term);
        markers_sent = 0;
        keys_of("");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(keys_of(c.bytes, c.pause), c.keys) << pane.screen();
        }
    }
}

// Keys typed while the terminal is too small wait, and arrive as they were
// typed once it is large enough again: an Esc typed a while before the
// next key is Esc, not Alt with that key.
TEST_F(TerminalKeys, KeysTypedWhileTheTerminalIsTooSmallArriveAsTyped)
{
    start_probe("xterm-256color");
    pane.resize(80, 20);
    pane.wait_for("This program needs a terminal");
    pane.keys("a");
    pane.keys("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pane.keys("-l MEM");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(keys_shown(), std::vector<std::string>{}) << pane.screen(); // none typed blind
    pane.resize(80, 25);
    const std::string s = pane.wait_for("EXIT=0"); // Esc ends the probe
    EXPECT_NE(s.find("1E61 0 0\n011B 0 0"), std::string::npos) << s;
    EXPECT_EQ(s.find("3200"), std::string::npos) << s; // no Alt+M
}

TEST(DetachedConsole, ProgramWithoutATerminalTakesItsPlainPath)
{
    std::string demo = KAV_BINARY_DIR "/tests/console_demo";
    std::string out = tmux_pane::shell(demo + " </dev/null; echo EXIT=$?");
    EXPECT_EQ(out, "console_demo: needs a terminal\nEXIT=1\n");
}

TEST_F(TerminalDemo, SignalRestoresTheTerminal)
{
    start_demo();
    wait_for("Demo window");
    keys("C-c");
    std::string s = wait_for("EXIT=130");
    EXPECT_EQ(s.find("Demo window"), std::string::npos) << s; // back on the normal screen
}

} // namespace

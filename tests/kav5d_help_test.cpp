// Tests of KAV5D's five help texts and their boxes: the texts' form (CR LF
// lines that the box never wraps), the three key lists word for word, the
// command reference's sections and vocabulary, and the boxes on screen.
#include "helptexts/help_texts.h"

#include "COMMON/helptext.h"
#include "COMMON/textwin.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/keys.h"
#include "crlf_lines.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace helptexts;

namespace {

using test_text::split_crlf;

namespace keys = platform::scan;
namespace keyword = platform::keyword;
// PgDn's scan code goes in the high byte of the key word; ESC is used as the keyword value as it
// stands.
constexpr uint16_t KEY_ESC = keyword::ESC, KEY_PGDN = keys::PGDN << 8;

// Puts CR LF between lines but never after the last one, so {"", "a", ""} gives "\r\na\r\n": a
// text that opens and closes with CR LF is written with empty first and last entries.
std::string join_crlf(const std::vector<std::string>& lines)
{
    std::string s;
    for (size_t i = 0; i < lines.size(); ++i)
        s += (i ? "\r\n" : "") + lines[i];
    return s;
}

struct NamedText {
    const char* name;
    const char* text;
};

// The five texts, each with a name that tags failure messages so a broken text can be told apart
// in the loops below.
const NamedText ALL_TEXTS[] = {
    {"commands", Commands_Text}, {"about", About_Text}, {"dasm", Dasm_Text},
    {"mem", Mem_Text},           {"cpu", Cpu_Text},
};

// Checks that every CR is followed by LF and every LF is preceded by CR, that there are no tabs,
// and that only printable ASCII appears.
TEST(Kav5dHelp, EveryTextHasCrLfLinesWithinTheBox)
{
    for (const NamedText& t : ALL_TEXTS) {
        std::string s(t.text);
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\r') {
                // The i + 1 bound keeps a CR at the very end from reading past the string.
                EXPECT_TRUE(i + 1 < s.size() && s[i + 1] == '\n') << t.name << " CR alone at " << i;
            }
            if (s[i] == '\n') {
                EXPECT_TRUE(i > 0 && s[i - 1] == '\r') << t.name << " LF alone at " << i;
            }
            EXPECT_NE(s[i], '\t') << t.name << " tab at " << i;
            // char may be signed, so a byte of 0x80 or above can compare below ' ' and fail here
            // just as a control byte does.
            EXPECT_TRUE(s[i] == '\r' || s[i] == '\n' || (s[i] >= ' ' && s[i] < 0x7F))
                << t.name << " control or non-ASCII byte at " << i;
        }
        // The box's text window has 57 columns; a 57th character would wrap.
        for (const std::string& line : split_crlf(s))
            EXPECT_LE(line.size(), 56u) << t.name << ": " << line;
    }
}

// The texts are compared whole, so any change to wording, spelling, spacing or the count of blank
// lines fails; Mem_Text is the only one without an empty first and last line.
TEST(Kav5dHelp, KeyTextsReadWordForWord)
{
    EXPECT_EQ(std::string(Dasm_Text),
              join_crlf({"", "  F1 : Help Screen", "  F2 : Set breakpoint at cursor",
                         "  F3 : Clear breakpoint at cursor", "  F4 : Run to cursor", "  F5 : Run",
                         "  F6 : Display breakpoints", "  F7 : Clear all breakpoints", "  F8 : Singlestep",
                         "  F9 : Grow window", "  F10: Step over", "  SF9: Shrink Window",
                         "  ESC or Return: Escape", ""}));
    EXPECT_EQ(std::string(Mem_Text),
              join_crlf({" F1       Help screen", " F2       Edit Start Address", " F3       Edit Data",
                         " F9       Toggle window size", " ESC      Exit window", " HOME     Move to top",
                         " END      Move to bottom", " Page U/D Move by page up", " Up/Dn    Move cell vertical",
                         " TAB      Move cell horizontal", "",
                         " To edit the active cell type over the contents of",
                         " the cell and press enter.  Moving off the cell will", " not update the cell.", "",
                         " The F2/F3 keys open up a diologue where numbers and",
                         " symbols can be cobined in expressions"}));
    EXPECT_EQ(std::string(Cpu_Text),
              join_crlf({"", " F1        This help screen", " ESC       Exit CPU window", " HOME      Move to top",
                         " END       Move to bottom", " Up/Dn     Move cell vertical",
                         " TAB       Move cell horizontal", "", " To edit the active cell type over the contents",
                         " of the cell and press enter.  Moving off the", " cell will not update the cell.", ""}));
}

// Each heading is searched from just past the previous match, which enforces the listed order as
// well as presence.
TEST(Kav5dHelp, CommandReferenceHasItsSectionsInOrder)
{
    std::string text(Commands_Text);
    const char* sections[] = {"KEYBOARD COMMANDS",    "EDITING A COMMAND",   "DEBUGGER COMMANDS",
                              "DISASSEMBLER DISPLAY", "HEX FILES",           "ASM/PATCH ASSEMBLER",
                              "EXPRESSION ANALYZER",  "INFORMATION BOXES",   "EMULATOR HEADER",
                              "SINGLE STEP AND BREAKPOINT RULES"};
    size_t pos = 0;
    for (const char* title : sections) {
        // Each title stands on a line of its own and is underlined.
        std::string heading = std::string(" ") + title + "\r\n " + std::string(std::strlen(title), '-') + "\r\n";
        size_t at = text.find(heading, pos);
        ASSERT_NE(at, std::string::npos) << title;
        pos = at + heading.size();
    }
    // The four layout names only need to appear somewhere, in any order.
    for (const char* layout : {"DASM0:", "DASM1:", "DASM2:", "DASM3:"})
        EXPECT_NE(text.find(layout), std::string::npos) << layout;
    // The terminal's stand-ins for the function keys.
    EXPECT_NE(text.find("Alt+1 to\r\n Alt+0 give F1 to F10"), std::string::npos);
    EXPECT_NE(text.find("Alt+Shift+1 to Alt+Shift+0\r\n give Shift+F1 to Shift+F10"), std::string::npos);
}

TEST(Kav5dHelp, CommandReferenceNamesEveryCommandWord)
{
    std::string text(Commands_Text);
    const char* words[] = {
        "LF",       "LOAD",     "RELOAD",   "SB",       "CB",      "DB",        "MEM",      "MEMX",
        "MEM2",     "MEMF",     "MEMD",     "MEML",     "MEMI",    "MEMUD",     "MEMUI",    "MEMUL",
        "MEMU",     "DASM",     "MM",       "XG",       "RUNF",    "RUN",       "RUNB",     "RESET",
        "REDRAW",   "REG40",    "FLOAT",    "XN",       "QUIT",    "EXIT",      "VERSION",  "VER",
        "SLOAD",    "FLF",      "BLOAD",    "SC",       "SCLEAR",  "DOS",       "EDIT",     "KAV5A",
        "ASM",      "PATCH",    "?",        "SS",       "STEP",    "FSTEP",     "GO",       "HELP",
        "SAVE",     "FILE2HEX", "KAV2HEX",  "COFF2HEX", "MEM2HEX", "MEM2COFF",  "KAV2COFF", "MAXFLEN",
        "SYMBOLS",  "SYM",      "MOVE",     "TAKE",     "CLOAD",   "CREAD",     "CSAVE",    "CSAVEALL",
        "CSAVEALLHEX", "CSAVEALLCOFF", "END", "PAUSE",  "XON",     "XOFF",      "XINDON",   "XINDOFF",
        "DASM0",    "DASM3",    "K5XMODE",  "K6XMODE",  "MEMQ",    "CMD",
    };
    // '?' counts as a word character, so the "?" command only matches where it is not next to
    // letters, digits or another '?'.
    auto is_word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '?'; };
    for (const char* w : words) {
        // Found as a word of its own, not only inside a longer one.
        bool found = false;
        std::string word(w);
        // Each occurrence is tried in turn, stepping by one character, until one stands alone; an
        // entry found only inside longer words fails.
        for (size_t at = text.find(word); at != std::string::npos && !found; at = text.find(word, at + 1)) {
            bool starts = at == 0 || !is_word_char(text[at - 1]);
            size_t end = at + word.size();
            // MEMQ and CMD skip the end check, so they count even when a letter or digit follows
            // them.
            bool ends = word == "MEMQ" || word == "CMD" || end == text.size() || !is_word_char(text[end]);
            found = starts && ends;
        }
        EXPECT_TRUE(found) << w;
    }
    // The type keywords are matched as exact substrings, including their comma-and-space
    // separators.
    for (const char* type : {"L, LONG", "U, UNSIGNED", "F, FLOAT", "X, H, HEX", "D, DASM", "B, BIN, BINARY",
                             "C, CHAR", "I, INT, INTEGER", "W, WORD"})
        EXPECT_NE(text.find(type), std::string::npos) << type;
}

// Each box test starts on a fresh 25-row headless console with the text windows and help state
// reset.
class Kav5dHelpBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::console_use_headless(25);
        common::reset_textwin();
        common::reset_helptext();
    }
};

TEST_F(Kav5dHelpBox, EachBoxShowsItsBannerAndTextInThePopUp)
{
    struct Case {
        common::MSGS (*show)();
        const char* banner;
        const char* text;
    };
    const Case cases[] = {
        {Help_Commands, " COMMANDS ", Commands_Text}, {Help_About, " ABOUT ", About_Text},
        {Help_Dasm, " DASM ", Dasm_Text},             {Help_Mem, " MEM ", Mem_Text},
        {Help_Cpu, " CPU ", Cpu_Text},
    };
    for (const Case& c : cases) {
        // The vector is shared so the callback stored on the console keeps it alive until the hook
        // is cleared at the end of the case.
        auto screens = std::make_shared<std::vector<std::vector<std::string>>>();
        // A screen snapshot is taken each time the box waits for a key: once before PgDn and once
        // before ESC, which is why exactly two are expected.
        platform::headless_on_key_wait([screens] { screens->push_back(platform::headless_lines()); });
        platform::headless_push_key(KEY_PGDN);
        platform::headless_push_key(KEY_ESC);
        EXPECT_EQ(c.show(), common::NO_ERR) << c.banner;
        ASSERT_EQ(screens->size(), 2u) << c.banner;
        const auto& s = (*screens)[0];
        // The box spans columns 10-69 and rows 3-22 (0-based 9-68, 2-21).
        EXPECT_EQ(s[2][9], '\xC9') << c.banner;
        EXPECT_EQ(s[21][68], '\xBC') << c.banner;
        size_t len = std::strlen(c.banner);
        // The banner is centred in the 60-column top edge; for " DASM " (length 6) it starts at 9
        // + 27 - 1 = 35.
        EXPECT_EQ(s[2].substr(9 + (60 - len) / 2 - 1, len), c.banner);
        // The first 18 lines of the text, each in the 57 columns from column 12.
        std::vector<std::string> lines = split_crlf(c.text);
        // Text rows 3 to 20 are compared; a row past the end of the text must be all spaces.
        for (size_t row = 0; row < 18; ++row) {
            std::string want = row < lines.size() ? lines[row] : "";
            want.resize(57, ' ');
            // Columns 11 to 67 form the 57-column text area, one wider than the 56 allowed per
            // line, so the last column stays blank.
            EXPECT_EQ(s[3 + row].substr(11, 57), want) << c.banner << " row " << row;
        }
        // PgDn shows the text from its 19th line on.
        std::string next = lines.size() > 18 ? lines[18] : "";
        next.resize(57, ' ');
        EXPECT_EQ((*screens)[1][3].substr(11, 57), next) << c.banner;
        // Closed again: the screen under the box is back.
        EXPECT_EQ(platform::headless_line(2), std::string(80, ' ')) << c.banner;
        // Clearing the hook stops the next case from adding to this case's vector and releases the
        // callback's hold on it.
        platform::headless_on_key_wait(nullptr);
    }
}

} // namespace

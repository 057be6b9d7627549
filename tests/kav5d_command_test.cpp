// KAV5D's command words and Do_Command: every word's code, the prefix
// rules, the mode words and their effects, and a table of lines with what
// they leave in Cmd_Text, Last_Cmd and ARGS and the code they hand on.
#include "kav5d_fixture.h"

#include <cstring>

using namespace debugger;
using kav5d_test::Kav5dTest;

namespace keys = platform::scan;
constexpr uint16_t KEY_A = keys::A << 8 | 'a';
namespace {

struct CommandCode : Kav5dTest {};

int code_of(const char* word)
{
    char buf[64];
    std::strncpy(buf, word, sizeof buf - 1);
    buf[sizeof buf - 1] = '\0';
    return Command_Code(buf);
}

TEST_F(CommandCode, EveryWord)
{
    const std::pair<const char*, int> words[] = {
        {"LF", 1},        {"LOAD", 1},       {"RELOAD", 1},   {"SB", 2},          {"CB", 3},
        {"DB", 4},        {"MEM", 5},        {"MEMX", 5},     {"MEM2", 6},        {"MEMF", 7},
        {"MEMD", 9},      {"MEML", 9},       {"MEMI", 9},     {"MEMUD", 10},      {"MEMUI", 10},
        {"MEMUL", 10},    {"MEMU", 10},      {"DASM", 11},    {"MM", 12},         {"XG", 14},
        {"RUNF", 15},     {"RUN", 16},       {"RUNB", 16},    {"RESET", 17},      {"REDRAW", 18},
        {"REG40", 19},    {"FLOAT", 20},     {"XN", 21},      {"QUIT", 22},       {"EXIT", 22},
        {"VERSION", 24},  {"VER", 24},       {"SLOAD", 25},   {"FLF", 26},        {"BLOAD", 27},
        {"SC", 28},       {"SCLEAR", 28},    {"DOS", 29},     {"EDIT", 30},       {"KAV5A", 31},
        {"ASM", 32},      {"PATCH", 32},     {"?", 34},       {"SS", 36},         {"STEP", 36},
        {"FSTEP", 37},    {"GO", 38},        {"HELP", 39},    {"SAVE", 40},       {"FILE2HEX", 49},
        {"KAV2HEX", 49},  {"COFF2HEX", 49},  {"MEM2HEX", 50}, {"HEX2COFF", 51},   {"MEM2COFF", 52},
        {"KAV2COFF", 53}, {"MAXFLEN", 54},   {"SYMBOLS", 55}, {"SYM", 55},        {"MOVE", 56},
        {"MOV", 56},      {"TAKE", 57},      {"CLOAD", 57},   {"CREAD", 57},      {"CSAVE", 58},
        {"CSAVEALL", 59}, {"CSAVEALLHEX", 59}, {"CSAVEALLCOFF", 60}, {"END", 66},
        // the prefixes, tested after every exact word
        {"CMD", 61},      {"CMD05", 61},     {"CMDX", 61},    {"MEMQ", 67},       {"MEMQ15", 67},
        {"MEMQX", 67},
        // lower case is upper-cased first
        {"mem", 5},       {"quit", 22},      {"cmd03", 61},
        // unknown words and near misses
        {"", 0},          {"FOO", 0},        {"ME", 0},       {"CM", 0},          {"EMQ", 0},
        {"RUNX", 0},      {"DASM4", 0},      {"QUIT2", 0},    {"XONX", 0},        {"HELP?", 0},
    };
    for (const auto& [word, code] : words)
        EXPECT_EQ(code_of(word), code) << word;
}

TEST_F(CommandCode, WordIsUpperCasedInPlace)
{
    char word[] = "memq15";
    EXPECT_EQ(Command_Code(word), 67);
    EXPECT_STREQ(word, "MEMQ15");
}

TEST_F(CommandCode, ModeWordsActAndAskForTheDisassembly)
{
    asmcore::ext_codes = 0;
    EXPECT_EQ(code_of("XON"), 11);
    EXPECT_EQ(asmcore::ext_codes, 1);
    EXPECT_EQ(code_of("XOFF"), 11);
    EXPECT_EQ(asmcore::ext_codes, 0);
    EXPECT_EQ(code_of("xindon"), 11);
    EXPECT_EQ(asmcore::ext_codes, 1);
    EXPECT_EQ(code_of("XINDOFF"), 11);
    EXPECT_EQ(asmcore::ext_codes, 0);
    for (int n = 0; n < 4; ++n) {
        const std::string w = "DASM" + std::to_string(n);
        EXPECT_EQ(code_of(w.c_str()), 11);
        EXPECT_EQ(Dasm_Mode, 62 + n);
    }
    EXPECT_EQ(code_of("K6XMODE"), 11);
    EXPECT_EQ(asmcore::K5x_mode, 0);
    EXPECT_EQ(code_of("K5XMODE"), 11);
    EXPECT_EQ(asmcore::K5x_mode, 1);
}

TEST_F(CommandCode, K5xModeTakesAPendingKeyPauseLeavesIt)
{
    platform::headless_push_key(KEY_A);
    EXPECT_EQ(code_of("K5XMODE"), 11);
    EXPECT_EQ(platform::kbhit(), 0);

    platform::headless_push_key(KEY_A);
    EXPECT_EQ(code_of("PAUSE"), 18);
    EXPECT_NE(platform::kbhit(), 0);
    // A second PAUSE finds the same key and does not wait again.
    EXPECT_EQ(code_of("PAUSE"), 18);
    EXPECT_EQ(platform::bioskey(0), KEY_A);
    // Without a key PAUSE waits: the headless console reports the wait.
    EXPECT_THROW(code_of("PAUSE"), platform::HeadlessKeyStarved);
}

// ---- Do_Command ----------------------------------------------------------------

struct Recorded {
    int calls = 0;
    int code = -1;
    int redraw = -1;
    std::string fields[3];
};
Recorded recorded;

common::MSGS recorder(int code, int redraw)
{
    ++recorded.calls;
    recorded.code = code;
    recorded.redraw = redraw;
    for (int i = 0; i < 3; ++i)
        recorded.fields[i] = asmcore::ARGS[i];
    return common::NO_ERR;
}

struct DoCommand : Kav5dTest {
    void SetUp() override
    {
        Kav5dTest::SetUp();
        Do_Command_exec = recorder;
        recorded = Recorded{};
    }
};

TEST_F(DoCommand, Lines)
{
    // Lines at the limit, made long by blanks: a field holds 119 characters.
    const std::string l125 = "MEM" + std::string(114, ' ') + "0x809800", l126(126, 'B');
    const std::string w125 = std::string(110, 'A') + std::string(15, ' ');
    const std::string q125 = "?" + std::string(100, ' ') + std::string(24, '1'), q126 = "?" + std::string(125, '1');
    struct Case {
        std::string line;
        common::MSGS result;
        int code; // -1: Exec_Command not called
        std::string cmd_text, last_cmd, f0, f1, f2; // cmd_text: the line as Do_Command leaves it
    };
    const Case cases[] = {
        {"mem 0x809800", common::NO_ERR, 5, "mem 0x809800", "mem 0x809800", "MEM", "0x809800", ""},
        {"MEM 0x809800 + 4", common::NO_ERR, 5, "MEM 0x809800+4", "MEM 0x809800 + 4", "MEM", "0x809800+4", ""},
        {"SB ,0x809800", common::NO_ERR, 2, "SB ,0x809800", "SB ,0x809800", "SB", "0x809800", ""},
        {"MM 1, 2,\t3", common::NO_ERR, 12, "MM 1,2,3", "MM 1, 2,\t3", "MM", "1", "2"},
        {"?R0", common::NO_ERR, 34, "? R0", "?R0", "?", "R0", ""},
        {"? r0 + 1", common::NO_ERR, 34, "? r0+1", "? r0 + 1", "?", "r0+1", ""},
        {"?", common::EXPR_ERR, -1, "?", "?", "", "", ""},
        {"R0 = 5", common::NO_ERR, 35, "R0  5", "R0 = 5", "R0", "5", ""},
        {"R0=R1+2", common::NO_ERR, 35, "R0 R1+2", "R0=R1+2", "R0", "R1+2", ""},
        {"*0x809800=5", common::NO_ERR, 35, "*0x809800 5", "*0x809800=5", "0x809800", "5", ""},
        {"? R1==2", common::NO_ERR, 35, "? R1 =2", "? R1==2", "?", "R1", "=2"},
        {"CMD03 R0=5", common::NO_ERR, 61, "CMD03 R0=5", "CMD03 R0=5", "CMD03", "R0=5", ""},
        {"cmd15 RUN", common::NO_ERR, 61, "cmd15 RUN", "cmd15 RUN", "CMD15", "RUN", ""},
        {"DASM2 0x809800", common::NO_ERR, 11, "DASM2 0x809800", "DASM2 0x809800", "DASM2", "0x809800", ""},
        {"MEMQ15 0x809800", common::NO_ERR, 67, "MEMQ15 0x809800", "MEMQ15 0x809800", "MEMQ15", "0x809800", ""},
        {"frobnicate 1", common::EXPR_ERR, -1, "frobnicate 1", "frobnicate 1", "FROBNICATE", "1", ""},
        {"   ", common::NO_ERR, -1, " ", "   ", "", "", ""},
        {"", common::NO_ERR, -1, "", "", "", "", ""},
        {"; a comment", common::NO_ERR, -1, ";acomment", "; a comment", "", "", ""},
        {"QUIT\r\nMORE", common::NO_ERR, 22, "QUIT", "QUIT", "QUIT", "", ""},
        {"HELP\nX", common::NO_ERR, 39, "HELP", "HELP", "HELP", "", ""},
        // the buffers' limit: 125 characters, the longest line CSAVE writes
        {l125, common::NO_ERR, 5, "MEM 0x809800", l125, "MEM", "0x809800", ""},
        {w125, common::EXPR_ERR, -1, std::string(110, 'A') + " ", w125, std::string(110, 'A'), "", ""},
        {l126, common::EXPR_ERR, -1, l126, "", "", "", ""},
        {q125, common::NO_ERR, 34, "? " + std::string(24, '1'), q125, "?", std::string(24, '1'), ""},
        {q126, common::EXPR_ERR, -1, q126, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        reset_globals();
        asmcore::reset_tokenizer();
        recorded = Recorded{};
        char line[160];
        std::snprintf(line, sizeof line, "%s", c.line.c_str());
        EXPECT_EQ(Do_Command(line, 1), c.result);
        EXPECT_EQ(recorded.code, c.code);
        EXPECT_EQ(recorded.calls, c.code < 0 ? 0 : 1);
        if (c.code >= 0) {
            EXPECT_EQ(recorded.redraw, 1);
            EXPECT_EQ(recorded.fields[0], c.f0);
            EXPECT_EQ(recorded.fields[1], c.f1);
            EXPECT_EQ(recorded.fields[2], c.f2);
        }
        // A buffer of its own ends normalised; Cmd_Text keeps the line as read.
        EXPECT_EQ(std::string(line), c.cmd_text);
        EXPECT_EQ(std::string(Cmd_Text), c.last_cmd);
        EXPECT_EQ(std::string(Last_Cmd), c.last_cmd);
    }
}

TEST_F(DoCommand, CmdTextItselfEndsNormalised)
{
    // The longest lines: a "?" line then fills Cmd_Text to its last byte.
    const std::string long_word(125, 'A'), long_query = "?" + std::string(124, '1');
    const std::string long_query_norm = "? " + std::string(124, '1');
    const std::pair<const char*, const char*> cases[] = {
        {"MEM 0x809800 + 4", "MEM 0x809800+4"}, {"?R0", "? R0"}, {"R0 = 5", "R0  5"},
        {"*0x809800=5", "*0x809800 5"},         {"   ", " "},    {long_word.c_str(), nullptr},
        {long_query.c_str(), long_query_norm.c_str()},
    };
    for (const auto& [typed, normalised] : cases) {
        SCOPED_TRACE(typed);
        copy_text(Cmd_Text, typed);
        const std::string before = typed;
        (void)Do_Command(Cmd_Text, 1); // the code of each line is not the point here
        EXPECT_EQ(std::string(Cmd_Text), normalised ? normalised : before);
        EXPECT_EQ(std::string(Last_Cmd), before);
    }
}

TEST_F(DoCommand, CommandFileLineKeepsCmdTextAsRead)
{
    char line[100] = "MEM 0x809800 + 4\r\n";
    EXPECT_EQ(Do_Command(line, 0), common::NO_ERR);
    EXPECT_STREQ(line, "MEM 0x809800+4");
    EXPECT_STREQ(Cmd_Text, "MEM 0x809800 + 4");
    EXPECT_EQ(recorded.redraw, 0);
}

TEST_F(DoCommand, RefusedLineLeavesTheBuffers)
{
    copy_text(Cmd_Text, "before");
    copy_text(Last_Cmd, "before");
    char line[160];
    std::snprintf(line, sizeof line, "SB %s", std::string(123, '1').c_str());
    EXPECT_EQ(Do_Command(line, 1), common::EXPR_ERR);
    EXPECT_STREQ(Cmd_Text, "before");
    EXPECT_STREQ(Last_Cmd, "before");
    EXPECT_EQ(recorded.calls, 0);
}

} // namespace

// KAV5D's command words and Do_Command: every word's code, the prefix
// rules, the mode words and their effects, and a table of lines with what
// they leave in Cmd_Text, Last_Cmd and ARGS and the code they hand on.
#include "kav5d_fixture.h"
#include "platform/console_testing.h"

#include <cstring>

using namespace debugger;
using kav5d_test::Kav5dTest;

namespace keys = platform::scan;
constexpr uint16_t KEY_A = keys::A << 8 | 'a';
namespace {

// Adds nothing to Kav5dTest; it only groups the Command_Code tests.
struct CommandCode : Kav5dTest {};

// Command_Code upper-cases its word in place, so a string literal cannot be passed directly; the
// word is copied into a writable buffer first.
int code_of(const char* word)
{
    char buf[64];
    // strncpy does not terminate a word that fills the copy, so the next line sets the last byte.
    // A word longer than 63 characters is cut short.
    std::strncpy(buf, word, sizeof buf - 1);
    buf[sizeof buf - 1] = '\0';
    return Command_Code(buf);
}

TEST_F(CommandCode, EveryWordGivesItsCommand)
{
    // The vocabulary, command by command.
    const std::pair<CMD_CODE, std::vector<const char*>> commands[] = {
        {C_LOAD, {"LF", "LOAD", "RELOAD"}},
        {C_SB, {"SB"}},
        {C_CB, {"CB"}},
        {C_DB, {"DB"}},
        {C_MEM, {"MEM", "MEMX"}},
        {C_MEM2, {"MEM2"}},
        {C_MEMF, {"MEMF"}},
        {C_MEMD, {"MEMD", "MEML", "MEMI"}},
        {C_MEMU, {"MEMUD", "MEMUI", "MEMUL", "MEMU"}},
        {C_DASM, {"DASM"}},
        {C_MM, {"MM"}},
        {C_XG, {"XG"}},
        {C_RUNF, {"RUNF"}},
        {C_RUN, {"RUN", "RUNB"}},
        {C_RESET, {"RESET"}},
        {C_REDRAW, {"REDRAW"}},
        {C_REG40, {"REG40"}},
        {C_FLOAT, {"FLOAT"}},
        {C_XN, {"XN"}},
        {C_QUIT, {"QUIT", "EXIT"}},
        {C_VERSION, {"VERSION", "VER"}},
        {C_SLOAD, {"SLOAD"}},
        {C_FLF, {"FLF"}},
        {C_BLOAD, {"BLOAD"}},
        {C_SC, {"SC", "SCLEAR"}},
        {C_DOS, {"DOS"}},
        {C_EDIT, {"EDIT"}},
        {C_KAV5A, {"KAV5A"}},
        {C_ASM, {"ASM", "PATCH"}},
        {C_SHOW, {"?"}},
        {C_SS, {"SS", "STEP"}},
        {C_FSTEP, {"FSTEP"}},
        {C_GO, {"GO"}},
        {C_HELP, {"HELP"}},
        {C_SAVE, {"SAVE"}},
        {C_FILE2HEX, {"FILE2HEX", "KAV2HEX", "COFF2HEX"}},
        {C_MEM2HEX, {"MEM2HEX"}},
        {C_HEX2COFF, {"HEX2COFF"}},
        {C_MEM2COFF, {"MEM2COFF"}},
        {C_KAV2COFF, {"KAV2COFF"}},
        {C_MAXFLEN, {"MAXFLEN"}},
        {C_SYMBOLS, {"SYMBOLS", "SYM"}},
        {C_MOVE, {"MOVE", "MOV"}},
        {C_TAKE, {"TAKE", "CLOAD", "CREAD"}},
        {C_CSAVE, {"CSAVE"}},
        {C_CSAVEALL, {"CSAVEALL", "CSAVEALLHEX"}},
        {C_CSAVEALLCOFF, {"CSAVEALLCOFF"}},
        {C_END, {"END"}},
        // the prefixes, tested after every exact word
        {C_SLOT, {"CMD", "CMD05", "CMDX", "cmd03"}},
        {C_MEMQ, {"MEMQ", "MEMQ15", "MEMQX"}},
        // lower case is upper-cased first
        {C_MEM, {"mem"}},
        {C_QUIT, {"quit"}},
        // unknown words and near misses
        {C_NONE, {"", "FOO", "ME", "CM", "EMQ", "RUNX", "DASM4", "QUIT2", "XONX", "HELP?"}},
    };
    // The word is streamed into each failure message, so a failure names the word that gave the
    // wrong code rather than only its command.
    for (const auto& [code, words] : commands)
        for (const char* word : words)
            EXPECT_EQ(code_of(word), code) << word;
}

TEST_F(CommandCode, WordIsUpperCasedInPlace)
{
    char word[] = "memq15";
    // 67 is the code that the Lines table below shows Do_Command handing on for an MEMQ15 line.
    // The prefix rule accepts the word once it has been upper-cased.
    EXPECT_EQ(Command_Code(word), 67);
    EXPECT_STREQ(word, "MEMQ15");
}

TEST_F(CommandCode, ModeWordsActAndAskForTheDisassembly)
{
    // Clear the flag first so that XON's effect can be seen.
    asmcore::ext_codes = 0;
    // A mode word acts at once and then returns 11. That is the code a DASM2 line hands to the
    // executor in the Lines table, so each mode word also asks for the disassembly.
    EXPECT_EQ(code_of("XON"), 11);
    EXPECT_EQ(asmcore::ext_codes, 1);
    EXPECT_EQ(code_of("XOFF"), 11);
    EXPECT_EQ(asmcore::ext_codes, 0);
    EXPECT_EQ(code_of("xindon"), 11);
    EXPECT_EQ(asmcore::ext_codes, 1);
    EXPECT_EQ(code_of("XINDOFF"), 11);
    EXPECT_EQ(asmcore::ext_codes, 0);
    // DASM0 to DASM3 set Dasm_Mode to label plus the digit. For example, DASM2 gives label+2,
    // which the exec tests name word_label.
    for (int n = 0; n < 4; ++n) {
        const std::string w = "DASM" + std::to_string(n);
        EXPECT_EQ(code_of(w.c_str()), 11);
        EXPECT_EQ(Dasm_Mode, static_cast<DasmMode>(static_cast<int>(DasmMode::label) + n));
    }
    // K6XMODE clears K5x_mode and K5XMODE sets it, each still returning 11.
    EXPECT_EQ(code_of("K6XMODE"), 11);
    EXPECT_EQ(asmcore::K5x_mode, 0);
    EXPECT_EQ(code_of("K5XMODE"), 11);
    EXPECT_EQ(asmcore::K5x_mode, 1);
}

TEST_F(CommandCode, K5xModeTakesAPendingKeyPauseLeavesIt)
{
    // A key is waiting before K5XMODE runs. K5XMODE takes it, so kbhit then reports none.
    platform::headless_push_key(KEY_A);
    EXPECT_EQ(code_of("K5XMODE"), 11);
    EXPECT_EQ(platform::kbhit(), 0);

    platform::headless_push_key(KEY_A);
    // PAUSE returns 18 and waits for a key but leaves that key in the queue, so kbhit still sees
    // it.
    EXPECT_EQ(code_of("PAUSE"), 18);
    EXPECT_NE(platform::kbhit(), 0);
    // A second PAUSE finds the same key and does not wait again.
    EXPECT_EQ(code_of("PAUSE"), 18);
    // This call takes the key out of the queue. The PAUSE that follows then has nothing to find.
    EXPECT_EQ(platform::bioskey(0), KEY_A);
    // Without a key PAUSE waits: the headless console reports the wait.
    EXPECT_THROW(code_of("PAUSE"), platform::HeadlessKeyStarved);
}

// ---- Do_Command ----------------------------------------------------------------

struct Recorded {
    // Counts executor calls. A line that Do_Command refuses must leave this at 0.
    int calls = 0;
    int code = -1;
    int redraw = -1;
    std::string fields[3];
};
// The recorder is a plain function with no captures, so the recorder and the test share their
// state through this global.
Recorded recorded;

// Stands in for the executor as Do_Command_exec. It keeps the code, the redraw flag and the three
// ARGS fields as they stand when Do_Command calls it.
common::MSGS recorder(int code, int redraw)
{
    ++recorded.calls;
    recorded.code = code;
    recorded.redraw = redraw;
    for (int i = 0; i < 3; ++i)
        recorded.fields[i] = asmcore::ARGS[i];
    // Returning NO_ERR means a case's result shows only Do_Command's own checks.
    return common::NO_ERR;
}

struct DoCommand : Kav5dTest {
    void SetUp() override
    {
        Kav5dTest::SetUp();
        // Installed before each test, so no line reaches the real executor.
        Do_Command_exec = recorder;
        recorded = Recorded{};
    }
};

TEST_F(DoCommand, Lines)
{
    // Lines at the limit, made long by blanks: a field holds 119 characters.
    const std::string l125 = "MEM" + std::string(114, ' ') + "0x809800", l126(126, 'B');
    // One unknown word of 110 characters followed by 15 blanks, 125 in all. It is refused as
    // unknown, but the blanks are still collapsed to one in the buffer.
    const std::string w125 = std::string(110, 'A') + std::string(15, ' ');
    // q125 is 1 + 100 + 24 = 125 characters and is accepted; q126 is 1 + 125 = 126 characters and
    // is refused before any splitting.
    const std::string q125 = "?" + std::string(100, ' ') + std::string(24, '1'), q126 = "?" + std::string(125, '1');
    struct Case {
        std::string line;
        common::MSGS result;
        int code; // -1: Exec_Command not called
        std::string cmd_text, last_cmd, f0, f1, f2; // cmd_text: the line as Do_Command leaves it
    };
    // A first '=' makes the line an assignment with code 35, and the '=' becomes a blank. For
    // example, "R0 = 5" keeps the blank after the first word, turns '=' into a blank and drops the
    // last blank, giving "R0  5". "? R1==2" splits at its first '=' into "?", "R1" and "=2". The
    // buffer is cut at the first CR or LF.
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
        // Each line starts from fresh globals and a fresh tokenizer, so no case sees the buffers
        // or fields left by the one before it.
        reset_globals();
        asmcore::reset_tokenizer();
        recorded = Recorded{};
        // The line is copied into a buffer separate from Cmd_Text, so the test can check the
        // normalised buffer and the kept copy apart. 160 bytes hold the 126-character lines.
        char line[160];
        std::snprintf(line, sizeof line, "%s", c.line.c_str());
        EXPECT_EQ(Do_Command(line, 1), c.result);
        EXPECT_EQ(recorded.code, c.code);
        // The executor is called exactly once when a code is expected and never otherwise.
        EXPECT_EQ(recorded.calls, c.code < 0 ? 0 : 1);
        if (c.code >= 0) {
            EXPECT_EQ(recorded.redraw, 1);
            EXPECT_EQ(recorded.fields[0], c.f0);
            EXPECT_EQ(recorded.fields[1], c.f1);
            EXPECT_EQ(recorded.fields[2], c.f2);
        }
        // A buffer of its own ends normalised; Cmd_Text keeps the line as read.
        EXPECT_EQ(std::string(line), c.cmd_text);
        // For the refused 126-character lines, Cmd_Text and Last_Cmd stay as reset_globals left
        // them, which the table expects to be empty.
        EXPECT_EQ(std::string(Cmd_Text), c.last_cmd);
        EXPECT_EQ(std::string(Last_Cmd), c.last_cmd);
    }
}

TEST_F(DoCommand, CmdTextItselfEndsNormalised)
{
    // The longest lines: a "?" line then fills Cmd_Text to its last byte.
    const std::string long_word(125, 'A'), long_query = "?" + std::string(124, '1');
    // The inserted blank makes the normalised form one character longer than the typed one: 126
    // characters.
    const std::string long_query_norm = "? " + std::string(124, '1');
    // A null expected text means the line should come out unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"MEM 0x809800 + 4", "MEM 0x809800+4"}, {"?R0", "? R0"}, {"R0 = 5", "R0  5"},
        {"*0x809800=5", "*0x809800 5"},         {"   ", " "},    {long_word.c_str(), nullptr},
        {long_query.c_str(), long_query_norm.c_str()},
    };
    for (const auto& [typed, normalised] : cases) {
        SCOPED_TRACE(typed);
        // Here Cmd_Text is itself the buffer passed in. Normalising wins there, while Last_Cmd
        // still receives the line as it was read.
        copy_text(Cmd_Text, typed);
        const std::string before = typed;
        (void)Do_Command(Cmd_Text, 1); // the code of each line is not the point here
        EXPECT_EQ(std::string(Cmd_Text), normalised ? normalised : before);
        EXPECT_EQ(std::string(Last_Cmd), before);
    }
}

TEST_F(DoCommand, CommandFileLineKeepsCmdTextAsRead)
{
    // A command file's line still ends in CR LF. The line end is cut off, and passing redraw 0
    // marks the line as coming from a file.
    char line[100] = "MEM 0x809800 + 4\r\n";
    EXPECT_EQ(Do_Command(line, 0), common::NO_ERR);
    EXPECT_STREQ(line, "MEM 0x809800+4");
    EXPECT_STREQ(Cmd_Text, "MEM 0x809800 + 4");
    // The redraw flag reaches the executor as given.
    EXPECT_EQ(recorded.redraw, 0);
}

TEST_F(DoCommand, RefusedLineLeavesTheBuffers)
{
    copy_text(Cmd_Text, "before");
    copy_text(Last_Cmd, "before");
    char line[160];
    // "SB " plus 123 digits makes 126 characters. That is one over the limit, so the line is
    // refused before either buffer or the executor is touched.
    std::snprintf(line, sizeof line, "SB %s", std::string(123, '1').c_str());
    EXPECT_EQ(Do_Command(line, 1), common::EXPR_ERR);
    EXPECT_STREQ(Cmd_Text, "before");
    EXPECT_STREQ(Last_Cmd, "before");
    EXPECT_EQ(recorded.calls, 0);
}

} // namespace

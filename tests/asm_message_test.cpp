// Assembler messages: counting, the message block on the console and in the
// list file byte for byte, the debugger's silent form, and the fatal exit.
#include "asmcore/asm_message.h"
#include "platform/program_end.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

using namespace asmcore;
using common::MSGS;

namespace {

// Collects every piece of text Asm_Message hands to the console hook, so a test compares a whole
// message block as one string; SetUp and the per-code loop clear it.
std::string console;
// Stays at -1 unless the fatal hook runs; record_exit then stores the status, so the tests expect
// -1 for non-fatal codes and 1 for fatal ones.
int exit_status = -1;

void capture(const char* text) { console += text; }
void record_exit(int status) { exit_status = status; }

// Flushes and rewinds first, because buffered writes would otherwise be missing and reading would
// start at the end; it leaves the file positioned at its end.
std::string file_text(std::FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        s += char(c);
    return s;
}

class AsmMessage : public ::testing::Test {
protected:
    // The hooks are installed after reset_asm_message, the same order the per-code loop uses after
    // each of its resets.
    void SetUp() override
    {
        reset_asm_message();
        console.clear();
        exit_status = -1;
        asm_console = capture;
        fatal_exit_hook = record_exit;
        // A read/write temporary file, so file_text can rewind it and read back exactly what was
        // listed.
        list = std::tmpfile();
        ASSERT_NE(nullptr, list);
        list_file = list;
        // These three values make the header and the echoed source row of every expected block in
        // the fixture's tests.
        set_line_text(msg_module, "PROG.ASM");
        line_no = 12;
        set_line_text(src_line, "  LDI 70000,R0");
    }
    void TearDown() override
    {
        std::fclose(list);
        reset_asm_message();
    }
    std::FILE* list = nullptr;
};

} // namespace

TEST_F(AsmMessage, WarningWithEmptyTextGivesTwoBlanksBeforeTheMessage)
{
    EXPECT_EQ(common::D_WARN, Asm_Message(common::W_SIZE16, ""));
    const std::string block = ">>>> PROG.ASM     line 12: ERROR 0  WARNING 1\n"
                              ">>>>  WARNING - Operand is not 16 bit immediate\n"
                              ">>>>   LDI 70000,R0\n"
                              ">>>>\n";
    EXPECT_EQ(block, console);
    EXPECT_EQ(block, file_text(list));
    EXPECT_EQ(1, warn_count);
    EXPECT_EQ(0, err_count);
    EXPECT_EQ(-1, exit_status);
}

TEST_F(AsmMessage, ErrorWithoutTextShowsTheParallelLine)
{
    // Preset counts: the header shows ERROR 2 because this error adds one to err_count before the
    // block is printed, while WARNING 3 is unchanged.
    warn_count = 3;
    err_count = 1;
    set_line_text(par_line, " || STI R1,*AR1");
    EXPECT_EQ(common::D_ERROR, Asm_Message(common::BAD_OPCD, nullptr));
    const std::string block = ">>>> PROG.ASM     line 12: ERROR 2  WARNING 3\n"
                              ">>>> Unknown opcode\n"
                              ">>>>   LDI 70000,R0\n"
                              ">>>>  || STI R1,*AR1\n"
                              ">>>>\n";
    EXPECT_EQ(block, console);
    EXPECT_EQ(block, file_text(list));
}

TEST_F(AsmMessage, TextLongModuleAndPercentSignsArePrintedAsTheyAre)
{
    set_line_text(msg_module, "A_LONG_NAME_OF_A_FILE.ASM");
    set_line_text(src_line, "  LDI 7%3,R0 ; %s %d %n");
    set_line_text(par_line, "  NOP ; no parallel half");
    EXPECT_EQ(common::D_ERROR, Asm_Message(common::BAD_ARG, "%s"));
    // The module field is padded to 13 columns ("PROG.ASM" plus 5 blanks); a 25-character name
    // gets just one blank. A parallel line without "||" is not echoed.
    EXPECT_EQ(">>>> A_LONG_NAME_OF_A_FILE.ASM line 12: ERROR 1  WARNING 0\n"
              ">>>> %s Invalid, undefined or missing operand\n"
              ">>>>   LDI 7%3,R0 ; %s %d %n\n"
              ">>>>\n",
              console);
}

TEST_F(AsmMessage, DebuggerGetsTheCodeBackSilently)
{
    // In this mode each code, even a fatal one, comes back unchanged, with nothing printed,
    // counted or ended.
    KAV5D = 1;
    EXPECT_EQ(common::W_SIZE16, Asm_Message(common::W_SIZE16, ""));
    EXPECT_EQ(common::FATAL_SYM1, Asm_Message(common::FATAL_SYM1, ""));
    EXPECT_EQ(common::DIR_NO_ERR, Asm_Message(common::DIR_NO_ERR, nullptr));
    EXPECT_EQ("", console);
    EXPECT_EQ("", file_text(list));
    EXPECT_EQ(0, warn_count);
    EXPECT_EQ(0, err_count);
    EXPECT_EQ(-1, exit_status);
}

TEST_F(AsmMessage, SuccessCodesAreNotReported)
{
    EXPECT_EQ(common::NO_ERR, Asm_Message(common::NO_ERR, ""));
    EXPECT_EQ(common::NO_ERR, Asm_Message(common::DIR_NO_ERR, nullptr));
    EXPECT_EQ("", console);
    EXPECT_EQ(0, warn_count + err_count);
}

TEST_F(AsmMessage, EveryCodeIsCountedAsWarningOrErrorAndOnlyFatalOnesExit)
{
    // Codes in the warnings set must give D_WARN and all others D_ERROR; the fatal codes are
    // errors that also call the exit hook with 1.
    const std::set<int> warnings = {11, 21, 23, 24, 25, 26, 27, 90, 93, 148};
    const std::set<int> fatal = {18, 19, 20, 91, 92, 97, 156};
    for (int code = 1; code <= 180; ++code) {
        if (code == common::NO_ERR || code == common::DIR_NO_ERR)
            continue;
        // Resetting before each code makes both counts start at zero, so each check sees exactly
        // one message.
        reset_asm_message();
        asm_console = capture;
        fatal_exit_hook = record_exit;
        exit_status = -1;
        MSGS want = warnings.count(code) ? common::D_WARN : common::D_ERROR;
        EXPECT_EQ(want, Asm_Message(code, "")) << code;
        EXPECT_EQ(want == common::D_WARN ? 1 : 0, warn_count) << code;
        EXPECT_EQ(want == common::D_ERROR ? 1 : 0, err_count) << code;
        EXPECT_EQ(fatal.count(code) ? 1 : -1, exit_status) << code;
    }
}

TEST_F(AsmMessage, CodeWithoutTextIsAnErrorWithAnEmptyMessage)
{
    EXPECT_EQ(common::D_ERROR, Asm_Message(common::SRC_REG, nullptr));
    EXPECT_EQ(">>>> PROG.ASM     line 12: ERROR 1  WARNING 0\n"
              ">>>> \n"
              ">>>>   LDI 70000,R0\n"
              ">>>>\n",
              console);
}

TEST_F(AsmMessage, LineTextsAreCutToTheirBuffers)
{
    // 300 characters are cut to LINE_TEXT_SIZE - 1, leaving room for the terminator; a null text
    // gives an empty line.
    std::string long_line(300, 'x');
    set_line_text(src_line, long_line.c_str());
    EXPECT_EQ(LINE_TEXT_SIZE - 1, std::strlen(src_line));
    set_line_text(src_line, nullptr);
    EXPECT_STREQ("", src_line);
}

TEST(AsmMessageFatal, EndsTheProgramWithStatusOneAfterWritingTheListFile)
{
    const std::string path = std::string(KAV_BINARY_DIR) + "/asm_message_fatal.kav";
    // Removed first so a file left from an earlier run cannot make the test pass.
    std::remove(path.c_str());
    reset_asm_message();
    asm_console = capture;
    std::FILE* list = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, list);
    list_file = list;
    set_line_text(msg_module, "setup");
    // No fatal hook is set after the reset, so the message ends the program that run_program runs,
    // and its status is checked.
    const int status = platform::run_program([] {
        (void)Asm_Message(common::FATAL_SYM1, "");
        return 0; // not reached when the message ends the program
    });
    EXPECT_EQ(status, 1);
    reset_asm_message();
    // On disk when the program ends, before main closes the file.
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(">>>> setup        line 0: ERROR 1  WARNING 0\n"
              ">>>>  FATAL: Too many symbols defined\n"
              ">>>> \n"
              ">>>>\n",
              file_text(f));
    std::fclose(f);
    // The list is closed only after the read, so the text read shows it was already on disk when
    // the program ended.
    std::fclose(list);
    std::remove(path.c_str());
}

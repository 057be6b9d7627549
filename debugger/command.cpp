// The command words and Do_Command: a line becomes a command code and its
// arguments in ARGS, with blanks after the command word removed so that
// arguments are separated by commas alone.
#include "debugger/command.h"

#include "debugger/exec.h"
#include "debugger/globals.h"

#include "COMMON/loadstate.h"
#include "COMMON/strhelp.h"
#include "asmcore/disasm.h"
#include "asmcore/opcodes.h"
#include "asmcore/tokenizer.h"
#include "platform/console.h"

#include <cctype>
#include <cstring>
#include <string>

namespace debugger {

using common::MSGS;

// Every line CSAVE writes must replay whole, and the main loop normalises
// Cmd_Text in place (a "?" line gains a blank).
static_assert(DO_LINE_MAX >= 6 + common::DASM_FILE_MAX, "SLOAD lines");
static_assert(DO_LINE_MAX >= 6 + CMD_SLOT_SIZE - 1, "history slot lines");
static_assert(CMD_TEXT_SIZE >= DO_LINE_MAX + 2 && LAST_CMD_SIZE >= DO_LINE_MAX + 1, "line buffers");

ExecFn Do_Command_exec = Exec_Command;

namespace {

struct WordCode {
    const char* word;
    int code;
};

// Every word compared exactly; the "CMD" and "MEMQ" prefixes come after.
constexpr WordCode kWords[] = {
    {"LF", 1},          {"LOAD", 1},        {"RELOAD", 1},     {"SB", 2},         {"CB", 3},
    {"DB", 4},          {"MEM", 5},         {"MEMX", 5},       {"MEM2", 6},       {"MEMF", 7},
    {"MEMD", 9},        {"MEML", 9},        {"MEMI", 9},       {"MEMUD", 10},     {"MEMUI", 10},
    {"MEMUL", 10},      {"MEMU", 10},       {"DASM", 11},      {"MM", 12},        {"XG", 14},
    {"RUNF", 15},       {"RUN", 16},        {"RUNB", 16},      {"RESET", 17},     {"REDRAW", 18},
    {"REG40", 19},      {"FLOAT", 20},      {"XN", 21},        {"QUIT", 22},      {"EXIT", 22},
    {"VERSION", 24},    {"VER", 24},        {"SLOAD", 25},     {"FLF", 26},       {"BLOAD", 27},
    {"SC", 28},         {"SCLEAR", 28},     {"DOS", 29},       {"EDIT", 30},      {"KAV5A", 31},
    {"ASM", 32},        {"PATCH", 32},      {"?", 34},         {"SS", 36},        {"STEP", 36},
    {"FSTEP", 37},      {"GO", 38},         {"HELP", 39},      {"SAVE", 40},      {"FILE2HEX", 49},
    {"KAV2HEX", 49},    {"COFF2HEX", 49},   {"MEM2HEX", 50},   {"HEX2COFF", 51},  {"MEM2COFF", 52},
    {"KAV2COFF", 53},   {"MAXFLEN", 54},    {"SYMBOLS", 55},   {"SYM", 55},       {"MOVE", 56},
    {"MOV", 56},        {"TAKE", 57},       {"CLOAD", 57},     {"CREAD", 57},     {"CSAVE", 58},
    {"CSAVEALL", 59},   {"CSAVEALLHEX", 59}, {"CSAVEALLCOFF", 60}, {"END", 66},
};

// The words that change a display or instruction-set mode here and then
// have the disassembly window redrawn; -1 for any other word.
int mode_word(const char* word)
{
    using common::strexact;
    if (strexact(word, "XON") || strexact(word, "XINDON")) {
        asmcore::ext_codes = 1;
    } else if (strexact(word, "XOFF") || strexact(word, "XINDOFF")) {
        asmcore::ext_codes = 0;
    } else if (std::strlen(word) == 5 && std::strncmp(word, "DASM", 4) == 0 && word[4] >= '0' && word[4] <= '3') {
        Dasm_Mode = DASM_MODE_FIRST + (word[4] - '0');
    } else if (strexact(word, "K5XMODE") || strexact(word, "K6XMODE")) {
        if (platform::kbhit())
            platform::bioskey(0); // a key typed meanwhile would start a step
        asmcore::K5x_mode = word[1] == '5' ? 1 : 0;
    } else {
        return -1;
    }
    return C_DASM;
}

void upper(char* s)
{
    for (; *s; ++s)
        *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
}

// Steps 3-5 of the normalisation: the blank after "?", and no blank or tab
// after the command word (which "=" also ends).
std::string normalise(std::string s)
{
    if (s[0] == '?')
        s = "? " + s.substr(1);
    std::string scan = s;
    std::size_t word_end = static_cast<std::size_t>(common::argend(scan.data(), 0) - scan.data());
    const std::size_t eq = s.find('=');
    if (eq != std::string::npos && eq < word_end)
        word_end = eq;
    if (word_end >= s.size())
        return s;
    std::string out = s.substr(0, word_end + 1);
    for (std::size_t i = word_end + 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\r' || c == '\n')
            break;
        if (c != ' ' && c != '\t')
            out += c;
    }
    return out;
}

} // namespace

int Command_Code(char* word)
{
    upper(word);
    for (const WordCode& w : kWords)
        if (common::strexact(word, w.word))
            return w.code;
    const int mode = mode_word(word);
    if (mode >= 0)
        return mode;
    if (common::strexact(word, "PAUSE")) {
        platform::key_wait_pending();
        return C_REDRAW;
    }
    if (std::strncmp(word, "CMD", 3) == 0)
        return C_SLOT;
    if (std::strncmp(word, "MEMQ", 4) == 0)
        return C_MEMQ;
    return C_NONE;
}

MSGS Do_Command(char* line, int redraw)
{
    line[std::strcspn(line, "\r")] = '\0';
    line[std::strcspn(line, "\n")] = '\0';
    const std::string raw = line;
    // A line longer than the buffers hold is refused whole: cut, its tail
    // would be lost or read as another command.
    if (raw.size() > DO_LINE_MAX)
        return common::EXPR_ERR;
    copy_text(Last_Cmd, raw.c_str());
    copy_text(Cmd_Text, raw.c_str());
    if (raw[0] == '?' && raw.size() < 2)
        return common::EXPR_ERR;

    const std::string norm = normalise(raw);
    std::memcpy(line, norm.c_str(), norm.size() + 1);

    asmcore::split_args(line, 0);
    upper(asmcore::ARGS[0]);
    char* eq = std::strchr(line, '=');
    if (eq && !std::strstr(asmcore::ARGS[0], "CMD")) {
        *eq = ' ';
        asmcore::split_args(line[0] == '*' ? line + 1 : line, 0);
        return Do_Command_exec(C_ASSIGN, redraw);
    }
    asmcore::split_args(line, 0);
    if (asmcore::ARGS[0][0] == '\0')
        return common::NO_ERR;
    const int code = Command_Code(asmcore::ARGS[0]);
    if (code == C_NONE)
        return common::EXPR_ERR;
    return Do_Command_exec(code, redraw);
}

void reset_command() { Do_Command_exec = Exec_Command; }

} // namespace debugger

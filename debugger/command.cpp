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
    CMD_CODE code;
};

// Every word compared exactly; the "CMD" and "MEMQ" prefixes come after.
constexpr WordCode kWords[] = {
    {"LF", C_LOAD}, {"LOAD", C_LOAD}, {"RELOAD", C_LOAD}, {"SB", C_SB}, {"CB", C_CB}, {"DB", C_DB}, {"MEM", C_MEM},
    {"MEMX", C_MEM}, {"MEM2", C_MEM2}, {"MEMF", C_MEMF}, {"MEMD", C_MEMD}, {"MEML", C_MEMD}, {"MEMI", C_MEMD},
    {"MEMUD", C_MEMU}, {"MEMUI", C_MEMU}, {"MEMUL", C_MEMU}, {"MEMU", C_MEMU}, {"DASM", C_DASM}, {"MM", C_MM},
    {"XG", C_XG}, {"RUNF", C_RUNF}, {"RUN", C_RUN}, {"RUNB", C_RUN}, {"RESET", C_RESET}, {"REDRAW", C_REDRAW},
    {"REG40", C_REG40}, {"FLOAT", C_FLOAT}, {"XN", C_XN}, {"QUIT", C_QUIT}, {"EXIT", C_QUIT},
    {"VERSION", C_VERSION}, {"VER", C_VERSION}, {"SLOAD", C_SLOAD}, {"FLF", C_FLF}, {"BLOAD", C_BLOAD},
    {"SC", C_SC}, {"SCLEAR", C_SC}, {"DOS", C_DOS}, {"EDIT", C_EDIT}, {"KAV5A", C_KAV5A}, {"ASM", C_ASM},
    {"PATCH", C_ASM}, {"?", C_SHOW}, {"SS", C_SS}, {"STEP", C_SS}, {"FSTEP", C_FSTEP}, {"GO", C_GO},
    {"HELP", C_HELP}, {"SAVE", C_SAVE}, {"FILE2HEX", C_FILE2HEX}, {"KAV2HEX", C_FILE2HEX}, {"COFF2HEX", C_FILE2HEX},
    {"MEM2HEX", C_MEM2HEX}, {"HEX2COFF", C_HEX2COFF}, {"MEM2COFF", C_MEM2COFF}, {"KAV2COFF", C_KAV2COFF},
    {"MAXFLEN", C_MAXFLEN}, {"SYMBOLS", C_SYMBOLS}, {"SYM", C_SYMBOLS}, {"MOVE", C_MOVE}, {"MOV", C_MOVE},
    {"TAKE", C_TAKE}, {"CLOAD", C_TAKE}, {"CREAD", C_TAKE}, {"CSAVE", C_CSAVE}, {"CSAVEALL", C_CSAVEALL},
    {"CSAVEALLHEX", C_CSAVEALL}, {"CSAVEALLCOFF", C_CSAVEALLCOFF}, {"END", C_END},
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
        Dasm_Mode = static_cast<DasmMode>(static_cast<int>(DasmMode::label) + (word[4] - '0'));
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

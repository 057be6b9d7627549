// SAVE: a block of target memory dumped to a file, after a 128-byte header
// that names the command and the block, in one of the text or binary
// forms a dump type word chooses.
#include "debugger/filecmd_parts.h"

#include "debugger/globals.h"
#include "debugger/status_line.h"

#include "COMMON/dspfloat.h"
#include "COMMON/kernel.h"
#include "asmcore/disasm.h"
#include "asmcore/eval.h"
#include "asmcore/tokenizer.h"
#include "platform/dos_output.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace debugger::filecmd {

using common::MSGS;

namespace {

enum class Form { sign, unsign, flt, hex, byte, half, word, dasm };

struct TypeWord {
    const char* word;
    Form form;
};

constexpr TypeWord TYPE_WORDS[] = {
    {"L", Form::sign},   {"LONG", Form::sign},     {"U", Form::unsign},   {"UNSIGNED", Form::unsign},
    {"F", Form::flt},    {"FLOAT", Form::flt},     {"X", Form::hex},      {"H", Form::hex},
    {"HEX", Form::hex},  {"B", Form::byte},        {"BIN", Form::byte},   {"BINARY", Form::byte},
    {"C", Form::byte},   {"CHAR", Form::byte},     {"I", Form::half},     {"INT", Form::half},
    {"INTEGER", Form::half}, {"W", Form::word},    {"WORD", Form::word},  {"D", Form::dasm},
    {"DASM", Form::dasm},
};

constexpr long SAVE_LENGTH_MAX = 4096;
constexpr std::size_t SAVE_NAME_MAX = 12;
constexpr std::size_t HEADER_SIZE = 128;
// Command-line characters the header keeps, so that the four lines leave
// room for at least a few fill characters within 128 bytes.
constexpr std::size_t HEADER_CMD_MAX = 64;

bool find_form(const char* field, Form& form)
{
    std::string word = field;
    for (char& c : word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const TypeWord& t : TYPE_WORDS)
        if (word == t.word) {
            form = t.form;
            return true;
        }
    return false;
}

std::string header(std::uint32_t first, std::uint32_t length)
{
    std::string cmd = Cmd_Text;
    if (cmd.size() > HEADER_CMD_MAX)
        cmd.resize(HEADER_CMD_MAX);
    char lines[96];
    std::snprintf(lines, sizeof lines, ">START : 0x%08lx\n>END   : 0x%08lx\n>LENGTH: 0x%08lx\n",
                  static_cast<unsigned long>(first), static_cast<unsigned long>(first + length - 1),
                  static_cast<unsigned long>(length));
    std::string text = ">" + cmd + "\n" + lines;
    const std::string fill = ">HEADER FILL TO OFFSET 0x80" + std::string(43, '.');
    text += fill.substr(0, HEADER_SIZE - 2 - text.size()) + "\r\n";
    return text;
}

std::string entry(Form form, std::uint32_t address, std::uint32_t word)
{
    char text[200];
    switch (form) {
    case Form::sign:
        std::snprintf(text, sizeof text, "%ld\r\n", static_cast<long>(static_cast<std::int32_t>(word)));
        return text;
    case Form::unsign:
        std::snprintf(text, sizeof text, "%lu\r\n", static_cast<unsigned long>(word));
        return text;
    case Form::flt:
        std::snprintf(text, sizeof text, "%+10e\r\n", static_cast<double>(common::dsp2ieee(word)));
        return text;
    case Form::hex:
        std::snprintf(text, sizeof text, "%08lx\r\n", static_cast<unsigned long>(word));
        return text;
    case Form::byte: return std::string(1, static_cast<char>(word & 0xFF));
    case Form::half: return {static_cast<char>(word & 0xFF), static_cast<char>((word >> 8) & 0xFF)};
    case Form::word:
        return {static_cast<char>(word & 0xFF), static_cast<char>((word >> 8) & 0xFF),
                static_cast<char>((word >> 16) & 0xFF), static_cast<char>(word >> 24)};
    case Form::dasm: {
        char dasm[256] = "";
        asmcore::Disassemble(address, word, dasm);
        std::snprintf(text, sizeof text, "%08lx %08lx ", static_cast<unsigned long>(address),
                      static_cast<unsigned long>(word));
        return std::string(text) + dasm + "\r\n";
    }
    }
    return {};
}

void put(std::FILE* f, const std::string& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), f); }

// Writes the header and the words; a failed transfer ends the dump with
// its code. A failed write shows when the file is put in place.
MSGS write_dump(std::FILE* f, Form form, std::uint32_t first, std::uint32_t length)
{
    put(f, header(first, length));
    for (std::uint32_t i = 0; i < length; ++i) {
        std::uint32_t word = 0;
        MSGS rc = common::getmem(first + i, 1, &word);
        if (rc != common::NO_ERR)
            return rc;
        put(f, entry(form, first + i, word));
    }
    return common::NO_ERR;
}

} // namespace

MSGS save_dump()
{
    Form form;
    if (!find_form(asmcore::ARGS[4], form))
        return common::EXPR_ERR;
    if (asmcore::ARGS[5][0])
        return common::XTRA_ARG;
    std::int32_t first = 0, length = 0;
    if (asmcore::Eval_Expression(asmcore::ARGS[2], first, asmcore::T_LONG) != asmcore::T_LONG ||
        asmcore::Eval_Expression(asmcore::ARGS[3], length, asmcore::T_LONG) != asmcore::T_LONG)
        return common::EXPR_ERR;
    if (length < 0 || length > SAVE_LENGTH_MAX)
        return common::BAD_LENGTH;
    if (std::strlen(asmcore::ARGS[1]) > SAVE_NAME_MAX)
        return common::FILE_LEN;
    platform::OutputFile f;
    if (!f.open(asmcore::ARGS[1]))
        return common::failed_because(common::OPEN_ERR, f.reason());
    Status_Line("SAVING DATA: PLEASE WAIT", 0x1F, 1, 0);
    const MSGS rc = write_dump(f.get(), form, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(length));
    // A dump is put in place only whole: a failed transfer or a failed
    // write (a full disk) keeps the old file instead of a part of the new
    // one, and says why.
    if (rc != common::NO_ERR)
        return rc;
    if (!f.commit())
        return common::failed_because(common::OPEN_ERR, f.reason());
    return common::NO_ERR;
}

} // namespace debugger::filecmd

// The core's mode flag, line state and message routine: outside the debugger
// every reported code is counted, printed as a message block on the console
// and in the list file, and a fatal one ends the program.
#include "asmcore/asm_message.h"

#include <cstring>

namespace asmcore {

AsmMessageState asm_message_state;

void write_stdout(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

namespace {

// printf-free formatting of a decimal, so that no composed text is ever
// used as a format.
std::string number(int n)
{
    return std::to_string(n);
}

std::string padded(const char* text, std::size_t width)
{
    std::string s(text);
    if (s.size() < width)
        s.append(width - s.size(), ' ');
    return s;
}

} // namespace

void set_line_text(char (&buffer)[LINE_TEXT_SIZE], const char* text)
{
    std::size_t n = text ? strnlen(text, LINE_TEXT_SIZE - 1) : 0;
    if (n)
        std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

void asm_print(const char* text)
{
    asm_console(text);
    if (list_file)
        std::fputs(text, list_file);
}

std::string compose_message_block(const char* message, const char* text)
{
    std::string block = ">>>> " + padded(msg_module, 12) + " line " + number(line_no) + ": ERROR " +
                        number(err_count) + "  WARNING " + number(warn_count) + "\n";
    block += ">>>> ";
    if (text) {
        block += text;
        block += ' ';
    }
    block += message;
    block += "\n>>>> ";
    block += src_line;
    block += '\n';
    if (std::strstr(par_line, "||")) {
        block += ">>>> ";
        block += par_line;
        block += '\n';
    }
    block += ">>>>\n";
    return block;
}

common::MSGS Asm_Message(int code, const char* text)
{
    if (KAV5D)
        return common::MSGS(code);
    if (code == common::NO_ERR || code == common::DIR_NO_ERR)
        return common::NO_ERR;

    // A code without a text (an operand class, say) is reported as an error
    // with an empty message rather than searched as a null text.
    const char* found = common::Error_Strg(code);
    const char* message = found ? found : "";
    common::MSGS result;
    if (std::strstr(message, "WARN")) {
        ++warn_count;
        result = common::D_WARN;
    } else {
        ++err_count;
        result = common::D_ERROR;
    }
    asm_print(compose_message_block(message, text).c_str());
    if (std::strstr(message, "FATAL"))
        fatal_exit_hook(1);
    return result;
}

void reset_asm_message()
{
    asm_message_state = AsmMessageState{};
}

} // namespace asmcore

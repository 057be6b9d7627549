// DOS, EDIT and KAV5A: the commands that hand the terminal to another
// program and take it back. Programs run from argument lists, never through
// a shell, except the shell DOS starts on purpose.
#include "debugger/filecmd_parts.h"

#include "debugger/globals.h"
#include "debugger/redraw.h"
#include "debugger/status_line.h"

#include "COMMON/kernel.h"
#include "COMMON/loadfile.h"
#include "COMMON/loadstate.h"
#include "platform/console.h"
#include "platform/dos.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace debugger::filecmd {

using common::MSGS;

namespace {

std::vector<std::string> split_blanks(const char* text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char* p = text;; ++p) {
        if (*p == '\0' || *p == ' ' || *p == '\t') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (*p == '\0')
                return words;
        } else {
            word += *p;
        }
    }
}

// Runs a child with the terminal in its normal mode; without a terminal
// its input is /dev/null so that it cannot take the debugger's keys.
platform::RunResult run(const std::vector<std::string>& argv)
{
    return platform::dos_run(argv, !platform::console_interactive());
}

// The terminal handed over: normal cursor, suspended, cleared.
void hand_over()
{
    platform::_setcursortype(platform::_NORMALCURSOR);
    platform::console_suspend();
    platform::console_clear_terminal();
}

// The words ask for Enter; any one key returns, as soon as it is pressed.
void wait_for_a_key() { platform::console_suspended_key("\nHit Enter to return to KAV5D"); }

MSGS take_back()
{
    platform::console_resume();
    return Redraw_All();
}

// The editor: $VISUAL, else $EDITOR (split at blanks), else vi.
std::vector<std::string> editor_command()
{
    for (const char* var : {"VISUAL", "EDITOR"}) {
        const char* value = std::getenv(var);
        if (value) {
            std::vector<std::string> words = split_blanks(value);
            if (!words.empty())
                return words;
        }
    }
    return {"vi"};
}

// The assembler beside the debugger, as the build puts it, else on PATH.
std::string assembler_path()
{
    const std::string beside = platform::dos_program_dir() + "kav5a";
    return ::access(beside.c_str(), X_OK) == 0 ? beside : "kav5a";
}

// The source of the program loaded last, found case-blind when it exists.
std::string loaded_source()
{
    const std::string source = common::derived_name(common::DASM_file, "asm");
    return platform::dos_find(source).value_or(source);
}

// The file name without the extension of its last path part: the loader
// then picks the list file by its default extension.
std::string without_extension(const std::string& name)
{
    if (!common::has_extension(name))
        return name;
    return name.substr(0, name.find_last_of('.'));
}

} // namespace

MSGS not_started(int error, const std::string& program)
{
    if (error == 0 || error == ENOMEM)
        return common::SYS_ERR;
    common::set_extmsg(("Can not start " + program + ": " + std::strerror(error)).c_str());
    return common::EXT_MSG_ERR;
}

MSGS dos_command()
{
    const std::string shell = platform::dos_comspec();
    hand_over();
    std::fputs("Type EXIT when you want to return to KAV5D\n", stdout);
    std::fflush(stdout);
    platform::RunResult result{.started = true};
    if (std::strlen(Last_Cmd) > 4)
        result = run({shell, "-c", Last_Cmd + 4});
    if (result.started)
        result = run({shell});
    MSGS redraw = take_back();
    const MSGS rc = result.started ? common::NO_ERR : not_started(result.error, shell);
    return rc != common::NO_ERR ? rc : redraw;
}

MSGS edit_command()
{
    std::vector<std::string> files = typed_words();
    if (files.empty()) {
        if (no_program(common::DASM_file))
            return common::OPEN_ERR;
        files.push_back(loaded_source());
    }
    std::vector<std::string> argv = editor_command();
    argv.insert(argv.end(), files.begin(), files.end());
    hand_over();
    const platform::RunResult result = run(argv);
    if (!result.started) {
        (void)take_back(); // the failed start is the command's code
        return not_started(result.error, argv.front());
    }
    wait_for_a_key();
    MSGS rc = take_back();
    Status_Text[0] = '\0';
    return rc;
}

MSGS kav5a_command()
{
    std::vector<std::string> files = typed_words();
    if (files.empty()) {
        if (no_program(common::DASM_file))
            return common::OPEN_ERR;
        files.push_back(loaded_source());
    } else {
        common::set_DASM_file(files.front());
    }
    std::vector<std::string> argv = {assembler_path()};
    argv.insert(argv.end(), files.begin(), files.end());
    hand_over();
    const platform::RunResult result = run(argv);
    if (!result.started) {
        (void)take_back(); // the failed start is the command's code
        return not_started(result.error, argv.front());
    }
    wait_for_a_key();
    MSGS rc = take_back();
    if (rc != common::NO_ERR)
        return rc;
    // A failed assembly leaves a stale or partial list file: load nothing.
    if (result.status != 0)
        return common::ABORT;
    Status_Text[0] = '\0';
    Status_Line("LOADING FILE: PLEASE WAIT", 0x1F, 1, 0);
    // The status line shows as much of the name as it holds; the load
    // takes the whole name.
    const std::string base = without_extension(common::DASM_file);
    copy_text(Status_Text, base.c_str());
    rc = common::Load_File(base.c_str(), common::LOAD);
    if (rc != common::NO_ERR)
        return rc;
    rc = common::Load_File(base.c_str(), common::SLOAD);
    Dasm_Addr = common::PC_Appli;
    if (rc != common::NO_ERR)
        return rc;
    return Redraw_All();
}

} // namespace debugger::filecmd

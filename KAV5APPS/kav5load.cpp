// KAV5LOAD: the command-line loader. Converts a program file into a HEX
// boot image, loads it into target memory through the kernel and starts it,
// or boot-loads it into a freshly reset board; all file work is the common
// loader's, this program decides the order of the steps and what is shown.
//
// Every message ends with a line feed, so that the shell's prompt starts a
// line of its own.
//
// Exit status: 0 when the task was done, 1 when it was not: no file to
// load, a failed conversion or load, or a key that stopped it before the
// load, so that scripts and make can tell.
#include "COMMON/helptext.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/msgs.h"
#include "COMMON/startup.h"
#include "platform/console.h"
#include "platform/program_end.h"
#include "vboard/port_backend.h"

#include <cctype>
#include <string>
#include <vector>

using namespace common;

namespace {

void show(const std::string& text)
{
    console_print(text.c_str());
}

// Arguments 2 onward, upper-cased: the words are searched for in them.
std::vector<std::string> task_words(int argc, char** argv)
{
    std::vector<std::string> words;
    for (int i = 2; i < argc; ++i) {
        std::string word = argv[i];
        for (char& c : word)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        words.push_back(word);
    }
    return words;
}

// Says, below what was shown, why the loader could not record the file.
void show_record_notice()
{
    const std::string notice = Take_Record_Notice();
    if (!notice.empty())
        show(notice + "\n");
}

bool any_holds(const std::vector<std::string>& words, const char* word)
{
    for (const std::string& w : words)
        if (w.find(word) != std::string::npos)
            return true;
    return false;
}

// The board's part: the start-up unless booting, the load or boot, and its
// result on a screen of its own.
int load(const std::string& file, bool boot)
{
    platform::clrscr();
    // A failed start-up does not stop the load: an unplugged board shows in
    // the load's own result.
    const MSGS startup = boot ? NO_ERR : Init_Communication(10000);
    if (platform::kbhit()) {
        show("User exit of KAV5LOAD before task complete\n");
        return 1; // nothing was loaded
    }
    platform::clrscr();
    show((boot ? "BOOTLOADING '" : "LOADING '") + file + "'\n");
    const MSGS halted = boot ? NO_ERR : HALT_CPU();
    MSGS rc = Load_File(file.c_str(), boot ? BOOT : LOAD);
    // Without a kernel the board's boot loader takes every word and answers
    // none, so the load looks clean though nothing was written. The halt is
    // the one step that waits for the kernel's answer: when it got none,
    // the load failed, for the start-up's reason when there is one.
    if (rc == NO_ERR && halted != NO_ERR)
        rc = startup != NO_ERR ? startup : halted;
    if (rc != NO_ERR) {
        show(std::string("\r\n") + Error_Strg(rc) + "\n");
        show_record_notice();
        return 1;
    }
    platform::clrscr();
    show("FILE '" + file + (boot ? "' BOOTLOADED WITH NO ERROR\n" : "' LOADED WITH NO ERROR\n"));
    show_record_notice();
    if (!boot)
        (void)RUN_CPU();
    return 0;
}

int kav5load_main(int argc, char** argv)
{
    set_command_line(argc, argv);
    platform::clrscr();
    Edit_Help_Msg("KAV5LOAD", "file [boot][FILE2HEX][NOLOAD]",
                  "  boot              Bootload 'file'\r\n"
                  "  FILE2HEX          Convert file.* to file.HEX\r\n"
                  "  NOLOAD            Only do conversion\r\n");
    (void)Scan_Command_line("KAV5LOAD");
    if (argc < 2) {
        show("You must specify a file to load\n");
        return 1;
    }
    (void)Detect_Windows();
    // The whole name, however long: the loader refuses one that is too long.
    std::string file = argv[1];
    const std::vector<std::string> words = task_words(argc, argv);

    if (any_holds(words, "FILE2HEX")) {
        const MSGS rc = Load_File(file.c_str(), FILE2HEX);
        if (rc != NO_ERR) {
            show("\n>>>> FILE2HEX conversion error for " + file + "\n");
            // Why it failed, below: the file is missing, its name too long,
            // the disk full ...
            if (const char* why = Error_Strg(rc))
                show(std::string(why) + "\n");
            show_record_notice();
            return 1;
        }
        // The image the conversion wrote, by the name it really has.
        file = Output_file;
    }
    if (any_holds(words, "NOLOAD")) {
        show("\n>>>> NOLOAD " + file + "\n");
        show_record_notice();
        return 0;
    }
    const bool boot = any_holds(words, "BOOT");

    // Every screen of the load is cleared before the next, so the link's
    // notice is kept before the start-up would say it, and said once they
    // are all gone, after the terminal is given back: the last line the
    // user reads, with or without a board.
    const std::string& notice = Link_Notice();
    const int status = load(file, boot);
    if (!notice.empty()) {
        platform::console_shutdown();
        show(notice + "\n");
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    vboard::install_port_backend();
    return platform::run_program([&] { return kav5load_main(argc, argv); });
}

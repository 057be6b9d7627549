// What KAV5A shows and writes besides the core's lines: the screen echo of
// the list file's own lines, the quiet setting, and the program's end.
#include "assembler/kav5a.h"

#include <cstdio>
#include <string>
#include <utility>

#include "asmcore/asm_message.h"
#include "platform/console.h"
#include "platform/program_end.h"

namespace kav5a {

Kav5aState kav5a_state;

void reset_kav5a()
{
    kav5a_state = Kav5aState{};
}

// The console moves to a new row on a line feed but keeps the column, as
// a DOS screen did, so every bare line feed gets its carriage return.
void screen_print(const char* text)
{
    std::string out;
    char before = '\0';
    for (const char* p = text; *p; ++p) {
        if (*p == '\n' && before != '\r')
            out += '\r';
        out += *p;
        before = *p;
    }
    if (kav5a_state.screen_held)
        kav5a_state.held_screen += out;
    else
        platform::cputs(out.c_str());
}

void List_Print(const char* text)
{
    if (asmcore::list_file)
        std::fputs(text, asmcore::list_file);
    if (!quiet)
        screen_print(text);
}

void Screen_On()
{
    quiet_save = quiet;
    quiet = 0;
}

void Screen_Restore()
{
    quiet = quiet_save;
}

void Hold_Screen() { kav5a_state.screen_held = true; }

int Asm_Finish(int status)
{
    kav5a_state.screen_held = false;
    const std::string held = std::exchange(kav5a_state.held_screen, std::string());
    if (finish_list_file())
        platform::cputs(held.c_str());
    else
        status = 1;
    if (pause_at_end) {
        screen_print("PAUSED: Hit key to exit");
        platform::getch();
    }
    platform::console_shutdown();
    return status;
}

void Asm_Exit(int status)
{
    // The way back to main closes the source files still open.
    platform::end_program(Asm_Finish(status));
}

} // namespace kav5a

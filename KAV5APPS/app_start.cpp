// The applications' start-up: link retries, the target program's halt,
// load and run, and the restart, the same in every program that drives one.
#include "KAV5APPS/app_start.h"

#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/startup.h"
#include "platform/console.h"

#include <cstdio>
#include <string>

using namespace common;

namespace kav5apps {

namespace {

// A start-up that fails at once (a missing kernel file) is tried again no
// sooner than a real port's time-outs would let it: the retries wait for a
// key in between and cost next to nothing.
constexpr unsigned RETRY_PAUSE_MS = 100;
constexpr unsigned KEY_LOOK_MS = 10;

enum class Pause { Over, Key, NoKeys };

Pause retry_pause()
{
    for (unsigned waited = 0;; waited += KEY_LOOK_MS) {
        if (platform::kbhit())
            return Pause::Key;
        if (platform::console_keys_ended())
            return Pause::NoKeys;
        if (waited >= RETRY_PAUSE_MS)
            return Pause::Over;
        platform::delay(KEY_LOOK_MS);
    }
}

} // namespace

bool Start_Link(int loops, int* status)
{
    while (Init_Communication(loops) != NO_ERR) {
        switch (retry_pause()) {
        case Pause::Key:
            *status = 0;
            return false;
        case Pause::NoKeys:
            *status = 1;
            return false;
        case Pause::Over:
            break;
        }
    }
    return true;
}

void Show_Link_Notice()
{
    const std::string& notice = Link_Notice();
    if (notice.empty())
        return;
    const int x = platform::wherex();
    const int y = platform::wherey();
    platform::text_info info{};
    platform::gettextinfo(&info);
    platform::textattr(7);
    platform::gotoxy(1, info.screenheight);
    platform::cputs(notice.c_str());
    platform::textattr(info.attribute);
    platform::gotoxy(x, y);
}

MSGS Halt_Load_Run(const char* file)
{
    // A halt or a run that fails is not reported: a link that failed shows
    // in the load, a target that does not run in its frames or blocks.
    (void)HALT_CPU();
    const MSGS rc = Load_File(file, LOAD);
    if (rc == NO_ERR)
        (void)RUN_CPU();
    return rc;
}

void Show_Load_Failure(const char* file, MSGS rc)
{
    const char* text = Error_Strg(rc);
    char line[300];
    std::snprintf(line, sizeof line, "%s %s\n", file, text ? text : "");
    console_print(line);
}

bool Start_Target(const char* file)
{
    const MSGS rc = Halt_Load_Run(file);
    if (rc != NO_ERR) {
        Show_Load_Failure(file, rc);
        return false;
    }
    return true;
}

bool Start_Program(int loops, const char* file, int* status)
{
    if (!Start_Link(loops, status))
        return false;
    if (!Start_Target(file)) {
        *status = 1;
        return false;
    }
    return true;
}

void Restart_Board()
{
    console_print("Communications are being reinitialized");
    (void)KAV_reset(); // the start-up that follows tests the board
}

bool Wait_For_Key()
{
    while (!platform::kbhit()) {
        if (platform::console_keys_ended())
            return false;
        platform::delay(1);
    }
    return true;
}

} // namespace kav5apps

// The applications' start-up: link retries, the target program's halt,
// load and run, and the restart, the same in every program that drives one.
#include "KAV5APPS/app_start.h"

#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/startup.h"
#include "platform/console.h"

#include <cstdio>

using namespace common;

namespace kav5apps {

bool Start_Link(int loops, int* status)
{
    while (Init_Communication(loops) != NO_ERR) {
        if (platform::kbhit()) {
            *status = 0;
            return false;
        }
        if (platform::console_keys_ended()) {
            *status = 1;
            return false;
        }
    }
    return true;
}

MSGS Halt_Load_Run(const char* file)
{
    HALT_CPU();
    const MSGS rc = Load_File(file, LOAD);
    if (rc == NO_ERR)
        RUN_CPU();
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
    KAV_reset();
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

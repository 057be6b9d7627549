// KAV5HELP's entry: the program itself lives in the kav5help module.
#include "helpview/kav5help.h"
#include "platform/console.h"
#include "platform/program_end.h"

int main(int argc, char** argv)
{
    const int status = platform::run_program([&] { return kav5help::run(argc, argv); });
    platform::console_shutdown(); // the terminal gets the last screen back
    return status;
}

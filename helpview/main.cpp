// KAV5HELP's entry: the program itself lives in the kav5help module.
#include "helpview/kav5help.h"
#include "platform/console.h"

int main(int argc, char** argv)
{
    int status = kav5help::run(argc, argv);
    platform::console_shutdown(); // the terminal gets the last screen back
    return status;
}

// A small program that shows each key it gets: its BIOS word, the shift
// flags that came with it and how many times it looked for a key before
// the key came, on the screen and, without a terminal, as a plain line on
// standard output. Esc ends it. The argument "wait" reads keys with a
// blocking wait instead of polling; between its looks, "delay" delays
// 10 ms, "link" reads a port whose board runs 10 ms meanwhile, and "slice"
// gives its time slice away; "tall" asks for the 43/50-row text mode. The
// scripted-console tests and the terminal's key tests drive it.
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/multiplex.h"
#include "platform/portio.h"
#include "platform/program_end.h"

#include <cstdio>
#include <cstring>

namespace {

// A board whose every read takes it 10 ms, the access included.
uint8_t slow_board_in(void*, uint16_t)
{
    platform::port_time_passed(9999);
    return 0;
}

void board_out(void*, uint16_t, uint8_t) {}

int probe(int argc, char** argv)
{
    bool blocking = false, idle = false, link = false, slice = false, tall = false;
    for (int i = 1; i < argc; ++i) {
        blocking = blocking || std::strcmp(argv[i], "wait") == 0;
        idle = idle || std::strcmp(argv[i], "delay") == 0;
        link = link || std::strcmp(argv[i], "link") == 0;
        slice = slice || std::strcmp(argv[i], "slice") == 0;
        tall = tall || std::strcmp(argv[i], "tall") == 0;
    }
    if (link || slice)
        platform::set_port_backend({slow_board_in, board_out, nullptr});
    platform::textmode(tall ? platform::C4350 : platform::C80);
    platform::cputs(blocking ? "Keys, waited for:\r\n" : "Keys, polled for:\r\n");
    for (;;) {
        long looks = 0;
        if (!blocking)
            while (!platform::kbhit()) {
                ++looks;
                if (idle)
                    platform::delay(10);
                if (link)
                    (void)platform::inportb(0x379);
                if (slice)
                    platform::mpx_release_timeslice();
            }
        const int shift = blocking ? 0 : platform::bioskey(2);
        const int key = platform::bioskey(0);
        platform::cprintf("%04X %d %ld\r\n", key, shift, looks);
        if (!platform::console_interactive()) // on a terminal the screen alone shows it
            std::printf("%04X %d %ld\n", key, shift, looks);
        if (key == platform::keyword::ESC)
            return 0;
    }
}

} // namespace

int main(int argc, char** argv)
{
    return platform::run_program([&] { return probe(argc, argv); });
}

// KAV_HLL's steps, for its program and its tests: a running target program
// followed in its C source through the COFF line table.
#pragma once

#include "COMMON/msgs.h"

#include <string>

namespace kav_hll {

// KAV_HLL's state, as at start-up.
struct KavHllState {
    int speed = 3;              // pause between samples in 10 ms, 0..10
    int first_line = 0;         // the window's first source line
    int last_line = 0;          // and its last
    int debug_line = 0;         // the current PC's line (0 or below: none)
    char whirly[2] = "-";       // the activity mark
    std::string KAV_APP;        // the file named by the loader's record
    std::string HLLfunction;    // the function that holds the current PC
    std::string filename;       // the source file shown
    bool first_pass = true;     // the window is drawn on the first pass
    int shown_line = 0;         // and then whenever the line differs from this
};

extern KavHllState state;

void reset_kav_hll();

// Reads the loader's record and loads the symbols of the COFF file it
// names; false (with the message shown) when that cannot be done.
bool get_file_name();
void check_key();
// Makes the saved PC current: a free-running target is halted and run
// again inside one claim of the port. The FREERUN read's code, RECV_ERR for
// a halt that was not sent or not answered, else the run's code. When a
// command word could not be sent, *unsent is its send's code (else NO_ERR):
// the target may then stand halted.
common::MSGS UPDATE_CPU(common::MSGS* unsent = nullptr);
common::MSGS HLL_SRCE_LINE();
void Disp_Limits();
common::MSGS Display_Source();
void advance_whirly();
// One pass of the main loop: a waiting key, the PC sampled and its line
// shown, the status rows. A link that fails ends the program.
void Follow_Pass();

int kav_hll_main(int argc, char** argv);

} // namespace kav_hll

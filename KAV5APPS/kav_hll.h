// KAV_HLL's steps, for its program and its tests: a running target program
// followed in its C source through the COFF line table.
#pragma once

#include "COMMON/msgs.h"

#include <string>

namespace kav_hll {

extern int speed, first_line, last_line, debug_line;
extern char whirly[2];
extern std::string KAV_APP, HLLfunction, filename;

void reset_kav_hll();

// Reads the loader's record and loads the symbols of the COFF file it
// names; false (with the message shown) when that cannot be done.
bool get_file_name();
void check_key();
common::MSGS UPDATE_CPU();
common::MSGS HLL_SRCE_LINE();
void Disp_Limits();
common::MSGS Display_Source();
void advance_whirly();

int kav_hll_main(int argc, char** argv);

} // namespace kav_hll

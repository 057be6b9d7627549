// The loader's shared vocabulary: what is done with a file (TASK), the
// entry point and name of the program read last, the COFF version, and the
// bus-control words that boot images carry.
#pragma once

#include <cstdint>
#include <string>

namespace common {

enum TASK : int {
    LOAD = 0,     // write the words into target memory, then set the PC
    BOOT = 1,     // reset the board and stream the program to its boot loader
    FILE2HEX = 2, // convert a list or COFF file into a HEX boot image
    BOOTHEX = 3,  // reset the board and stream a HEX boot image
    LOADHEX = 4,  // write a HEX boot image into target memory (smart load)
    KAV2COFF = 5, // convert a list file into a COFF file
    MEM2COFF = 6, // write a block of target memory as a COFF file
    MEM2HEX = 7,  // write a block of target memory as a HEX boot image
    SLOAD = 8,    // read the symbols only
};

extern uint32_t ENTRY;        // entry address of the program read last
extern std::string DASM_file; // list or COFF file whose header was accepted last
extern int CoffVer;           // version of the last COFF file; each load sets -1 first
extern uint32_t WSTATE;       // wait states merged into the strobe word
extern uint32_t IOSTRB;       // K52 IOSTRB bus-control value
extern uint32_t STRB0;        // STRB0 bus-control value
extern uint32_t STRB1;        // K52 STRB1 bus-control value
extern const char* const KAVEXT; // ".KAV"
extern const char* const OUTEXT; // ".OUT"

// Longest name DASM_file keeps, as the original 120-character buffer did.
constexpr std::size_t DASM_FILE_MAX = 119;

// Sets DASM_file, cut to DASM_FILE_MAX characters.
void set_DASM_file(const std::string& name);

// The strobe control word for a section starting at word address `address`:
// the base word with the low byte of the bus-control register serving it.
uint32_t STRB(uint32_t address, int sign_ext, int mem_width, int data_size);

// Back to the initial values.
void reset_loadstate();

} // namespace common

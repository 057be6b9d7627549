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

// The loader's state, one record per program.
struct LoadState {
    uint32_t ENTRY = 0;        // entry address of the program read last
    std::string DASM_file;     // list or COFF file whose header was accepted last
    int CoffVer = 0;           // version of the last COFF file; each load sets -1 first
    std::string Output_file;   // the path the last conversion or memory save wrote, empty when none did
    std::string record_notice; // why the last record could not be written, until a program takes it
    std::string record_told;   // the last such reason taken: not given again
    uint32_t WSTATE = 7;       // wait states merged into the strobe word
    uint32_t IOSTRB = 0xF8;    // K52 IOSTRB bus-control value
    uint32_t STRB0 = 0x10F8;   // STRB0 bus-control value
    uint32_t STRB1 = 0x10F8;   // K52 STRB1 bus-control value
};
extern LoadState load_state;

// The state by its own names.
inline constexpr uint32_t& ENTRY = load_state.ENTRY;
inline constexpr std::string& DASM_file = load_state.DASM_file;
inline constexpr int& CoffVer = load_state.CoffVer;
inline constexpr std::string& Output_file = load_state.Output_file;
inline constexpr uint32_t& WSTATE = load_state.WSTATE;
inline constexpr uint32_t& IOSTRB = load_state.IOSTRB;
inline constexpr uint32_t& STRB0 = load_state.STRB0;
inline constexpr uint32_t& STRB1 = load_state.STRB1;

extern const char* const KAVEXT; // ".KAV"
extern const char* const OUTEXT; // ".OUT"

// Longest name DASM_file keeps (a 120-character text with its terminator):
// the lines built from it, such as the "SLOAD name" that CSAVE writes, are
// sized for it.
constexpr std::size_t DASM_FILE_MAX = 119;

// Sets DASM_file, cut to DASM_FILE_MAX characters.
void set_DASM_file(const std::string& name);

// The strobe control word for a section starting at word address `address`:
// the base word with the low byte of the bus-control register serving it.
uint32_t STRB(uint32_t address, int sign_ext, int mem_width, int data_size);

// A fresh record: back to the initial values.
void reset_loadstate();

} // namespace common

// EEBURN's steps, for its program and its tests: programming a HEX boot
// image into a byte-wide EEPROM through the resident kernel.
#pragma once

#include "COMMON/msgs.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace eeburn {

// EEBURN's settings, as at start-up.
struct EeburnState {
    int write_delay = 3;                  // ms after each byte write, 0..10
    uint32_t eeprom_address = 0x809800;   // where programming starts
    uint32_t window_address = 0x809800;   // first of the 32 words shown
    std::string file_name = "NOFILE.HEX"; // the HEX image
};

extern EeburnState state;

void reset_eeburn(); // the settings as at start-up

// Everything from the first "." of the last path part becomes ".HEX"
// (appended when there is none); the name keeps its case.
std::string hex_name(const std::string& typed);

// True when the address or the address + 32 lies in the host-port region.
bool hits_host_port(uint32_t address);

// Sets bits 3-7 of both bus-control words, writing back only a word that
// was read. The first transfer that fails ends it: its code, and in *call
// the transfer's name ("getmem" or "putmem").
common::MSGS set_wait_states(const char** call = nullptr);

common::MSGS Burn_Byte(uint32_t address, uint32_t value);
common::MSGS Burn_Word(uint32_t address, uint32_t value);
// What programming an image did: the values programmed, and whether the
// image held lines past those that one programming takes (left out).
struct BurnTally {
    std::size_t programmed = 0;
    bool cut = false;
};

// Programs the image from the EEPROM address up. Every line after the
// title gives one value (a line without a number gives 0); an image with a
// number that does not fit 32 bits is refused whole.
common::MSGS Burn_Hex_File(const std::string& name, BurnTally* tally = nullptr);

// One key of the main loop; false for Q.
bool Burn_Keys();

// Draws the screen from the 32 words of the window.
void draw_screen(const uint32_t* words);

int eeburn_main(int argc, char** argv);

} // namespace eeburn

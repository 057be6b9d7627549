// Calls shared by the virtual board's own files: not for the host side.
#pragma once

#include "vboard/vboard.h"

namespace vboard {

// Memory (memory.cpp).
uint32_t read_word(const Board& board, uint32_t address);
void write_word(Board& board, uint32_t address, uint32_t value);
// The memory behind an address, devices left aside.
void store_word(Board& board, uint32_t address, uint32_t value);
// A read by the bus: as read_word, but a device with state of its own (the
// EEPROM's write cycle) sees it.
uint32_t bus_read(Board& board, uint32_t address);

// Residency (residency.cpp): room for `pages` pages of the pool behind the
// record before the page holding `address` is first written. A record of a
// state file grows its file, and says why when it cannot; any other record
// has its room already.
bool make_room(Board& board, uint32_t pages, uint32_t address);
// True when page `slot` of the pool lies in what backs the record: for a
// state file, in the file as it is now (a record changed under the program
// may name a page the file never had).
bool page_backed(const Board& board, uint32_t slot);

// EEPROM (eeprom.cpp): true when the address is the device's, with the word.
bool eeprom_read(Board& board, uint32_t address, uint32_t& word);
bool eeprom_write(Board& board, uint32_t address, uint32_t value);

// Kernel (kernel.cpp): one whole word from the host, and the next reply word.
void kernel_word(Board& board, uint32_t word);
bool next_reply_word(Board& board, uint32_t& word);
void clear_reply(Board& board);
void stop_kernel(Board& board);
// The running user program's share of a status read of the host.
void advance_program(Board& board);
// True when the user program may use the processor now: it runs, no model
// stands in for it, the board is not silent, and the kernel (when one
// runs) is not busy with the host.
bool program_may_run(const Board& board);
// The processor stopped the program (a breakpoint or an illegal word): the
// kernel saves its context and, for a breakpoint, tells the host; a booted
// program without the kernel just stops.
void program_stopped(Board& board, CpuStop stop);
// A boot stream that did not bring the kernel starts its program at the
// entry, on a processor fresh from reset.
void start_booted_program(Board& board, uint32_t entry);

// The state of a command that a host began, as the kernel keeps it: true
// when an exchange can leave it so; and the command dropped, the kernel
// back at a command boundary.
bool command_state_possible(const Board& board);
void drop_command(Board& board);

// Port logic (port.cpp): put the next reply word on the lines when none is.
void present_next(Board& board);

// Taking over the link from a program that died inside an exchange, or from
// a record that no exchange left so: true when the link's state is one an
// exchange can leave (the strobe as the control lines hold it, a word's
// bytes, a reply under way, the kernel's command, the boot loader's
// stream), never one that a step of the board leaves only halfway; and the
// exchange dropped, the board back at a command boundary. The words the
// exchange wrote stay in memory; a boot stream cut halfway takes nothing
// more until the next reset.
bool link_state_possible(const Board& board);
void drop_exchange(Board& board);

// Boot loader (boot.cpp): a byte taken while no kernel runs.
void boot_byte(Board& board, uint8_t byte);
void boot_restart(Board& board); // a reset: wait for a new stream
void boot_cut(Board& board);     // a stream cut off: ignore the rest until a reset
// True when the loader's state is one a stream can leave.
bool boot_state_possible(const Board& board);

// Faults (faults.cpp).
bool link_dead(const Board& board);
bool board_silent(const Board& board);
uint32_t reply_as_sent(const Board& board, uint32_t word);
void count_word(Board& board);
// The test's hold of a halt (Faults::hold_next_halt), taken when it is set.
void hold_if_asked(Board& board);

} // namespace vboard

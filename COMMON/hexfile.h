// HEX boot images and the target data sink through which the list-file and
// COFF readers pass every word they produce.
#pragma once

#include "COMMON/loadstate.h"
#include "COMMON/msgs.h"

#include <cstdint>
#include <cstdio>

namespace common {

// Hands one word to where the task sends it: target memory (LOAD), the boot
// loader (BOOT), an image line (FILE2HEX), a COFF file (KAV2COFF) or nowhere
// (SLOAD). `out` is the output file of the conversions.
MSGS data2target(uint32_t word, uint32_t address, TASK task, const char* comment, std::FILE* out);

// Writes `count` words of target memory from `first` on as a HEX boot image,
// named as `name` with the extension "hex"; a save of no words is the boot
// header and the terminator alone. A save that fails (a read, a write, a
// full disk) leaves the old image as it was, or none.
MSGS Save_Mem_HEX(const char* name, uint32_t first, uint32_t count);

// Boots the board from a HEX image (BOOTHEX) or writes its blocks into
// target memory through the kernel (LOAD, LOADHEX), a block longer than
// 10000 words in memory writes of 10000 words at most. The image is checked
// whole first: FATAL_OPEN when it cannot be opened, OPEN_ERR for a title
// of the other board, a line without a number, a missing terminator, a
// size line cut short or lines of words after the terminator (blocks that
// ended early), and on the K51 BOOT_RNG for a boot that would reach
// 0x809800-0x809801, with nothing sent. A boot holds the multitasking guard for its whole stream.
MSGS Load_Hex_File(const char* name, TASK task);

// True when the image reads whole for the board selected, as a load takes
// it: a cache image that does not is made again from its source.
bool Hex_Image_Whole(const char* name);

} // namespace common

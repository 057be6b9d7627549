// The map of the target's address space that keeps breakpoints and memory
// writes out of reserved memory, and marks reserved words in the windows.
#pragma once

#include "COMMON/msgs.h"

#include <array>
#include <cstdint>

namespace debugger {

enum MEM_ATTR : int { MEM_BOOT = 0, MEM_VALID = 2, MEM_RESERVED = 3 };

struct MEM_MAP {
    std::uint32_t start;
    std::uint32_t length; // 0 ends the table
    int attr;
};

// The rows in the order they are searched; the first that holds a word
// decides for it.
constexpr int MEM_MAP_ROWS = 66;
extern const std::array<MEM_MAP, MEM_MAP_ROWS> Mem_Map;

// OUT_MAP when any word of first..last is reserved, or the range wraps.
common::MSGS Check_Mem_Map(std::uint32_t first, std::uint32_t last);

} // namespace debugger

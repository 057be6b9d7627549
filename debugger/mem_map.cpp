// The map of the target's address space: the on-chip blocks, the boot
// area, external memory and the peripheral page word by word. A range is
// checked word by word, so that one crossing rows cannot reach a reserved
// word.
#include "debugger/mem_map.h"

#include <algorithm>

namespace debugger {

using common::MSGS;

namespace {

constexpr std::uint32_t PERIPHERAL_FIRST = 0x808000;
constexpr std::uint32_t PERIPHERAL_END = 0x808070;

// The peripheral registers that exist; every other word of 0x808000-0x80806F
// is reserved.
constexpr std::array<std::uint32_t, 32> PERIPHERAL_WORDS = {
    0x808000, 0x808004, 0x808006, 0x808008, 0x808010, 0x808014, 0x808016, 0x808018,
    0x808020, 0x808024, 0x808028, 0x808030, 0x808034, 0x808038, 0x808040, 0x808042,
    0x808043, 0x808044, 0x808045, 0x808046, 0x808048, 0x80804C, 0x808050, 0x808052,
    0x808053, 0x808054, 0x808055, 0x808056, 0x808058, 0x80805C, 0x808060, 0x808064,
};

constexpr bool is_peripheral_word(std::uint32_t a)
{
    for (std::uint32_t w : PERIPHERAL_WORDS)
        if (w == a)
            return true;
    return false;
}

constexpr std::array<MEM_MAP, MEM_MAP_ROWS> build_mem_map()
{
    std::array<MEM_MAP, MEM_MAP_ROWS> map{};
    int n = 0;
    map[n++] = {0x809800, 0x400, MEM_VALID};
    map[n++] = {0x809C00, 0x400, MEM_VALID};
    map[n++] = {0x80A000, 0xEFFFFF, MEM_VALID};
    map[n++] = {0x000000, 0x1000, MEM_BOOT};
    map[n++] = {0xF00000, 0x100000, MEM_RESERVED};
    map[n++] = {0x001000, 0x7FF000, MEM_VALID};
    map[n++] = {0x800000, 0x8000, MEM_RESERVED};
    // The peripheral page word by word: one valid row per register, one
    // reserved row per run of words between them.
    for (std::uint32_t a = PERIPHERAL_FIRST; a < PERIPHERAL_END;) {
        if (is_peripheral_word(a)) {
            map[n++] = {a, 1, MEM_VALID};
            ++a;
            continue;
        }
        std::uint32_t end = a;
        while (end < PERIPHERAL_END && !is_peripheral_word(end))
            ++end;
        map[n++] = {a, end - a, MEM_RESERVED};
        a = end;
    }
    map[n++] = {0x808070, 0x1790, MEM_RESERVED};
    map[n++] = {0x1000000, 0xFE000000, MEM_RESERVED};
    map[n++] = {0, 0, MEM_RESERVED};
    return n == MEM_MAP_ROWS ? map : std::array<MEM_MAP, MEM_MAP_ROWS>{};
}

constexpr std::uint64_t row_end(const MEM_MAP& row) { return std::uint64_t{row.start} + row.length; }

// The row that decides for one word: the first that holds it, or none.
const MEM_MAP* deciding_row(std::uint64_t a)
{
    for (const MEM_MAP& row : Mem_Map) {
        if (row.length == 0)
            return nullptr;
        if (row.start <= a && a < row_end(row))
            return &row;
    }
    return nullptr;
}

// The first address after a at which some row starts or ends: up to there
// every word has the same deciding row as a.
std::uint64_t next_boundary(std::uint64_t a)
{
    std::uint64_t next = std::uint64_t{1} << 32;
    for (const MEM_MAP& row : Mem_Map) {
        if (row.length == 0)
            break;
        if (row.start > a)
            next = std::min<std::uint64_t>(next, row.start);
        if (row_end(row) > a)
            next = std::min(next, row_end(row));
    }
    return next;
}

} // namespace

const std::array<MEM_MAP, MEM_MAP_ROWS> Mem_Map = build_mem_map();
static_assert(build_mem_map()[MEM_MAP_ROWS - 2].start == 0x1000000, "the memory map lost a row");

MSGS Check_Mem_Map(std::uint32_t first, std::uint32_t last)
{
    // A range that wraps round the address space holds reserved words.
    if (last < first)
        return common::OUT_MAP;
    // Every word counts on its own, so that a range crossing rows cannot
    // carry a write into reserved memory.
    for (std::uint64_t a = first; a <= last; a = next_boundary(a)) {
        const MEM_MAP* row = deciding_row(a);
        if (row && row->attr == MEM_RESERVED)
            return common::OUT_MAP;
    }
    return common::NO_ERR;
}

} // namespace debugger

// The breakpoint table, its planting into target memory around a run, the
// box that lists it, and the map of the target's address space that keeps
// breakpoints and memory writes out of reserved memory.
#include "debugger/runctl.h"

#include "debugger/globals.h"

#include "COMMON/kernel.h"
#include "COMMON/textwin.h"
#include "platform/console.h"

#include <algorithm>
#include <cstdio>

namespace debugger {

using common::MSGS;

std::array<BP_ENTRY, BP_MAX> BP_Table{};

namespace {

// ---- The memory map ---------------------------------------------------------------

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

// ---- The breakpoint box -----------------------------------------------------------

constexpr int BOX_X = 30;
constexpr int BOX_BOTTOM = 23;     // the frame's last row
constexpr int BOX_ONE_COLUMN = 21; // entries that fit above it in one column
constexpr int ENTRY_CELLS = 14;

int find_row(std::uint32_t address)
{
    for (int i = 0; i < BP_Count; ++i)
        if (BP_Table[static_cast<std::size_t>(i)].addr == address)
            return i;
    return -1;
}

constexpr bool is_delayed_branch(std::uint32_t w)
{
    return (w & 0xFF000000) == 0x61000000 || (w & 0xFDE00000) == 0x68200000 ||
           (w & 0xFC200000) == 0x6C200000;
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

char Is_Breakpoint(std::uint32_t address)
{
    const int i = find_row(address);
    return i >= 0 && BP_Table[static_cast<std::size_t>(i)].code != BP_Opcode ? 1 : 0;
}

MSGS Set_Breakpoint(std::uint32_t a)
{
    if (BP_Count >= BP_MAX)
        return common::TOO_MANY_BRKPT;
    if (find_row(a) >= 0)
        return common::NO_ERR;
    if (Check_Mem_Map(a, a) == common::OUT_MAP)
        return common::OUT_MAP;
    std::uint32_t before[3] = {};
    MSGS rc = common::getmem(a - 3, 3, before);
    if (rc != common::NO_ERR)
        return rc;
    for (std::uint32_t w : before)
        if (is_delayed_branch(w))
            return common::DELAYED_ERR;
    std::uint32_t code = 0;
    if ((rc = common::getmem(a, 1, &code)) != common::NO_ERR)
        return rc;
    BP_Table[static_cast<std::size_t>(BP_Count++)] = {a, code, false};
    return common::NO_ERR;
}

MSGS Clear_Breakpoint(std::uint32_t a)
{
    if (a == 0) {
        const MSGS rc = Remove_Breakpoints();
        if (rc != common::NO_ERR)
            return rc;
        BP_Count = 0;
        return common::NO_ERR;
    }
    const int i = find_row(a);
    if (i < 0)
        return common::NO_BRKPT;
    BP_ENTRY& row = BP_Table[static_cast<std::size_t>(i)];
    // Only a planted word is ours to put back: a word written while the
    // target was halted belongs where it is.
    if (row.planted) {
        const MSGS rc = common::putmem(a, 1, &row.code);
        if (rc != common::NO_ERR)
            return rc;
    }
    std::copy(BP_Table.begin() + i + 1, BP_Table.begin() + BP_Count, BP_Table.begin() + i);
    --BP_Count;
    return common::NO_ERR;
}

MSGS Plant_Breakpoints()
{
    for (int i = 0; i < BP_Count; ++i) {
        BP_ENTRY& row = BP_Table[static_cast<std::size_t>(i)];
        if (row.planted)
            continue; // planting twice would save the breakpoint word as the row's own
        std::uint32_t word = 0;
        MSGS rc = common::getmem(row.addr, 1, &word);
        if (rc != common::NO_ERR)
            return rc;
        // A breakpoint word already there is one of ours whose planting
        // failed half-way: the row keeps the word it had.
        if (word != BP_Opcode)
            row.code = word;
        if ((rc = common::putmem(row.addr, 1, &BP_Opcode)) != common::NO_ERR)
            return rc;
        row.planted = true;
    }
    return common::NO_ERR;
}

MSGS Remove_Breakpoints()
{
    for (int i = 0; i < BP_Count; ++i) {
        BP_ENTRY& row = BP_Table[static_cast<std::size_t>(i)];
        if (!row.planted)
            continue;
        const MSGS rc = common::putmem(row.addr, 1, &row.code);
        if (rc != common::NO_ERR)
            return rc;
        row.planted = false;
    }
    return common::NO_ERR;
}

MSGS Show_Breakpoints()
{
    if (BP_Count == 0)
        return common::NO_ERR;
    // Beyond 21 entries a single column would start above the screen: the
    // box then lists them in two columns, top to bottom, left to right.
    const int columns = BP_Count > BOX_ONE_COLUMN ? 2 : 1;
    const int rows = (BP_Count + columns - 1) / columns;
    common::WINDOW* win = common::KAVCreateWindow(BOX_X, BOX_BOTTOM - 1 - rows, columns * ENTRY_CELLS + 2,
                                                  rows + 2, " BREAKPOINTS ", common::FRAME_DOUBLE, 7, 7);
    common::OpenWindow(win);
    common::EnableWindow(win);
    for (int i = 0; i < BP_Count; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "  %02d : %06lx", i + 1,
                      static_cast<unsigned long>(BP_Table[static_cast<std::size_t>(i)].addr));
        common::PutString(win->x + (i / rows) * ENTRY_CELLS, win->y + i % rows, ENTRY_CELLS, text,
                          static_cast<char>(win->tattr), 3);
    }
    platform::key_wait_pending();
    platform::bioskey(0);
    common::DisableWindow(win);
    common::CloseWindow(win);
    common::EraseWindow(win);
    return common::NO_ERR;
}

void reset_runctl()
{
    BP_Table = {};
    BP_Count = 0;
}

} // namespace debugger

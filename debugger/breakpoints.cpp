// The breakpoint table: setting a breakpoint reads the word that belongs
// at its address and refuses reserved memory and the three words after a
// delayed branch; the table goes into target memory only while the target
// runs, each row's word taken out again afterwards.
#include "debugger/breakpoints.h"

#include "debugger/mem_map.h"

#include "COMMON/kernel.h"

#include <algorithm>

namespace debugger {

using common::MSGS;

namespace {

struct BreakpointsState {
    std::array<BP_ENTRY, BP_MAX> BP_Table{};
    int BP_Count = 0;
};

BreakpointsState state;

} // namespace

std::array<BP_ENTRY, BP_MAX>& BP_Table = state.BP_Table;
int& BP_Count = state.BP_Count;

namespace {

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

void reset_breakpoints() { state = BreakpointsState{}; }

} // namespace debugger

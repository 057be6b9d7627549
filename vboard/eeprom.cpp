// A byte-wide EEPROM on the external bus, as EEBURN programs it: one byte
// per word address, a write cycle that data polling waits out, and faults
// (a stuck bit, a cycle too long) for the programmer's error paths. The
// bytes live in external memory like any other word; the device only
// filters what the bus sees.
#include "vboard/internal.h"

namespace vboard {
namespace {

bool in_device(const Eeprom& e, uint32_t address)
{
    return e.words != 0 && address - e.base < e.words;
}

} // namespace

Eeprom& eeprom(Board& board)
{
    return board.eeprom;
}

bool eeprom_read(Board& board, uint32_t address, uint32_t& word)
{
    Eeprom& e = board.eeprom;
    if (!in_device(e, address))
        return false;
    const uint32_t byte = read_word(board, address) & 0xFF;
    if (e.busy && address == e.busy_address) {
        word = byte ^ 0x80; // data polling: bit 7 inverted until the cycle ends
        if (--e.busy_left == 0)
            e.busy = false;
        return true;
    }
    word = byte;
    return true;
}

bool eeprom_write(Board& board, uint32_t address, uint32_t value)
{
    Eeprom& e = board.eeprom;
    if (!in_device(e, address))
        return false;
    if (e.busy) {
        ++e.writes_ignored;
        return true;
    }
    const uint32_t byte = (value & 0xFF) | e.stuck_high;
    store_word(board, address, byte);
    ++e.writes_taken;
    e.busy = e.cycle_reads != 0;
    e.busy_address = address;
    e.busy_left = e.cycle_reads;
    return true;
}

} // namespace vboard

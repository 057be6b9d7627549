// The board's memory map: on-chip RAM, peripheral registers and sparse
// external memory; every word 32 bits.
#include "vboard/internal.h"

namespace vboard {
namespace {

bool in_onchip(uint32_t address)
{
    return address - kOnChipBase < kOnChipWords;
}

bool in_peripheral(const Board& board, uint32_t address)
{
    if (address - kPeripheralBase >= kPeripheralWords)
        return false;
    return address != kBusControlK52 || board.kind == BoardKind::K52;
}

// Addresses that are external memory: below the 24-bit limit and outside the
// processor's internal block 0x800000-0x809FFF.
bool in_external(uint32_t address)
{
    return address < 0x1000000 && !(address >= 0x800000 && address < 0x80A000);
}

const uint32_t* external_word(const Board& board, uint32_t address)
{
    uint16_t slot = board.page_index[address / kPageWords];
    if (slot == 0)
        return nullptr;
    return &board.pool[(slot - 1u) * kPageWords + address % kPageWords];
}

uint32_t* external_word_for_write(Board& board, uint32_t address)
{
    uint16_t& slot = board.page_index[address / kPageWords];
    if (slot == 0) {
        if (board.pool_used >= kPoolPages)
            return nullptr;
        slot = static_cast<uint16_t>(++board.pool_used);
    }
    return &board.pool[(slot - 1u) * kPageWords + address % kPageWords];
}

} // namespace

uint32_t read_word(const Board& board, uint32_t address)
{
    if (in_onchip(address))
        return board.onchip[address - kOnChipBase];
    if (in_peripheral(board, address))
        return board.peripheral[address - kPeripheralBase];
    if (in_external(address)) {
        const uint32_t* word = external_word(board, address);
        return word ? *word : 0;
    }
    return 0;
}

uint32_t bus_read(Board& board, uint32_t address)
{
    uint32_t word = 0;
    if (eeprom_read(board, address, word))
        return word;
    return read_word(board, address);
}

void write_word(Board& board, uint32_t address, uint32_t value)
{
    if (!eeprom_write(board, address, value))
        store_word(board, address, value);
}

void store_word(Board& board, uint32_t address, uint32_t value)
{
    if (in_onchip(address)) {
        board.onchip[address - kOnChipBase] = value;
    } else if (in_peripheral(board, address)) {
        board.peripheral[address - kPeripheralBase] = value;
    } else if (in_external(address)) {
        if (uint32_t* word = external_word_for_write(board, address))
            *word = value;
    }
}

uint32_t peek(const Board& board, uint32_t address)
{
    return read_word(board, address);
}

void poke(Board& board, uint32_t address, uint32_t value)
{
    write_word(board, address, value);
}

} // namespace vboard

// The board's memory map: on-chip RAM, peripheral registers and external
// memory kept page by page in the pool behind the record; every word 32 bits.
#include "vboard/internal.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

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

// Pages of the pool that may be used: the record's counts are checked here,
// where they are used, since a shared record may change under the program.
uint32_t pages_in_use(const Board& board)
{
    const uint32_t room = board.pool_room < kPoolPages ? board.pool_room : kPoolPages;
    return board.pool_used < room ? board.pool_used : room;
}

uint32_t* pool_page(const Board& board, uint32_t slot)
{
    const auto base = reinterpret_cast<uintptr_t>(&board) + kPoolOffset;
    return reinterpret_cast<uint32_t*>(base + std::size_t{slot - 1u} * kPageBytes);
}

// The page's slot in the pool, 0 when the page was never written (or its
// slot is not one of the pages in use, or not backed by the state file).
uint32_t page_slot(const Board& board, uint32_t address)
{
    const uint32_t slot = board.page_index[address / kPageWords];
    return slot != 0 && slot <= pages_in_use(board) && page_backed(board, slot) ? slot : 0;
}

// A new page for a first write: room made for it (a state file grows), its
// words cleared, and only then counted, so that a page in use is always in
// the file. 0 when no room can be made.
uint32_t new_page(Board& board, uint32_t address)
{
    const uint32_t used = pages_in_use(board);
    if (used >= board.pool_room || used >= kPoolPages || !make_room(board, used + 1, address))
        return 0;
    const uint32_t slot = used + 1;
    std::memset(pool_page(board, slot), 0, kPageBytes);
    board.pool_used = slot;
    board.page_index[address / kPageWords] = static_cast<uint16_t>(slot);
    return slot;
}

} // namespace

void* Board::operator new(std::size_t size)
{
    if (size > kPoolOffset)
        throw std::bad_alloc();
    void* p = ::mmap(nullptr, kPoolOffset + kPoolBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return p;
}

void Board::operator delete(void* record, std::size_t) noexcept
{
    if (record)
        ::munmap(record, kPoolOffset + kPoolBytes);
}

uint32_t read_word(const Board& board, uint32_t address)
{
    if (in_onchip(address))
        return board.onchip[address - kOnChipBase];
    if (in_peripheral(board, address))
        return board.peripheral[address - kPeripheralBase];
    if (in_external(address)) {
        const uint32_t slot = page_slot(board, address);
        return slot ? pool_page(board, slot)[address % kPageWords] : 0;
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
        uint32_t slot = page_slot(board, address);
        if (slot == 0)
            slot = new_page(board, address);
        if (slot != 0)
            pool_page(board, slot)[address % kPageWords] = value;
        else
            board.memory_refused = true;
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

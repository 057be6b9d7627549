// The boot loader: after a reset the board takes the boot stream byte by
// byte and loads its blocks into memory. When the stream has written every
// word of the kernel's area, the kernel starts at its end; otherwise the
// booted program runs from the first block's start and no kernel answers.
// Nothing the host sends is refused: a stream that makes no sense loads
// what it says and no more.
#include "vboard/internal.h"

namespace vboard {
namespace {

// Bytes in the unit the loader is collecting: the K51 takes its bus width as
// two single bytes, every other unit is a 32-bit word, least significant
// byte first.
uint8_t unit_bytes(const Board& board)
{
    return board.kind == BoardKind::K51 && board.boot.phase == BootPhase::Width ? 2 : 4;
}

// Where each bus-control word of the header goes.
uint32_t control_register(const Board& board, uint8_t index)
{
    if (board.kind == BoardKind::K51)
        return kStrb0Control;
    static constexpr uint32_t k52[] = {kIoStrbControl, kStrb0Control, kBusControlK52};
    return k52[index % 3];
}

uint8_t control_words(const Board& board)
{
    return board.kind == BoardKind::K51 ? 1 : 3;
}

void note_kernel_word(BootLoader& boot, uint32_t address)
{
    uint32_t offset = address - kKernelArea;
    if (offset < kKernelAreaWords)
        boot.kernel_written[offset / 64] |= uint64_t{1} << (offset % 64);
}

bool kernel_area_written(const BootLoader& boot)
{
    for (uint64_t bits : boot.kernel_written)
        if (bits != ~uint64_t{0})
            return false;
    return true;
}

void end_of_stream(Board& board)
{
    board.boot.phase = BootPhase::Done;
    if (kernel_area_written(board.boot))
        start_kernel(board);
    else if (board.boot.blocks != 0)
        start_booted_program(board, board.boot.entry);
}

void block_start(Board& board, uint32_t address)
{
    BootLoader& boot = board.boot;
    if (boot.blocks++ == 0)
        boot.entry = address;
    boot.address = address;
    boot.phase = board.kind == BoardKind::K52 ? BootPhase::Strobe : BootPhase::Data;
}

void data_word(Board& board, uint32_t word)
{
    BootLoader& boot = board.boot;
    write_word(board, boot.address, word);
    note_kernel_word(boot, boot.address);
    ++boot.address;
    if (--boot.left == 0)
        boot.phase = BootPhase::Size;
}

void boot_unit(Board& board, uint32_t unit)
{
    BootLoader& boot = board.boot;
    switch (boot.phase) {
    case BootPhase::Width:
        boot.phase = BootPhase::Control; // any width: the board's memory is 32 bits wide
        break;
    case BootPhase::Control:
        write_word(board, control_register(board, boot.control_words), unit);
        if (++boot.control_words == control_words(board))
            boot.phase = BootPhase::Size;
        break;
    case BootPhase::Size:
        boot.left = unit;
        if (unit == 0)
            end_of_stream(board);
        else
            boot.phase = BootPhase::Start;
        break;
    case BootPhase::Start:
        block_start(board, unit);
        break;
    case BootPhase::Strobe:
        boot.strobe = unit; // selects the memory interface; the model's memory needs none
        boot.phase = BootPhase::Data;
        break;
    case BootPhase::Data:
        data_word(board, unit);
        break;
    case BootPhase::Done:
        break; // the booted program runs and takes no notice
    }
}

} // namespace

void boot_byte(Board& board, uint8_t byte)
{
    ++board.boot_bytes;
    BootLoader& boot = board.boot;
    if (boot.phase == BootPhase::Done)
        return;
    if (boot.bytes >= 4)
        boot.word = boot.bytes = 0; // out of range: the unit starts afresh
    boot.word |= static_cast<uint32_t>(byte) << (8 * boot.bytes);
    if (++boot.bytes < unit_bytes(board))
        return;
    uint32_t unit = boot.word;
    boot.word = 0;
    boot.bytes = 0;
    count_word(board);
    boot_unit(board, unit);
}

void boot_restart(Board& board)
{
    board.boot = BootLoader{};
}

bool boot_state_possible(const Board& board)
{
    const BootLoader& boot = board.boot;
    if (boot.phase == BootPhase::Done)
        return true; // the loader takes nothing more
    return boot.phase < BootPhase::Done && boot.bytes < unit_bytes(board) &&
           (boot.phase != BootPhase::Control || boot.control_words < control_words(board));
}

// The rest of a stream cut off is not taken for it: no kernel starts, and
// the host, finding none, resets the board and boots again.
void boot_cut(Board& board)
{
    board.boot.phase = BootPhase::Done;
    board.boot.word = 0;
    board.boot.bytes = 0;
}

bool boot_done(const Board& board)
{
    return board.boot.phase == BootPhase::Done;
}

uint32_t boot_entry(const Board& board)
{
    return board.boot.entry;
}

} // namespace vboard

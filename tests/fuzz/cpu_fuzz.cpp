// Any words in memory and any register values leave the processor sane: no
// crash, no stray memory access, every run and step coming back with a PC
// inside the address space.
#include "fresh_board.h"
#include "vboard/cpu.h"
#include "vboard/vboard.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint64_t kLongCall = 100000; // cycles

uint32_t word_at(const uint8_t* data)
{
    uint32_t w = 0;
    std::memcpy(&w, data, sizeof w);
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 * 8)
        return 0;
    vboard::Board* board = fresh_board(vboard::BoardKind::K51);
    vboard::start_kernel(*board);
    // The first words set registers (the rest of the context stays fresh),
    // the others are the program at the start of on-chip RAM.
    const uint32_t registers[] = {8, 16, 19, 20, 21, 22, 27};
    for (size_t i = 0; i < sizeof registers / sizeof registers[0]; ++i)
        vboard::poke(*board, vboard::kContextAddress + registers[i] + 8, word_at(data + 4 * i));
    uint32_t address = vboard::kOnChipBase;
    for (size_t at = 4 * 8; at + 4 <= size; at += 4)
        vboard::poke(*board, address++, word_at(data + at));
    // A timer that runs, so interrupts come too.
    vboard::poke(*board, 0x808028, data[28] | 1);
    vboard::poke(*board, 0x808020, data[29] & 0xC0);
    vboard::poke(*board, vboard::kContextAddress + vboard::kCtxPC, vboard::kOnChipBase);
    vboard::cpu_load_context(*board);
    // A repeat or a chain of delayed branches runs to its end (up to millions
    // of instructions) in one call, as on the board: once is enough for an
    // input, else one input takes many seconds under the sanitizers.
    for (int i = 0; i < 4; ++i) {
        board->cpu.cycles = 0;
        vboard::CpuStop stop = vboard::cpu_run(*board, 2000);
        vboard::cpu_save_context(*board);
        if (stop != vboard::CpuStop::None || board->cpu.cycles > kLongCall)
            break;
    }
    for (int i = 0; i < 16; ++i) {
        vboard::cpu_step(*board);
        if (board->cpu.cycles > kLongCall)
            break;
    }
    if (board->cpu.pc > 0xFFFFFF)
        __builtin_trap();
    return 0;
}

// Host speed of the virtual board's processor on a compute loop (integer,
// float, logic, a circular-buffer load and a conditional branch), in
// instructions per second. The target is at least 50 M/s, faster than the
// real board runs.
#include "asmcore/disasm.h"
#include "vboard/cpu.h"
#include "vboard/vboard.h"

#include <chrono>
#include <cstdio>

int main()
{
    using Clock = std::chrono::steady_clock;
    // loop: ADDI R1,R0 / MPYF R2,R3 / XOR R0,R4 / LDF *AR0++(1)%,R6 / SUBI 1,R5 / BNZ loop
    const uint32_t program[] = {0x02000001, 0x0A030002, 0x1A840000, 0x07463001, 0x18650001, 0x6A06FFFA};
    auto board = vboard::make_board(vboard::BoardKind::K51);
    vboard::start_kernel(*board);
    uint32_t address = vboard::kOnChipBase;
    char text[asmcore::DASM_TEXT];
    for (uint32_t word : program) {
        asmcore::Disassemble(address, word, text);
        std::printf("  %06x  %08x  %s\n", address, word, text);
        vboard::poke(*board, address++, word);
    }
    vboard::poke(*board, vboard::kContextAddress + 8 + 5, 0x7FFFFFFF); // R5: the loop count
    vboard::poke(*board, vboard::kContextAddress + 8 + 1, 3);          // R1
    vboard::poke(*board, vboard::kContextAddress + 16, 0x809A00);      // AR0
    vboard::poke(*board, vboard::kContextAddress + 27, 16);            // BK
    vboard::poke(*board, vboard::kContextAddress + vboard::kCtxPC, vboard::kOnChipBase);
    vboard::cpu_load_context(*board);
    constexpr uint64_t kInstructions = 200'000'000;
    const uint64_t before = board->cpu.executed;
    auto start = Clock::now();
    vboard::CpuStop stop = vboard::CpuStop::None;
    for (uint64_t done = 0; done < kInstructions && stop == vboard::CpuStop::None; done += vboard::kDefaultBudget)
        stop = vboard::cpu_run(*board, vboard::kDefaultBudget);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    double executed = static_cast<double>(board->cpu.executed - before);
    std::printf("%.0f instructions in %.3f s: %.1f M instructions/s (target 50)\n", executed, seconds,
                executed / seconds / 1e6);
    return stop == vboard::CpuStop::None ? 0 : 1;
}

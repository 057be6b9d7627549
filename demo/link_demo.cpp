// A small demonstration of the link: an in-process virtual board with its
// kernel resident, the link sized, a few words written and read back, and
// the processor run, halted and stepped once, each step told in one line.
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/msgs.h"
#include "platform/portio_vboard.h"
#include "vboard/vboard.h"

#include <array>
#include <cstdio>

namespace {

// Prints the outcome of a step; false when it failed.
bool report(const char* what, common::MSGS code)
{
    // Returns true and prints nothing for NO_ERR. Any other code prints "<what> failed: <text>",
    // using the message from Error_Strg. A null message prints as an empty string, so printf is
    // never handed a null pointer for %s. The caller stops at the first false.
    if (code == common::NO_ERR)
        return true;
    const char* text = common::Error_Strg(code);
    std::printf("%s failed: %s\n", what, text ? text : "");
    return false;
}

} // namespace

// Each link step goes through report, and the first failure ends the program with status 1. The
// board is built and its kernel started before any link call, so every transaction below has a
// resident kernel to answer it.
int main()
{
    auto board = vboard::make_board(vboard::BoardKind::K51);
    vboard::start_kernel(*board);
    platform::use_board(*board);
    const int lpt = common::ports(common::port);
    std::printf("Virtual K51 board on port 0x%03X (LPT%d), kernel resident\n", common::port, lpt);

    // The link is sized before anything else. A WSHIFT of -8 prints as byte mode and any other
    // value as nibble mode.
    if (!report("Sizing the link", common::get_buswidth()))
        return 1;
    std::printf("Link sized: %s mode\n", common::WSHIFT == -8 ? "byte" : "nibble");
    // Set before set_buswidth, so the switch that follows asks for 8-bit transfers whatever width
    // the sizing found.
    common::BW_force = 8;
    if (!report("Switching to byte mode", common::set_buswidth()))
        return 1;
    std::printf("Link switched: %s mode\n", common::WSHIFT == -8 ? "byte" : "nibble");

    // The four words are written at 0x809800 and read back into a zeroed array. The == on
    // std::array compares all four element by element.
    const std::array<uint32_t, 4> words = {0x12345678, 0xCAFEF00D, 0x00000001, 0xFFFFFFFF};
    const uint32_t address = 0x809800;
    if (!report("Writing memory", common::putmem(address, words.size(), words.data())))
        return 1;
    std::array<uint32_t, 4> back{};
    if (!report("Reading memory", common::getmem(address, back.size(), back.data())))
        return 1;
    std::printf("Wrote and read back %zu words at 0x%06X:", words.size(), address);
    for (uint32_t w : back)
        std::printf(" %08X", w);
    std::printf("%s\n", back == words ? " (match)" : " (MISMATCH)");

    // DEBUG_CTXT is only known after this call, and the PC and cycle reads below are offsets from
    // it.
    if (!report("Reading the context address", common::GET_DEBUG_CTXT()))
        return 1;
    std::printf("Context block at 0x%06X\n", common::DEBUG_CTXT);
    // Because || stops early, Halt is never tried when Run fails.
    if (!report("Run", common::RUN_CPU()) || !report("Halt", common::HALT_CPU()))
        return 1;
    std::printf("Ran and halted the processor\n");

    uint32_t pc = 0;
    // The PC is read before and after the single step, and the cycle count comes from the context
    // word at CTXT_dT.
    if (!report("Reading PC", common::getmem(common::DEBUG_CTXT + common::CTXT_PC, 1, &pc)) ||
        !report("Single step", common::SSTEP_CPU()))
        return 1;
    uint32_t pc_after = 0;
    uint32_t cycles = 0;
    if (!report("Reading PC", common::getmem(common::DEBUG_CTXT + common::CTXT_PC, 1, &pc_after)) ||
        !report("Reading cycles", common::getmem(common::DEBUG_CTXT + common::CTXT_dT, 1, &cycles)))
        return 1;
    std::printf("Stepped once: PC 0x%06X -> 0x%06X, %u cycles\n", pc, pc_after, cycles);
    // Every link step succeeded to reach this line. A read-back mismatch, already printed, still
    // makes the exit status 1.
    return back == words ? 0 : 1;
}

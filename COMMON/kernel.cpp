// Kernel commands: each operation is one link transaction with the board's
// resident kernel, bracketed by the multitasking guard.
#include "COMMON/kernel.h"

#include <initializer_list>

#include "COMMON/link.h"
#include "platform/portio.h"

namespace common {

KernelState kernel_state;

const std::array<uint32_t, 7> VECT_SSTEP = {
    0x6A000005, 0x6A000004, 0x6A00FFD9, 0x6A000002, 0x6A000001, 0x6A000000, 0x6A000000,
};

void default_locations()
{
    kernel_state.locations = KernelLocations{};
}

void reset_kernel()
{
    kernel_state = KernelState{};
}

void mydelay(int n)
{
    // The time base is port reads: 500 of them per unit, always at 0x378.
    for (int unit = 0; unit < n; ++unit) {
        for (int i = 0; i < 500; ++i)
            platform::inportb(0x378);
    }
}

namespace {

constexpr int ACK_TESTS = 500;

// The host port's own addresses (0xFxxxxx) cannot be reached through the kernel.
bool host_port_address(uint32_t address) { return (address & 0xF00000) == 0xF00000; }

bool address_refused(uint32_t address, uint32_t count)
{
    return host_port_address(address) || host_port_address(address + count);
}

MSGS send_words(std::initializer_list<uint32_t> words)
{
    for (uint32_t word : words) {
        const MSGS rc = xmit_long(word);
        if (rc != NO_ERR)
            return rc;
    }
    return NO_ERR;
}

// In fast mode the data words of a memory transfer skip the first-unit poll;
// the saved wait comes back on every exit.
struct FastWait {
    int32_t saved = MAX_WAIT;
    FastWait()
    {
        if (FAST_FLAG)
            MAX_WAIT = 0;
    }
    ~FastWait() { MAX_WAIT = saved; }
    FastWait(const FastWait&) = delete;
    FastWait& operator=(const FastWait&) = delete;
};

// Tests HPACK up to 500 times with one delay unit after each negative test.
bool wait_ack()
{
    for (int i = 0; i < ACK_TESTS; ++i) {
        if (HPI_ACK())
            return true;
        mydelay(1);
    }
    return false;
}

// The vectors a swapped step writes: the K51 keeps its own entries 2 and 6,
// the K52 takes entry 6 for all seven.
std::array<uint32_t, 7> step_vectors(const std::array<uint32_t, 7>& saved)
{
    std::array<uint32_t, 7> vectors = VECT_SSTEP;
    if (TARGET == 1) {
        vectors.fill(saved[6]);
    } else {
        vectors[2] = saved[2];
        vectors[6] = saved[6];
    }
    return vectors;
}

} // namespace

MSGS getmem(uint32_t address, uint32_t count, uint32_t* data)
{
    if (address_refused(address, count))
        return HOST_PORT;
    disable_Mtask();
    MSGS rc = send_words({CMD_GETMEM, count, address, 1});
    if (rc == NO_ERR) {
        FastWait fast;
        for (uint32_t i = 0; i < count && rc == NO_ERR; ++i)
            rc = recv_long(&data[i]);
    }
    enable_Mtask();
    return rc;
}

MSGS putmem(uint32_t address, uint32_t count, const uint32_t* data)
{
    if (address_refused(address, count))
        return HOST_PORT;
    disable_Mtask();
    MSGS rc = send_words({CMD_PUTMEM, count, address, 1});
    if (rc == NO_ERR) {
        FastWait fast;
        for (uint32_t i = 0; i < count && rc == NO_ERR; ++i)
            rc = xmit_long(data[i]);
    }
    enable_Mtask();
    return rc;
}

MSGS GET_DEBUG_CTXT()
{
    disable_Mtask();
    MSGS rc = xmit_long(CMD_GET_CTXT);
    if (rc == NO_ERR)
        rc = recv_long(&DEBUG_CTXT);
    enable_Mtask();
    return rc;
}

MSGS RUN_CPU()
{
    disable_Mtask();
    const MSGS rc = xmit_long(CMD_RUN);
    mydelay(20);
    enable_Mtask();
    return rc;
}

MSGS HALT_CPU()
{
    disable_Mtask();
    if (xmit_long(CMD_HALT) != NO_ERR || !wait_ack()) {
        enable_Mtask();
        return RECV_ERR;
    }
    uint32_t ignored = 0;
    const MSGS rc = recv_long(&ignored);
    enable_Mtask();
    return rc;
}

MSGS SSTEP_CPU()
{
    std::array<uint32_t, 7> saved{};
    bool swapped = false;
    if (swap_en) {
        // Without the saved words there is nothing sound to build the
        // vectors from or to put back, so the step goes unswapped.
        if (getmem(VECTLOC, 7, saved.data()) == NO_ERR) {
            // A step taken with the vectors half written would send the
            // next interrupt astray: a failed write ends the step here.
            const std::array<uint32_t, 7> vectors = step_vectors(saved);
            const MSGS written = putmem(VECTLOC, 7, vectors.data());
            if (written != NO_ERR)
                return written;
            swapped = true;
        }
    }
    auto restore_vectors = [&] {
        return swapped ? putmem(VECTLOC, 7, saved.data()) : NO_ERR;
    };

    disable_Mtask();
    const MSGS sent = xmit_long(CMD_SSTEP);
    if (sent != NO_ERR) {
        enable_Mtask();
        return sent;
    }
    if (wait_ack()) {
        uint32_t reply = 0;
        const MSGS rc = recv_long(&reply);
        enable_Mtask();
        if (rc != NO_ERR || reply != 0)
            return COM_ERR;
        // Vectors left swapped would send the next interrupt astray.
        return restore_vectors();
    }

    // Lost step: interrupt the kernel with HPSTB and see whether it answers.
    HPI_STRB(0);
    if (wait_ack()) {
        // The halt and the IE write run inside this open section.
        const MSGS halted = HALT_CPU();
        const uint32_t ie_off = 0;
        const MSGS ie_cleared = putmem(DEBUG_CTXT + CTXT_IE, 1, &ie_off);
        enable_Mtask();
        const MSGS restored = restore_vectors();
        // Resynchronised only when the kernel took the halt, interrupts are
        // off in its saved context and the vectors are back; else the first
        // failure is the result.
        for (const MSGS rc : {halted, ie_cleared, restored})
            if (rc != NO_ERR)
                return rc;
        return Recover1;
    }
    enable_Mtask();
    return Recover2;
}

MSGS SSTEP_NOP()
{
    uint32_t pc = 0;
    uint32_t dt = 0;
    MSGS rc = getmem(DEBUG_CTXT + CTXT_PC, 1, &pc);
    if (rc == NO_ERR)
        rc = getmem(DEBUG_CTXT + CTXT_dT, 1, &dt);
    if (rc != NO_ERR)
        return rc;
    rc = putmem(DEBUG_CTXT + CTXT_PC, 1, &STEPLOC);
    if (rc != NO_ERR)
        return rc;

    const int saved_swap = swap_en;
    swap_en = 1;
    rc = SSTEP_CPU();
    swap_en = saved_swap;
    if (rc == NO_ERR) {
        uint32_t cycles = 0;
        rc = getmem(DEBUG_CTXT + CTXT_dT, 1, &cycles);
        if (rc == NO_ERR)
            dT_Test_NOP = cycles - 1;
    }

    // The user program's PC and cycle count go back even after a failed
    // step, so that the measurement never leaves the PC at STEPLOC.
    const MSGS pc_back = putmem(DEBUG_CTXT + CTXT_PC, 1, &pc);
    const MSGS dt_back = putmem(DEBUG_CTXT + CTXT_dT, 1, &dt);
    if (rc != NO_ERR)
        return rc;
    return pc_back != NO_ERR ? pc_back : dt_back;
}

} // namespace common

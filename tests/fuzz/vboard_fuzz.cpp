// Any sequence of register accesses, with any faults set, leaves the virtual
// board answering sanely: no crash, no stray memory access.
#include "fresh_board.h"
#include "vboard/vboard.h"
#include "vboard/vboard_testing.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    vboard::Board* board = fresh_board(data[0] & 1 ? vboard::BoardKind::K52 : vboard::BoardKind::K51);
    uint8_t setup = data[1];
    if (setup & 0x01)
        vboard::start_kernel(*board);
    vboard::Faults& f = vboard::faults(*board);
    f.no_ack = setup & 0x02;
    f.no_ack_step = data[0] & 4;
    f.no_ack_after_strobe = setup & 0x04;
    f.garbled_reply = setup & 0x08;
    f.short_reply = setup & 0x10;
    f.step_reply_nonzero = setup & 0x20;
    f.hpack_low_in_reset = setup & 0x40;
    f.dead_after_words = setup & 0x80 ? data[0] >> 1 : -1;
    vboard::log_enable(*board, true, data[0] & 2);
    for (size_t i = 2; i + 1 < size; i += 2) {
        uint8_t op = data[i];
        uint8_t value = data[i + 1];
        uint16_t reg = op % 3;
        if (op & 0x80) {
            vboard::port_in(*board, reg);
        } else if (op & 0x40) {
            // A whole byte sent with one strobe, to reach the kernel quickly.
            vboard::port_out(*board, 0, value);
            vboard::port_out(*board, 2, 5);
            vboard::port_out(*board, 2, 4);
        } else {
            vboard::port_out(*board, reg, value);
        }
    }
    return 0;
}

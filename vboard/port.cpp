// The board's host-port logic: the strobe/acknowledge handshake on the three
// printer-port registers, bytes in from the host and reply units out to it.
//
// HPACK (status bit 3) is low while the host asserts HPSTB and while a reply
// unit is on the lines. A byte from the host is taken when HPSTB is released,
// so a strobe left asserted (as after the reset test) still delivers the byte
// written before its release. Releasing HPSTB while a reply unit is on the
// lines moves to the next unit at once, so that the host may read the later
// units of a word without polling. While the target program's model is busy
// on a frame or band, an asserted HPSTB at a word boundary stays unanswered
// (HPACK high) until the model is done: that is how the host waits for one.
#include "vboard/model.h"

namespace vboard {
namespace {

constexpr uint8_t kCtrlStrobe = 0x01;
constexpr uint8_t kCtrlInit = 0x04;    // low holds the board in reset
constexpr uint8_t kCtrlDataDir = 0x20; // set: the board drives the data lines
constexpr uint8_t kStatusAck = 0x08;   // HPACK, high when set

void log_access(Board& board, uint16_t reg, uint8_t value, bool read)
{
    PortLog& log = board.log;
    if (!(read ? log.reads : log.writes))
        return;
    if (log.count >= kLogCapacity) {
        log.overflowed = true;
        return;
    }
    log.entries[log.count++] = {static_cast<uint8_t>(reg), value, read};
}

bool hpack_low(const Board& board)
{
    if (board.faults.hpack_stuck_high)
        return false;
    if (!(board.control & kCtrlInit))
        return board.faults.hpack_low_in_reset;
    if (board_silent(board))
        return false;
    if (board.tx_units != 0)
        return true;
    return board.strobe && !model_holds_attention(board);
}

bool unit_on_lines(const Board& board)
{
    return board.tx_units != 0 && !board_silent(board);
}

uint8_t current_unit(const Board& board)
{
    // The unit's number is kept within the word, whatever the record holds.
    if (board.tx_byte_mode)
        return static_cast<uint8_t>(board.tx_word >> (8 * (board.tx_unit % 4)));
    return static_cast<uint8_t>((board.tx_word >> (4 * (board.tx_unit % 8))) & 0x0F);
}

void enter_reset(Board& board)
{
    if (board.faults.revive_at_reset)
        board.faults.dead_after_words = -1;
    board.strobe = false;
    board.memory_refused = false;
    board.rx_word = 0;
    board.rx_bytes = 0;
    clear_reply(board);
    stop_kernel(board);
    detach_model(board);
    boot_restart(board);
}

void log_byte(Board& board, uint8_t byte)
{
    ByteLog& log = board.bytes_taken;
    if (log.count >= kByteLogCapacity) {
        log.overflowed = true;
        return;
    }
    log.bytes[log.count++] = byte;
}

void take_byte(Board& board, uint8_t byte)
{
    log_byte(board, byte);
    if (!board.kernel_running) {
        boot_byte(board, byte);
        return;
    }
    if (board.rx_bytes >= 4)
        board.rx_word = board.rx_bytes = 0; // out of range: the word starts afresh
    board.rx_word |= static_cast<uint32_t>(byte) << (8 * board.rx_bytes);
    if (++board.rx_bytes < 4)
        return;
    uint32_t word = board.rx_word;
    board.rx_word = 0;
    board.rx_bytes = 0;
    count_word(board);
    kernel_word(board, word);
    present_next(board);
}

void next_unit(Board& board)
{
    if (++board.tx_unit < board.tx_units)
        return;
    board.tx_units = 0;
    count_word(board);
    present_next(board);
}

void release_strobe(Board& board)
{
    if (board_silent(board))
        return;
    if (board.tx_units != 0)
        next_unit(board);
    else
        take_byte(board, board.data_latch);
}

void write_control(Board& board, uint8_t value)
{
    uint8_t old = board.control;
    board.control = value;
    if (!(value & kCtrlInit)) {
        if (old & kCtrlInit)
            enter_reset(board);
        return;
    }
    bool asserted = value & kCtrlStrobe;
    if (asserted == board.strobe)
        return;
    board.strobe = asserted;
    if (!asserted)
        release_strobe(board);
}

uint8_t read_status(const Board& board)
{
    uint8_t nibble = 0;
    if (unit_on_lines(board))
        nibble = current_unit(board) & 0x0F; // in byte mode: the low nibble
    uint8_t status = static_cast<uint8_t>((nibble ^ 0x08) << 4); // BUSY reads inverted
    if (!hpack_low(board))
        status |= kStatusAck;
    return status;
}

uint8_t read_data(const Board& board)
{
    if (!(board.control & kCtrlDataDir))
        return board.data_latch;
    if (unit_on_lines(board) && board.tx_byte_mode)
        return current_unit(board);
    return 0xFF;
}

void tick(Board& board)
{
    if (board.run == RunState::Running) {
        ++board.run_ticks;
        model_on_access(board);
    }
}

} // namespace

void present_next(Board& board)
{
    if (board.tx_units != 0)
        return;
    uint32_t word = 0;
    if (!next_reply_word(board, word))
        return;
    board.tx_word = reply_as_sent(board, word);
    board.tx_unit = 0;
    board.tx_byte_mode = kernel_byte_mode(board);
    board.tx_units = board.tx_byte_mode ? 4 : 8;
}

bool link_state_possible(const Board& board)
{
    const bool strobe_held = (board.control & kCtrlInit) && (board.control & kCtrlStrobe);
    const bool word_fits = board.rx_bytes < 4 && (board.rx_word >> (8 * board.rx_bytes)) == 0;
    const bool unit_fits = board.tx_units == 0 ||
                           (board.tx_units == (board.tx_byte_mode ? 4 : 8) && board.tx_unit < board.tx_units);
    // A reply's next word goes on the lines as soon as the last one is read.
    const bool queue_fits = board.queue_head < kReplyQueue && board.queue_count <= kReplyQueue &&
                            (board.tx_units != 0 || (board.queue_count == 0 && board.stream_left == 0));
    return board.strobe == strobe_held && word_fits && unit_fits && queue_fits &&
           command_state_possible(board) && (board.kernel_running || boot_state_possible(board));
}

void drop_exchange(Board& board)
{
    board.control = static_cast<uint8_t>(board.control & ~kCtrlStrobe);
    board.strobe = false;
    board.rx_word = 0;
    board.rx_bytes = 0;
    board.tx_unit = 0;
    clear_reply(board);
    drop_command(board);
    if (!board.kernel_running)
        boot_cut(board);
}

uint8_t port_in(Board& board, uint16_t reg)
{
    tick(board);
    uint8_t value = 0xFF;
    switch (reg) {
    case 0: value = read_data(board); break;
    case 1:
        advance_program(board);
        value = read_status(board);
        break;
    case 2: value = board.control; break;
    default: break;
    }
    log_access(board, reg, value, true);
    return value;
}

void port_out(Board& board, uint16_t reg, uint8_t value)
{
    tick(board);
    log_access(board, reg, value, false);
    switch (reg) {
    case 0: board.data_latch = value; break;
    case 2: write_control(board, value); break;
    default: break; // the status register takes no writes
    }
}

} // namespace vboard

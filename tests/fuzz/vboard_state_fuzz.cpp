// Any bytes anywhere in the virtual board's state file (header and whole
// record, each field reachable by name and every byte by offset) are either
// refused or made sound when the file is opened; and a record
// changed while it is mapped (another program, a damaged disk), any byte in
// any field, flags included, is checked where it is used: the board then
// answers the host without a crash, a stray memory access or a flag loaded
// as a bool it cannot be, its processor, its time between programs and its
// models included.
#include "fuzz_folder.h"
#include "vboard/board_time.h"
#include "vboard/models.h"
#include "vboard/residency.h"
#include "vboard/vboard.h"
#include "vboard/vboard_testing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace vboard;

namespace {

constexpr std::size_t kHeaderBytes = 4096; // the header's page, before the record
constexpr uint64_t kBoardTimeRun = 200000; // cycles of board time an input may run the board on

struct Field {
    std::size_t offset; // in the record
    std::size_t size;
    std::size_t element; // of an array; the field's size otherwise
};

#define FIELD(m) Field{offsetof(Board, m), sizeof(std::declval<Board&>().m), sizeof(std::declval<Board&>().m)}
#define ARRAY(m) Field{offsetof(Board, m), sizeof(std::declval<Board&>().m), sizeof(std::declval<Board&>().m[0])}
// A flag is a byte like any other field, any value written into it; each
// keeps its own entry, so that the seeds name the fields they always named.
#define FLAG(m) FIELD(m)
#define FLAG_AT(m, i) Field{offsetof(Board, m) + (i), 1, 1}

// Every field of the record, nested ones included.
const std::vector<Field>& fields()
{
    static const std::vector<Field> all = {
        FIELD(kind), ARRAY(onchip), ARRAY(peripheral), ARRAY(page_index), FIELD(pool_used), FIELD(pool_room),
        FLAG(memory_refused), FIELD(data_latch), FIELD(control), FLAG(strobe), FIELD(rx_word), FIELD(rx_bytes),
        FIELD(tx_word), FIELD(tx_unit), FIELD(tx_units), FLAG(tx_byte_mode), ARRAY(queue), FIELD(queue_head),
        FIELD(queue_count), FIELD(stream_address), FIELD(stream_left), FLAG(drop_last_word), FLAG(kernel_running),
        FLAG(kernel_lost), FIELD(phase), FIELD(command), ARRAY(header), FIELD(header_count), FIELD(put_address),
        FIELD(put_left), FIELD(run), FIELD(run_ticks),
        ARRAY(cpu.reg), ARRAY(cpu.exp), FIELD(cpu.pc), FIELD(cpu.delay), FLAG(cpu.delay_taken),
        FIELD(cpu.delay_target), FLAG(cpu.rpts), FLAG(cpu.idle), FLAG(cpu.timers_active), FLAG_AT(cpu.timer_started, 0),
        FLAG_AT(cpu.timer_started, 1), ARRAY(cpu.timer_half), ARRAY(cpu.checked_word), ARRAY(cpu.checked_state),
        FIELD(cpu.cycles), FIELD(cpu.executed), FIELD(cpu.budget),
        FIELD(model.id), FIELD(model.entry), FIELD(model.length), FIELD(model.work), FLAG(model.pacing), FIELD(model.due_ns), FIELD(model.countdown),
        FLAG(model.busy), FIELD(model.reply_left), FIELD(model.accesses), FIELD(model.jobs), ARRAY(model.state),
        FIELD(eeprom.base), FIELD(eeprom.words), FIELD(eeprom.cycle_reads), FIELD(eeprom.stuck_high),
        FLAG(eeprom.busy), FIELD(eeprom.busy_address), FIELD(eeprom.busy_left), FIELD(eeprom.writes_taken),
        FIELD(eeprom.writes_ignored),
        FLAG(faults.no_ack), FLAG(faults.no_ack_step), FLAG(faults.no_ack_halt), FLAG(faults.no_ack_after_strobe),
        FLAG(faults.garbled_reply), FLAG(faults.short_reply), FLAG(faults.step_reply_nonzero),
        FLAG(faults.hpack_low_in_reset), FLAG(faults.hpack_stuck_high), FIELD(faults.dead_after_words),
        FIELD(faults.moved_context), FLAG(faults.model_frozen), FIELD(words_moved), FIELD(boot_bytes),
        FIELD(boot.phase), FIELD(boot.word), FIELD(boot.bytes), FIELD(boot.control_words), FIELD(boot.address),
        FIELD(boot.left), FIELD(boot.blocks), FIELD(boot.entry), FIELD(boot.strobe), ARRAY(boot.kernel_written),
        FLAG(bytes_taken.overflowed), FIELD(bytes_taken.count), ARRAY(bytes_taken.bytes),
        FLAG(log.writes), FLAG(log.reads), FLAG(log.overflowed), FIELD(log.count), ARRAY(log.entries),
        FIELD(time_mark_ns), FIELD(cpu.offchip),
    };
    return all;
}

// Reads the input from the front.
struct Input {
    const uint8_t* data;
    std::size_t left;
    uint8_t byte()
    {
        if (left == 0)
            return 0;
        --left;
        return *data++;
    }
    uint32_t word(int bytes)
    {
        uint32_t w = 0;
        for (int i = 0; i < bytes; ++i)
            w |= static_cast<uint32_t>(byte()) << (8 * i);
        return w;
    }
};

// One change: a field by number, an element of it and up to eight bytes, or
// any offset of the header and record. Offsets count from the header's
// first byte, as in the file.
struct Change {
    std::size_t offset;
    std::vector<uint8_t> bytes;
};

Change next_change(Input& in)
{
    const uint8_t which = in.byte();
    const uint32_t where = in.word(3);
    const std::size_t length = 1 + in.byte() % 8;
    Change c;
    if (which < fields().size()) {
        const Field& f = fields()[which];
        const std::size_t element = f.element ? (where % (f.size / f.element)) * f.element : 0;
        c.offset = kHeaderBytes + f.offset + element;
    } else {
        c.offset = where % (kHeaderBytes + sizeof(Board));
    }
    for (std::size_t i = 0; i < length && c.offset + i < kHeaderBytes + sizeof(Board); ++i)
        c.bytes.push_back(in.byte());
    return c;
}

// A sound board to start from: the kernel running or not, a model
// attached, external pages written.
void set_up(Board& board, uint8_t setup, uint8_t model)
{
    if (setup & 0x02)
        start_kernel(board);
    if (setup & 0x04)
        attach_model(board, static_cast<ModelId>(model % kModelCount), kStandInEntry, 5);
    if (setup & 0x08)
        for (uint32_t n = 0; n < 3; ++n)
            poke(board, 0x10000 + n * kPageWords + model, n + 1);
}

// The host's side: register accesses, and whole bytes sent with one strobe
// to reach the kernel quickly; peeks and pokes anywhere in memory.
void drive(Board& board, Input& in, uint8_t op)
{
    const uint8_t value = in.byte();
    switch (op % 5) {
    case 0: port_in(board, value % 3); break;
    case 1: port_out(board, value % 3, in.byte()); break;
    case 2:
        port_out(board, 0, value);
        port_out(board, 2, 5);
        port_out(board, 2, 4);
        break;
    case 3: peek(board, in.word(3)); break;
    case 4: poke(board, in.word(3) | static_cast<uint32_t>(value) << 24, in.word(4)); break;
    }
}

// One file per board kind, kept from input to input: making a new one each
// time would cost most of an input's time.
std::string fuzz_state_path(BoardKind kind)
{
    return fuzz_folder("vboard_state_fuzz") + (kind == BoardKind::K52 ? "/k52.state" : "/k51.state");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    const uint8_t setup = in.byte();
    const uint8_t model = in.byte();
    const BoardKind kind = setup & 0x01 ? BoardKind::K52 : BoardKind::K51;
    const std::string path = fuzz_state_path(kind);

    StateFile state;
    std::string error;
    if (!open_state_file(state, kind, path, error)) {
        ::unlink(path.c_str()); // an earlier input made it the other kind's
        if (!open_state_file(state, kind, path, error))
            return 0;
    }
    power_up(*state.board, kind);
    set_up(*state.board, setup, model);
    close_state_file(state);

    // Changes to the file while nobody maps it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return 0;
    for (int n = in.byte() % 16; n > 0; --n) {
        const Change c = next_change(in);
        if (::pwrite(fd, c.bytes.data(), c.bytes.size(), static_cast<off_t>(c.offset)) < 0)
            break;
    }
    ::close(fd);

    const BoardKind opened_as = setup & 0x20 ? (kind == BoardKind::K51 ? BoardKind::K52 : BoardKind::K51) : kind;
    if (!open_state_file(state, opened_as, path, error))
        return 0;
    Board& board = *state.board;
    char* const record = reinterpret_cast<char*>(&board);
    while (in.left != 0) {
        const uint8_t op = in.byte();
        if (op < 0x10) {
            // A change under the running board, any byte anywhere.
            Change c = next_change(in);
            for (std::size_t i = 0; i < c.bytes.size(); ++i) {
                const std::size_t offset = c.offset + i;
                if (offset < kHeaderBytes)
                    continue; // the header is only read when the file is opened
                std::memcpy(record + (offset - kHeaderBytes), &c.bytes[i], 1);
            }
        } else {
            drive(board, in, op);
        }
    }
    // The board's time between programs over whatever the record holds now.
    if (setup & 0x40)
        run_board_time(board, kBoardTimeRun);
    byte_log(board);
    port_log(board);
    close_state_file(state);
    return 0;
}

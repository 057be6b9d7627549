// A program that takes the shared virtual board after another: when the
// one before died inside an exchange (killed at a chosen point of it, in
// a process of its own), the board is back at a command boundary before the
// next program's first access, the words the dead one wrote kept and its
// partial command dropped, whatever process has the dead one's id by then
// and whichever program gave up the board meanwhile without holding it; and a state file whose link state no exchange
// leaves is put back at a command boundary when it is opened, so that the
// board answers the next program at once.
#include "vboard/models.h"
#include "vboard/residency.h"

#include "COMMON/dspfloat.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "platform/console_testing.h"
#include "platform/multiplex.h"
#include "platform/portio.h"
#include "support/board_process.h"
#include "support/temp_folder.h"
#include "support/vboard_host.h"
#include "vboard/port_backend.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace vboard;

namespace {

constexpr uint32_t kArea = 0x500000; // where the first program writes
constexpr uint32_t kCount = 1000;    // words of its transfer
constexpr uint32_t kWritten = 300;   // data words sent before the cut
constexpr uint32_t kFirstsWord = 0xAAAAAAAA;

// Where the first program is cut off.
enum class Cut {
    WriteData,  // after kWritten data words of a memory write
    InsideWord, // two bytes into the next data word
    StrobeHeld, // HPSTB asserted on the next data word's first byte
    Header,     // after the command word and the count of a memory write
    ReadStream, // five words into the reply of a memory read
    Boot,       // after kWritten data words of a boot stream's block
};

// Where the second program stands when the first dies.
enum class Taker {
    OpenedBefore, // it had the board open: its next claim finds the owner gone
    OpensAfter,   // it opens the board once the dead one is reaped
    OpensZombie,  // it opens the board while the dead one is not yet reaped
};

// What the state file names as the board's holder when the second program
// takes the board: the dead program's id, or that id given to a live process
// meanwhile (ids wrap, and programs in another pid namespace share the file).
enum class Holder {
    AsLeft,    // the id of the program that was killed
    Live,      // a live process's (this test's own)
    TakersOwn, // the id the second program itself runs under
};

struct Case {
    const char* what;
    Cut cut;
    Taker taker;
    uint32_t kept; // data words of the first program in memory afterwards
    bool kernel;   // the second program finds a kernel
    Holder holder = Holder::AsLeft;
    bool idle = false; // before the kill another program gives up a board it does not hold
};

// A process of its own that opens the shared board as a program does, with
// the multitasking guard on, and ends with what `work` answers.
pid_t spawn(const std::string& path, const std::function<int()>& work)
{
    return test_board::spawn_board_program(path, [&] {
        if (common::Detect_Windows() != common::ENBL_WIN)
            return 91;
        return work();
    });
}

using test_board::exit_code;

// Puts `planted` where the state file names the killed program `dead` as
// the board's holder: the place the next program reads.
void plant_holder(const std::string& path, pid_t dead, pid_t planted)
{
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    char header[64];
    ASSERT_EQ(::pread(fd, header, sizeof header, 0), static_cast<ssize_t>(sizeof header));
    const int32_t id = dead;
    std::size_t at = 0;
    while (at + sizeof id <= sizeof header && std::memcmp(header + at, &id, sizeof id) != 0)
        at += sizeof id;
    ASSERT_LT(at, sizeof header) << "the killed program is not named as the holder";
    const int32_t other = planted;
    ASSERT_EQ(::pwrite(fd, &other, sizeof other, static_cast<off_t>(at)), static_cast<ssize_t>(sizeof other));
    ::close(fd);
}

void say(int fd)
{
    const char c = 'x';
    (void)!::write(fd, &c, 1);
}

bool heard(int fd)
{
    char c = 0;
    return ::read(fd, &c, 1) == 1;
}

// One byte of a word, as the link sends it: strobe, acknowledge, release.
void send_byte(uint8_t byte)
{
    platform::outportb(0x378, byte);
    platform::outportb(0x37A, common::CTRL_STROBE);
    (void)platform::inportb(0x379);
    platform::outportb(0x37A, common::CTRL_IDLE);
}

bool send(std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words)
        if (common::xmit_long(w) != common::NO_ERR)
            return false;
    return true;
}

// The first program: an exchange begun under the guard and left at `cut`;
// it says so through `ready` and waits there for its end.
int cut_exchange(Cut cut, int ready)
{
    if (common::get_buswidth() != common::NO_ERR)
        return 10;
    common::disable_Mtask();
    bool sent = true;
    switch (cut) {
    case Cut::ReadStream:
        sent = send({common::CMD_GETMEM, kCount, kArea, 1});
        for (int n = 0; n < 5 && sent; ++n) {
            uint32_t word = 0;
            sent = common::recv_long(&word) == common::NO_ERR;
        }
        break;
    case Cut::Header: sent = send({common::CMD_PUTMEM, kCount}); break;
    case Cut::Boot:
        sent = common::KAV_reset() == common::EXT_MSG_OK && common::xmit_byte(8) == common::NO_ERR &&
               common::xmit_byte(0) == common::NO_ERR && send({0x10F8, kCount, kArea});
        break;
    default: sent = send({common::CMD_PUTMEM, kCount, kArea, 1}); break;
    }
    const bool data = cut != Cut::ReadStream && cut != Cut::Header;
    for (uint32_t n = 0; n < kWritten && sent && data; ++n)
        sent = common::xmit_long(kFirstsWord) == common::NO_ERR;
    if (cut == Cut::InsideWord) {
        send_byte(0xAA);
        send_byte(0xAA);
    }
    if (cut == Cut::StrobeHeld) {
        platform::outportb(0x378, 0xAA);
        platform::outportb(0x37A, common::CTRL_STROBE);
    }
    if (!sent)
        return 11;
    say(ready);
    for (;;)
        ::pause();
}

// The second program: the kernel's mode found, a word of its own written
// and read back, the mode pair read as the kernel keeps it. After a boot
// cut halfway it finds no kernel, and its words go nowhere.
int take_the_board(bool kernel)
{
    if (!kernel)
        return common::get_buswidth() == common::NO_ERR ? 24 : 0;
    if (common::get_buswidth() != common::NO_ERR)
        return 20;
    const uint32_t mine = 0x12345678;
    uint32_t back = 0;
    if (common::putmem(0x809900, 1, &mine) != common::NO_ERR ||
        common::getmem(0x809900, 1, &back) != common::NO_ERR)
        return 21;
    uint32_t pair[2] = {};
    if (back != mine || common::getmem(kSizeLoc, 2, pair) != common::NO_ERR)
        return 22;
    return pair[0] == 7 && pair[1] == static_cast<uint32_t>(-4) ? 0 : 23;
}

struct Handover : ::testing::Test {
    test_files::TempFolder folder;
    std::string path;

    void SetUp() override
    {
        ASSERT_TRUE(folder.make("vboard_handover_test_"));
        path = (folder.path / "board.state").string();
    }
    void TearDown() override { platform::reset_portio(); }

    void open(StateFile& state)
    {
        std::string error;
        ASSERT_TRUE(open_state_file(state, BoardKind::K51, path, error)) << error;
    }
};

TEST_F(Handover, AProgramKilledInsideAnExchangeLeavesTheNextAtACommandBoundary)
{
    const Case cases[] = {
        {"memory write, second program opens after", Cut::WriteData, Taker::OpensAfter, kWritten, true},
        {"memory write, dead program not yet reaped", Cut::WriteData, Taker::OpensZombie, kWritten, true},
        {"memory write, second program already open", Cut::WriteData, Taker::OpenedBefore, kWritten, true},
        {"inside a word", Cut::InsideWord, Taker::OpensZombie, kWritten, true},
        {"inside a word, second program already open", Cut::InsideWord, Taker::OpenedBefore, kWritten, true},
        {"strobe held", Cut::StrobeHeld, Taker::OpensZombie, kWritten, true},
        {"inside a header", Cut::Header, Taker::OpensZombie, 0, true},
        {"inside a read's reply", Cut::ReadStream, Taker::OpensZombie, 0, true},
        {"inside a read's reply, second program already open", Cut::ReadStream, Taker::OpenedBefore, 0, true},
        {"inside a boot stream", Cut::Boot, Taker::OpensZombie, kWritten, false},
        {"memory write, its id now a live process's", Cut::WriteData, Taker::OpensAfter, kWritten, true,
         Holder::Live},
        {"memory write, its id now a live process's, second program already open", Cut::WriteData,
         Taker::OpenedBefore, kWritten, true, Holder::Live},
        {"inside a read's reply, its id now the second program's", Cut::ReadStream, Taker::OpenedBefore, 0,
         true, Holder::TakersOwn},
        {"memory write, another program gives up a board it does not hold", Cut::WriteData, Taker::OpensAfter,
         kWritten, true, Holder::AsLeft, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(path.c_str());
        StateFile state;
        open(state);
        start_kernel(*state.board);
        close_state_file(state);

        int ready[2], opened[2], go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(opened), 0);
        ASSERT_EQ(::pipe(go), 0);
        const auto second_program = [&] {
            say(opened[1]);
            return heard(go[0]) ? take_the_board(c.kernel) : 30;
        };
        pid_t second = 0;
        if (c.taker == Taker::OpenedBefore) {
            second = spawn(path, second_program);
            ASSERT_TRUE(heard(opened[0]));
        }
        // A program idle beside them: it has the board open before the
        // first takes it, and gives up its time slice while the first holds it.
        int idle_opened[2], idle_go[2];
        ASSERT_EQ(::pipe(idle_opened), 0);
        ASSERT_EQ(::pipe(idle_go), 0);
        pid_t idle = 0;
        if (c.idle) {
            idle = spawn(path, [&] {
                say(idle_opened[1]);
                if (!heard(idle_go[0]))
                    return 40;
                common::Release_TSlice();
                return 0;
            });
            ASSERT_TRUE(heard(idle_opened[0]));
        }
        const pid_t first = spawn(path, [&] { return cut_exchange(c.cut, ready[1]); });
        ASSERT_TRUE(heard(ready[0])) << "the first program ended with " << exit_code(first);
        if (c.idle) {
            say(idle_go[1]);
            EXPECT_EQ(exit_code(idle), 0);
        }
        ::kill(first, SIGKILL);
        if (c.taker != Taker::OpensZombie) {
            EXPECT_EQ(exit_code(first), 128 + SIGKILL);
        }
        if (c.holder != Holder::AsLeft) {
            ASSERT_NO_FATAL_FAILURE(
                plant_holder(path, first, c.holder == Holder::Live ? ::getpid() : second));
        }
        if (c.taker != Taker::OpenedBefore)
            second = spawn(path, second_program);
        say(go[1]);
        EXPECT_EQ(exit_code(second), 0);
        if (c.taker == Taker::OpensZombie) {
            EXPECT_EQ(exit_code(first), 128 + SIGKILL);
        }
        for (int fd : {ready[0], ready[1], opened[0], opened[1], go[0], go[1], idle_opened[0], idle_opened[1],
                       idle_go[0], idle_go[1]})
            ::close(fd);

        // Only the first program's data words, where it wrote them.
        open(state);
        uint32_t strays = 0;
        for (uint32_t n = 0; n < kCount; ++n)
            strays += peek(*state.board, kArea + n) != (n < c.kept ? kFirstsWord : 0);
        EXPECT_EQ(strays, 0u);
        close_state_file(state);
    }
}

// A program that ends holding the board halfway through a request to the
// target program's model leaves the model collecting nothing: the next
// program's request is the whole of the band it gets.
TEST_F(Handover, AModelsRequestCutHalfwayIsDropped)
{
    StateFile state;
    open(state);
    set_model_pacing(*state.board, false);
    start_kernel(*state.board);
    {
        vboard_test::Host host{*state.board};
        ASSERT_TRUE(host.putmem(kStandInEntry, {0x60000000 | kStandInEntry, kTagMarker,
                                                static_cast<uint32_t>(ModelId::Mandel), 5, 0}));
        ASSERT_TRUE(host.putmem(kContextAddress + kCtxPC, {kStandInEntry}));
        ASSERT_TRUE(host.xmit(4));
    }
    close_state_file(state);

    const pid_t pid = ::fork();
    if (pid == 0) {
        StateFile mine;
        std::string error;
        if (!open_state_file(mine, BoardKind::K51, path, error))
            ::_exit(90);
        lock_state_file(mine);
        vboard_test::Host host{*mine.board};
        ::_exit(host.send_all({9, common::ieee2dsp(1.0f), common::ieee2dsp(1.0f)}) ? 0 : 91);
    }
    ASSERT_EQ(exit_code(pid), 0);

    open(state);
    Board& b = *state.board;
    vboard_test::Host host{b};
    const float x0 = -2.0f, y = 1.2f, dx = 0.005f;
    ASSERT_TRUE(host.send_all({9, common::ieee2dsp(x0), common::ieee2dsp(y), common::ieee2dsp(dx),
                               common::ieee2dsp(-dx), 640, 4, 64}));
    for (int n = 0; n < 100000 && model_jobs(b) == 0; ++n)
        host.in(1);
    std::vector<uint32_t> band;
    ASSERT_TRUE(host.getmem(kMandelBand, 160, band));
    int mismatches = 0;
    for (uint32_t p = 0; p < 640; ++p)
        mismatches += static_cast<uint8_t>(band[p / 4] >> (8 * (p % 4))) !=
                      mandel_colour(x0 + static_cast<float>(p) * dx, y, 64);
    EXPECT_EQ(mismatches, 0);
    close_state_file(state);
}

// ---- Link states no exchange leaves ---------------------------------------------

struct Spoil {
    const char* what;
    void (*spoil)(Board& b);
    bool dropped; // false: a state an exchange does leave, kept
};

TEST_F(Handover, LinkStateNoExchangeLeavesIsDroppedWhenTheFileIsOpened)
{
    const Spoil cases[] = {
        {"bits of the word beyond its bytes",
         [](Board& b) {
             b.rx_bytes = 1;
             b.rx_word = 0xFFFFFF12;
         },
         true},
        {"reply words with none on the lines", [](Board& b) { b.queue_count = 3; }, true},
        {"a memory read's words with none on the lines",
         [](Board& b) {
             b.stream_address = 0x809900;
             b.stream_left = 0xFFFFFFFF;
         },
         true},
        {"a memory write with no words left",
         [](Board& b) {
             b.phase = KernelPhase::PutData;
             b.put_left = 0;
         },
         true},
        {"a model's request with no model", [](Board& b) { b.phase = KernelPhase::App; }, true},
        {"a kernel phase out of range", [](Board& b) { b.phase = static_cast<KernelPhase>(9); }, true},
        {"header words out of range", [](Board& b) { b.header_count = 200; }, true},
        {"a header with all its words",
         [](Board& b) {
             b.phase = KernelPhase::Header;
             b.header_count = 3;
         },
         true},
        {"bytes of a word out of range", [](Board& b) { b.rx_bytes = 7; }, true},
        {"a word's last byte counted, the word not yet taken",
         [](Board& b) {
             b.rx_bytes = 4;
             b.rx_word = 0x01020304;
         },
         true},
        {"reply units out of range", [](Board& b) { b.tx_units = 200; }, true},
        {"a reply unit beyond its word",
         [](Board& b) {
             b.tx_units = 4;
             b.tx_byte_mode = true;
             b.tx_unit = 9;
         },
         true},
        {"a reply word's last unit read, the next not yet on the lines",
         [](Board& b) {
             b.tx_units = 8;
             b.tx_unit = 8;
         },
         true},
        {"a reply queue head out of range",
         [](Board& b) {
             b.tx_units = 8;
             b.queue_head = 1000;
         },
         true},
        {"a reply queue count out of range",
         [](Board& b) {
             b.tx_units = 8;
             b.queue_count = kReplyQueue + 1;
         },
         true},
        {"boot bytes out of range",
         [](Board& b) {
             b.kernel_running = false;
             b.boot.bytes = 9;
         },
         true},
        {"boot control words out of range",
         [](Board& b) {
             b.kernel_running = false;
             b.boot.phase = BootPhase::Control;
             b.boot.control_words = 40;
         },
         true},
        {"a boot phase out of range",
         [](Board& b) {
             b.kernel_running = false;
             b.boot.phase = static_cast<BootPhase>(40);
         },
         true},
        {"a command under way without a kernel",
         [](Board& b) {
             b.kernel_running = false;
             b.phase = KernelPhase::Header;
             b.header_count = 1;
         },
         true},
        {"a strobe the control lines do not hold",
         [](Board& b) {
             b.control = 0x04;
             b.strobe = true;
         },
         true},
        {"a memory read under way",
         [](Board& b) {
             vboard_test::Host host{b};
             uint32_t word = 0;
             host.send_all({2, 5, 0x809900, 1});
             host.recv(word);
         },
         false},
    };
    for (const Spoil& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(path.c_str());
        StateFile state;
        open(state);
        start_kernel(*state.board);
        poke(*state.board, 0x809900, 0x12345678);
        c.spoil(*state.board);
        const bool kernel = state.board->kernel_running;
        const uint32_t stream_left = state.board->stream_left;
        const uint8_t units = state.board->tx_units;
        close_state_file(state);

        open(state);
        Board& b = *state.board;
        EXPECT_EQ(bool(b.kernel_running), kernel);
        EXPECT_EQ(peek(b, 0x809900), 0x12345678u);
        if (!c.dropped) {
            EXPECT_EQ(b.stream_left, stream_left);
            EXPECT_EQ(b.tx_units, units);
            close_state_file(state);
            continue;
        }
        EXPECT_EQ(b.phase, KernelPhase::Command);
        EXPECT_EQ(b.rx_bytes, 0u);
        EXPECT_EQ(b.rx_word, 0u);
        EXPECT_EQ(b.tx_units, 0u);
        EXPECT_EQ(b.queue_count, 0u);
        EXPECT_EQ(b.queue_head, 0u);
        EXPECT_EQ(b.header_count, 0u);
        EXPECT_EQ(b.stream_left, 0u);
        EXPECT_FALSE(b.strobe);
        if (!b.kernel_running) {
            EXPECT_TRUE(boot_done(b)); // the loader takes nothing until a reset
        }
        if (b.kernel_running) {
            vboard_test::Host host{b};
            std::vector<uint32_t> words;
            EXPECT_TRUE(host.getmem(0x809900, 1, words));
            EXPECT_EQ(words, std::vector<uint32_t>{0x12345678});
        }
        close_state_file(state);
    }
}

} // namespace

// The printer-port link against the virtual board: the register sequences
// of words sent and received, the poll counters, the single-byte send, the
// reset test and pulse, mode sizing, the multitasking guard and ports.
#include "link_fixture.h"

#include "COMMON/startup.h"

#include <cstring>
#include <string>

using namespace common;
using namespace link_test;

namespace {

constexpr uint16_t D = 0x378; // data register
constexpr uint16_t C = 0x37A; // control register

class Link : public LinkTest {};

// ---- Words on the wire -------------------------------------------------------

struct ModeCase {
    bool byte_mode;
    bool lo_pwr;
};

class LinkWord : public LinkTest, public ::testing::WithParamInterface<ModeCase> {};

// A GET_CTXT command and its reply word, both moved by hand, so that one
// exchange shows the send and the receive sequences.
TEST_P(LinkWord, SendAndReceiveRegisterSequences)
{
    const ModeCase mc = GetParam();
    size_link(mc.byte_mode);
    LO_PWR = mc.lo_pwr;

    ASSERT_EQ(xmit_long(0x00000003), NO_ERR);
    std::vector<Access> sent = {
        W(D, 0x03), W(C, 5), W(C, 4), //
        W(D, 0x00), W(C, 5), W(C, 4), //
        W(D, 0x00), W(C, 5), W(C, 4), //
        W(D, 0x00), W(C, 5), W(C, mc.byte_mode ? 0xA4 : 0x04),
    };
    if (mc.lo_pwr) {
        sent.push_back(W(D, 0xFF));
        sent.push_back(W(C, 4));
    }
    EXPECT_EQ(writes(), sent);
    // Only the first byte waits for HPACK (timeout 0: the rest go unpolled).
    std::vector<int> polls = {0, 1, 0, 0, 0, 0, 0, 0};
    if (mc.lo_pwr)
        polls.push_back(0);
    EXPECT_EQ(status_reads_before_ctrl_writes(), polls);

    clear_log();
    uint32_t word = 0;
    ASSERT_EQ(recv_long(&word), NO_ERR);
    EXPECT_EQ(word, vboard::kContextAddress);
    std::vector<Access> received;
    if (mc.lo_pwr)
        received.push_back(W(C, mc.byte_mode ? 0xA4 : 0x04));
    const int units = mc.byte_mode ? 4 : 8;
    for (int i = 0; i < units; ++i) {
        received.push_back(W(C, mc.byte_mode ? 0xA5 : 0x05));
        received.push_back(W(C, mc.byte_mode ? 0xA4 : 0x04));
    }
    if (mc.lo_pwr) {
        received.push_back(W(D, 0xFF));
        received.push_back(W(C, 4));
    }
    EXPECT_EQ(writes(), received);
    // One poll before the first unit; in nibble mode one status read per
    // unit takes the nibble, in byte mode the data register gives the byte.
    std::vector<int> expected_reads;
    if (mc.lo_pwr)
        expected_reads.push_back(0);
    for (int i = 0; i < units; ++i) {
        expected_reads.push_back(i == 0 ? 1 : 0);
        expected_reads.push_back(mc.byte_mode ? 0 : 1);
    }
    if (mc.lo_pwr)
        expected_reads.push_back(0);
    EXPECT_EQ(status_reads_before_ctrl_writes(), expected_reads);
    EXPECT_EQ(reads_of(D), mc.byte_mode ? 4 : 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, LinkWord,
                         ::testing::Values(ModeCase{false, false}, ModeCase{true, false},
                                           ModeCase{false, true}, ModeCase{true, true}),
                         [](const auto& info) {
                             return std::string(info.param.byte_mode ? "Byte" : "Nibble") +
                                    (info.param.lo_pwr ? "LoPwr" : "");
                         });

TEST_F(Link, PositiveTimeoutPollsEveryLaterUnit)
{
    size_link(false);
    timeout = 3;
    ASSERT_EQ(xmit_long(CMD_GET_CTXT), NO_ERR);
    EXPECT_EQ(status_reads_before_ctrl_writes(), (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1}));
    clear_log();
    uint32_t word = 0;
    ASSERT_EQ(recv_long(&word), NO_ERR);
    EXPECT_EQ(word, vboard::kContextAddress);
    std::vector<int> expected;
    for (int i = 0; i < 8; ++i) {
        expected.push_back(1); // poll
        expected.push_back(1); // nibble
    }
    EXPECT_EQ(status_reads_before_ctrl_writes(), expected);
}

// MAX_WAIT counts the polls exactly; 0 or less moves the unit unpolled.
TEST_F(Link, PollCounterOnASilentBoard)
{
    faults().hpack_stuck_high = true;
    for (int32_t max_wait : {1, 7, 1000}) {
        clear_log();
        MAX_WAIT = max_wait;
        EXPECT_EQ(xmit_long(0x11223344), XMIT_ERR);
        EXPECT_EQ(reads_of(status_reg()), max_wait);
        EXPECT_EQ(writes(), (std::vector<Access>{W(D, 0x44), W(C, 5), W(C, 4)}));

        clear_log();
        uint32_t word = 0xDEADBEEF;
        EXPECT_EQ(recv_long(&word), RECV_ERR);
        EXPECT_EQ(word, 0xDEADBEEFu);
        EXPECT_EQ(reads_of(status_reg()), max_wait);
        EXPECT_TRUE(writes().empty());
    }
    for (int32_t max_wait : {0, -1}) {
        clear_log();
        MAX_WAIT = max_wait;
        EXPECT_EQ(xmit_long(0x11223344), NO_ERR);
        EXPECT_EQ(reads_of(status_reg()), 0);
        EXPECT_EQ(writes().size(), 12u);
    }
}

// A send time-out releases the strobe with DIR and leaves the byte on the
// data lines; a receive time-out writes nothing.
TEST_F(Link, TimeoutOnALaterUnitInByteMode)
{
    size_link(true);
    timeout = 2;
    // HPACK stays high from the second strobe on.
    wire.in_filter = [this](uint16_t reg, uint8_t v) -> uint8_t {
        int strobes = 0;
        for (const Access& a : wire.log)
            strobes += a.write && a.address == C && a.value == 5;
        return reg == 1 && strobes > 1 ? v | STATUS_HPACK : v;
    };
    EXPECT_EQ(xmit_long(0xA1B2C3D4), XMIT_ERR);
    EXPECT_EQ(writes(), (std::vector<Access>{W(D, 0xD4), W(C, 5), W(C, 4), W(D, 0xC3), W(C, 5),
                                             W(C, 0xA4)}));
    EXPECT_EQ(status_reads_before_ctrl_writes(), (std::vector<int>{0, 1, 0, 2}));
}

// ---- Single bytes of a boot stream ---------------------------------------------

class LinkBoot : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        wire.board = vboard::make_board(vboard::BoardKind::K51); // no kernel yet
        ASSERT_EQ(KAV_reset(), EXT_MSG_OK);
        clear_log();
    }
};

TEST_F(LinkBoot, ByteSequences)
{
    ASSERT_EQ(xmit_byte(8), NO_ERR);
    EXPECT_EQ(writes(), (std::vector<Access>{W(D, 8), W(C, 5), W(C, 4)}));
    clear_log();
    LO_PWR = 1;
    ASSERT_EQ(xmit_byte(0), NO_ERR);
    // With LO_PWR the control register goes idle before the data lines go high.
    EXPECT_EQ(writes(), (std::vector<Access>{W(D, 0), W(C, 5), W(C, 4), W(D, 0xFF)}));
    EXPECT_EQ(board().boot_bytes, 2u);
}

TEST_F(LinkBoot, UnansweredByteGivesUpAfterFiftyPolls)
{
    faults().hpack_stuck_high = true;
    DIR_ = DIR_BYTE_MODE;
    EXPECT_EQ(xmit_byte(-1), XMIT_ERR);
    EXPECT_EQ(reads_of(status_reg()), 50);
    EXPECT_GE(reads_of(D), 49 * 500); // a delay unit after the negative polls
    EXPECT_EQ(writes(), (std::vector<Access>{W(D, 0xFF), W(C, 5), W(C, 0xA4)}));
}

// ---- Reset test and pulse --------------------------------------------------------

const char* const PASS_TEXT =
    " RESET/HPSTB/HPACK TEST - PASS\r\n LOADING KERNEL/APPLICATION CODE\r\n"
    " >>>> LOADING AND VERIFYING: PLEASE WAIT <<<<\r\n";

std::string fail_text(const char* port_and_lpt, const char* diagnosis)
{
    return std::string("   TESTING KRV550K5x KAV RESET AT PORT ") + port_and_lpt + "\r\n   " +
           diagnosis +
           "\r\n"
           "SELECT: 1) LPT1 - 0x378\r\n"
           "        2) LPT2 - 0x278\r\n"
           "        3) LPT3 - 0x3BC\r\n"
           "        H) More help\r\n"
           "\r\n"
           "CHECK: TARGET POWER INDICATOR LED\r\n"
           "       LPTx PORT SELECT\r\n"
           "       I/O CONNECTIONS AND CABLES\r\n"
           "       LPTx POWER DOWN SOFTWARE (LAPTOPS)\r\n"
           "       AUTOEXEC.BAT, CONFIG.SYS AND BIOS\r\n"
           "       DAUGHTER CARDS\r\n"
           "       THE LED CYCLES R-Y-G IF THE KERNEL LOADS\r\n"
           "---------------------------------------------------------------------"
           "--\r\n"
           "  The operating system assigns each LPTx I/O address a name or handle.\r\n"
           "The KAV uses LPT1=0x378, LPT2=0x278 and LPT3=0x3BC, which may not match\r\n"
           "your OS or BIOS.  Try the other ports.\r\n";
}

const char* const DIAG_RESET =
    ">>>> HPACK (ERROR pin) did not go high during reset\r\n";
const char* const DIAG_NOISE =
    ">>>> HPACK toggled low without HPSTB pulse (noisy cable or bad power?)\r\n";
const char* const DIAG_STROBE =
    ">>>> HPACK did not respond (go low) to HPSTB falling (check LPT and power)\r\n";

TEST_F(Link, ResetTestPassesAndLeavesTheStrobeAsserted)
{
    EXPECT_EQ(KAV_reset(), EXT_MSG_OK);
    EXPECT_STREQ(EXTMSG, PASS_TEXT);
    EXPECT_EQ(writes(), (std::vector<Access>{W(C, 0), W(C, 4), W(C, 5)}));
    EXPECT_EQ(reads_of(D), 41 * 500);
}

// Each failing step leaves the control register where that step put it.
TEST_F(Link, ResetTestFailures)
{
    struct Case {
        const char* name;
        void (*fault)(LinkTest& t, Wire& w);
        const char* diagnosis;
        std::vector<Access> writes;
    };
    const std::vector<Case> cases = {
        {"held low in reset",
         [](LinkTest&, Wire& w) { vboard::faults(*w.board).hpack_low_in_reset = true; },
         DIAG_RESET,
         {W(C, 0)}},
        {"low without strobe", // a noisy cable: low as soon as the reset is released
         [](LinkTest&, Wire& w) {
             w.in_filter = [&w](uint16_t reg, uint8_t v) -> uint8_t {
                 return reg == 1 && w.board->control == 4 ? v & ~STATUS_HPACK : v;
             };
         },
         DIAG_NOISE,
         {W(C, 0), W(C, 4)}},
        {"no answer to the strobe",
         [](LinkTest&, Wire& w) { vboard::faults(*w.board).hpack_stuck_high = true; },
         DIAG_STROBE,
         {W(C, 0), W(C, 4), W(C, 5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(vboard::BoardKind::K51);
        c.fault(*this, wire);
        EXPECT_EQ(KAV_reset(), EXT_MSG_ERR);
        EXPECT_EQ(std::string(EXTMSG), fail_text("0x378 (LPT1)", c.diagnosis));
        EXPECT_EQ(writes(), c.writes);
        wire.in_filter = nullptr;
    }
}

TEST_F(Link, ResetFailureNamesThePortInUse)
{
    wire.base = 0x3BC;
    ports(0x3BC);
    faults().hpack_stuck_high = true;
    EXPECT_EQ(KAV_reset(), EXT_MSG_ERR);
    EXPECT_EQ(std::string(EXTMSG), fail_text("0x3bc (LPT3)", DIAG_STROBE));
    EXPECT_EQ(writes(), (std::vector<Access>{W(0x3BE, 0), W(0x3BE, 4), W(0x3BE, 5)}));
    // The delay unit reads 0x378 whatever port is in use.
    EXPECT_EQ(reads_of(0x378), 41 * 500);
}

TEST_F(Link, ResetPulse)
{
    Pulse_Init();
    EXPECT_EQ(writes(), (std::vector<Access>{W(C, 0), W(C, 4)}));
    EXPECT_EQ(reads_of(D), 2 * 500);
}

TEST_F(Link, StrobeAndAcknowledge)
{
    DIR_ = DIR_BYTE_MODE;
    EXPECT_EQ(HPI_ACK(), 0);
    HPI_STRB(0);
    EXPECT_EQ(HPI_ACK(), 1);
    HPI_STRB(1);
    EXPECT_EQ(writes(), (std::vector<Access>{W(C, 0xA5), W(C, 0xA4)}));
}

// ---- Mode sizing -------------------------------------------------------------------

// The sizing read of a one-word read of SIZELOC: four header words, then the
// count's units read as nibbles.
std::vector<Access> sizing_header()
{
    std::vector<Access> out;
    for (uint32_t word : {2u, 1u, 0x809FFEu, 1u}) {
        std::vector<Access> w = sent_word(D, C, word, 0, false);
        out.insert(out.end(), w.begin(), w.end());
    }
    return out;
}

TEST_F(Link, SizingFindsNibbleMode)
{
    ASSERT_EQ(get_buswidth(), NO_ERR);
    EXPECT_EQ(WSCOUNT, 7u);
    EXPECT_EQ(WSHIFT, -4);
    EXPECT_EQ(DIR_, 0);
    std::vector<Access> expected = sizing_header();
    for (int i = 0; i < 8; ++i) {
        expected.push_back(W(C, 5));
        expected.push_back(W(C, 4));
    }
    // Then SIZELOC+1 in nibble mode.
    for (uint32_t word : {2u, 1u, 0x809FFFu, 1u}) {
        std::vector<Access> w = sent_word(D, C, word, 0, false);
        expected.insert(expected.end(), w.begin(), w.end());
    }
    for (int i = 0; i < 8; ++i) {
        expected.push_back(W(C, 5));
        expected.push_back(W(C, 4));
    }
    EXPECT_EQ(writes(), expected);
}

TEST_F(Link, SizingFindsByteModeInFourUnits)
{
    size_link(true);
    reset_link(); // the host forgets; the kernel stays in byte mode
    ASSERT_EQ(get_buswidth(), NO_ERR);
    EXPECT_EQ(WSCOUNT, 3u);
    EXPECT_EQ(WSHIFT, -8);
    EXPECT_EQ(DIR_, 0xA0);
    std::vector<Access> expected = sizing_header();
    for (int i = 0; i < 4; ++i) {
        expected.push_back(W(C, 5));
        expected.push_back(W(C, 4));
    }
    for (uint32_t word : {2u, 1u, 0x809FFFu, 1u}) {
        std::vector<Access> w = sent_word(D, C, word, 0xA0, false);
        expected.insert(expected.end(), w.begin(), w.end());
    }
    for (int i = 0; i < 4; ++i) {
        expected.push_back(W(C, 0xA5));
        expected.push_back(W(C, 0xA4));
    }
    EXPECT_EQ(writes(), expected);
}

// Every sizing failure leaves the host in nibble mode with DIR 0.
TEST_F(Link, SizingFailures)
{
    struct Case {
        const char* name;
        std::function<void(vboard::Board&)> setup;
        MSGS code;
    };
    const std::vector<Case> cases = {
        {"count 7 with upper bits", [](vboard::Board& b) { vboard::poke(b, 0x809FFE, 0x10007); },
         COM_ERR},
        {"unknown count", [](vboard::Board& b) { vboard::poke(b, 0x809FFE, 5); }, COM_ERR},
        {"pair disagrees",
         [](vboard::Board& b) {
             vboard::poke(b, 0x809FFE, 7);
             vboard::poke(b, 0x809FFF, 0xFFFFFFF8);
         },
         COM_ERR},
        {"garbled reply", [](vboard::Board& b) { vboard::faults(b).garbled_reply = true; },
         COM_ERR},
        {"no reply", [](vboard::Board& b) { die_after(b, 4); }, RECV_ERR},
        {"shift word not asked for", [](vboard::Board& b) { die_after(b, 5); }, XMIT_ERR},
        {"shift word not sent", [](vboard::Board& b) { die_after(b, 9); }, RECV_ERR},
        {"header not taken", [](vboard::Board& b) { die_after(b, 2); }, XMIT_ERR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool from_byte_mode : {false, true}) {
            start(vboard::BoardKind::K51);
            if (from_byte_mode)
                size_link(true);
            c.setup(board());
            EXPECT_EQ(get_buswidth(), c.code);
            EXPECT_EQ(WSCOUNT, 7u);
            EXPECT_EQ(WSHIFT, -4);
            EXPECT_EQ(DIR_, 0);
        }
    }
}

TEST_F(Link, SizingWithoutReplyPollsTenTimes)
{
    die_after(board(), 4);
    EXPECT_EQ(get_buswidth(), RECV_ERR);
    int after_header = 0;
    for (const Access& a : wire.log)
        after_header += !a.write && a.address == status_reg();
    after_header -= 4; // one poll per header word
    EXPECT_EQ(after_header, 10);
    EXPECT_EQ(writes(), sizing_header());
}

// A kernel that keeps only the low 16 bits of the shift word still sizes,
// and the host steps by the exact unit width afterwards.
TEST_F(Link, SizingAcceptsSixteenBitShiftWords)
{
    for (bool byte_mode : {false, true}) {
        SCOPED_TRACE(byte_mode ? "byte" : "nibble");
        start(vboard::BoardKind::K51);
        vboard::poke(board(), 0x809FFE, byte_mode ? 3 : 7);
        vboard::poke(board(), 0x809FFF, byte_mode ? 0xFFF8 : 0xFFFC);
        ASSERT_EQ(get_buswidth(), NO_ERR);
        EXPECT_EQ(WSHIFT, byte_mode ? -8 : -4);
        vboard::poke(board(), 0x809800, 0xCAFEF00D);
        uint32_t word = 0;
        ASSERT_EQ(getmem(0x809800, 1, &word), NO_ERR);
        EXPECT_EQ(word, 0xCAFEF00Du);
    }
}

TEST_F(Link, SetBuswidthRefusesUnknownWishesWithoutTouchingThePort)
{
    for (int wish : {-100, -2, 1, 2, 3, 5, 6, 7, 9, 16}) {
        clear_log();
        BW_force = wish;
        EXPECT_EQ(set_buswidth(), COM_ERR) << wish;
        EXPECT_TRUE(wire.log.empty()) << wish;
    }
    BW_force = -1;
    EXPECT_EQ(set_buswidth(), NO_ERR);
    EXPECT_TRUE(wire.log.empty());
}

TEST_F(Link, SetBuswidthSwitchesHostAndKernel)
{
    struct Case {
        int wish;
        bool byte_mode;
    };
    for (Case c : {Case{8, true}, Case{4, false}, Case{0, true}}) {
        SCOPED_TRACE(c.wish);
        start(vboard::BoardKind::K51);
        if (!c.byte_mode)
            size_link(true); // switching back down from byte mode
        BW_force = c.wish;
        ASSERT_EQ(set_buswidth(), NO_ERR);
        EXPECT_EQ(vboard::kernel_byte_mode(board()), c.byte_mode);
        EXPECT_EQ(WSCOUNT, c.byte_mode ? 3u : 7u);
        EXPECT_EQ(WSHIFT, c.byte_mode ? -8 : -4);
        EXPECT_EQ(DIR_, c.byte_mode ? 0xA0 : 0);
        EXPECT_EQ(vboard::peek(board(), 0x809FFE), c.byte_mode ? 3u : 7u);
        EXPECT_EQ(vboard::peek(board(), 0x809FFF), c.byte_mode ? 0xFFFFFFF8u : 0xFFFFFFFCu);
    }
}

// On a port that cannot read its data lines back, AUTO falls back to nibble mode.
TEST_F(Link, AutoFallsBackToNibbleModeOnAOneWayPort)
{
    wire.in_filter = [this](uint16_t reg, uint8_t v) -> uint8_t {
        return reg == 0 ? board().data_latch : v;
    };
    BW_force = 0;
    EXPECT_EQ(set_buswidth(), NO_ERR);
    EXPECT_FALSE(vboard::kernel_byte_mode(board()));
    EXPECT_EQ(WSCOUNT, 7u);
    EXPECT_EQ(WSHIFT, -4);
    EXPECT_EQ(DIR_, 0);
}

TEST_F(Link, SetBuswidthWriteFailureLeavesNibbleMode)
{
    for (int wish : {8, 0}) {
        start(vboard::BoardKind::K51);
        die_after(board(), 5); // SIZELOC written, SIZELOC+1 not
        BW_force = wish;
        EXPECT_EQ(set_buswidth(), XMIT_ERR) << wish;
        EXPECT_EQ(WSCOUNT, 7u);
        EXPECT_EQ(WSHIFT, -4);
        EXPECT_EQ(DIR_, 0);
    }
}

// ---- Multitasking guard and ports -----------------------------------------------

TEST_F(Link, DetectWindows)
{
    EXPECT_EQ(Detect_Windows(), ENBL_WIN);
    EXPECT_EQ(Windows_Detected, 1);
    EXPECT_EQ(No_MTask, 0);

    reset_link();
    WINDOWS = 0;
    EXPECT_EQ(Detect_Windows(), DSBL_WIN);
    EXPECT_EQ(Windows_Detected, 0);
    EXPECT_EQ(No_MTask, 1);

    reset_link();
    Windows_Detected = 1;
    No_MTask = 1;
    EXPECT_EQ(Detect_Windows(), NO_ERR);
    EXPECT_EQ(Windows_Detected, 0);
    EXPECT_EQ(No_MTask, 1);
}

// The switches that say the host is no multitasking one change what the
// start-up finds and whether idle loops give up the time slice; the port is
// claimed around every transaction all the same, each of its accesses
// inside the claim, and the time-slice release ends the claim.
TEST_F(Link, ThePortIsClaimedAroundEveryTransactionWhateverTheSwitches)
{
    struct Case {
        const char* switch_word; // null: none
        MSGS found;
        int detected;
    };
    const Case cases[] = {
        {nullptr, ENBL_WIN, 1},
        {"NOMTASK", NO_ERR, 0},
        {"MTASK=0", NO_ERR, 0},
        {"WIN=0", DSBL_WIN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switch_word ? c.switch_word : "no switch");
        start(vboard::BoardKind::K51);
        std::vector<const char*> argv = {"PROG"};
        if (c.switch_word)
            argv.push_back(c.switch_word);
        set_command_line(static_cast<int>(argv.size()), argv.data());
        ASSERT_EQ(Scan_Command_line("PROG"), NO_ERR);
        EXPECT_EQ(Detect_Windows(), c.found);
        EXPECT_EQ(Windows_Detected, c.detected);
        size_link(false);
        wire.claims = wire.releases = wire.depth = wire.max_depth = 0;

        int unclaimed = 0; // port reads made outside the claim
        wire.in_filter = [&](uint16_t, uint8_t value) {
            unclaimed += wire.depth == 0 ? 1 : 0;
            return value;
        };
        uint32_t word = 0;
        ASSERT_EQ(getmem(0x809800, 1, &word), NO_ERR);
        ASSERT_EQ(HALT_CPU(), NO_ERR);
        ASSERT_EQ(RUN_CPU(), NO_ERR);
        EXPECT_EQ(wire.claims, 3);
        EXPECT_EQ(wire.max_depth, 1);
        EXPECT_EQ(wire.depth, 0);
        EXPECT_EQ(unclaimed, 0);

        disable_Mtask();
        disable_Mtask();
        Release_TSlice();
        EXPECT_EQ(wire.depth, 0);
        disable_Mtask();
        EXPECT_EQ(wire.claims, 5);
        enable_Mtask();
    }
}

// Sizing ends the sections it opens and no other: run alone it leaves the
// port free, run inside a caller's section it leaves that section open,
// whether it succeeds or fails.
TEST_F(Link, SizingKeepsTheGuardBalanced)
{
    for (const bool inside : {false, true}) {
        SCOPED_TRACE(inside ? "inside a caller's section" : "alone");
        start(vboard::BoardKind::K51);
        guard_on();
        const int outer = inside ? 1 : 0;
        if (inside)
            disable_Mtask();
        ASSERT_EQ(get_buswidth(), NO_ERR);
        EXPECT_EQ(wire.depth, outer);
        EXPECT_EQ(wire.max_depth, 1);
        vboard::poke(board(), SIZELOC + 1, 0xFFFFFFF8); // a pair that disagrees, found by the second read
        EXPECT_EQ(get_buswidth(), COM_ERR);
        EXPECT_EQ(wire.depth, outer);
        faults().garbled_reply = true;
        EXPECT_EQ(get_buswidth(), COM_ERR);
        EXPECT_EQ(wire.depth, outer);
        die_after(board(), 0);
        EXPECT_EQ(get_buswidth(), XMIT_ERR);
        EXPECT_EQ(wire.depth, outer);
        EXPECT_EQ(wire.unclaimed, 0);
        enable_Mtask();
        EXPECT_EQ(wire.depth, 0);
    }
}

// The reset test and the pulse hold the port like a transaction; inside a
// boot's section they claim nothing more.
TEST_F(Link, TheResetTestAndThePulseHoldThePort)
{
    const struct {
        const char* what;
        void (*run)(vboard::Faults& faults);
    } cases[] = {
        {"a reset test that passes", [](vboard::Faults&) { EXPECT_EQ(KAV_reset(), EXT_MSG_OK); }},
        {"a reset test that fails",
         [](vboard::Faults& f) {
             f.hpack_stuck_high = true;
             EXPECT_EQ(KAV_reset(), EXT_MSG_ERR);
         }},
        {"the pulse", [](vboard::Faults&) { Pulse_Init(); }},
    };
    for (const auto& c : cases) {
        for (const bool inside : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (inside ? " inside a section" : ""));
            start(vboard::BoardKind::K51);
            guard_on();
            if (inside)
                disable_Mtask();
            c.run(faults());
            EXPECT_EQ(wire.claims, 1);
            EXPECT_EQ(wire.depth, inside ? 1 : 0);
            EXPECT_EQ(wire.unclaimed, 0);
            EXPECT_GT(wire.log.size(), 0u);
            enable_Mtask();
        }
    }
}

// A transfer that fails leaves the section its caller opened: the words
// the caller sends after it (a boot stream that goes on, a run sent after
// a reply it ignores) still hold the port, and the caller's end frees it.
TEST_F(Link, AFailedTransferEndsNoSection)
{
    const struct {
        const char* what;
        MSGS (*transfer)();
        MSGS failure;
    } cases[] = {
        {"a word sent", [] { return xmit_long(0x12345678); }, XMIT_ERR},
        {"a word received",
         [] {
             uint32_t word = 0;
             return recv_long(&word);
         },
         RECV_ERR},
        {"a boot byte", [] { return xmit_byte(8); }, XMIT_ERR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start(vboard::BoardKind::K51);
        guard_on();
        faults().hpack_stuck_high = true;
        MAX_WAIT = 20;
        disable_Mtask();
        EXPECT_EQ(c.transfer(), c.failure);
        EXPECT_EQ(wire.depth, 1);
        EXPECT_EQ(c.transfer(), c.failure);
        enable_Mtask();
        EXPECT_EQ(wire.claims, 1);
        EXPECT_EQ(wire.depth, 0);
        EXPECT_EQ(wire.unclaimed, 0);
    }
}

TEST_F(Link, Ports)
{
    struct Case {
        int address;
        int lpt;
    };
    for (Case c : {Case{0x378, 1}, Case{0x278, 2}, Case{0x3BC, 3}, Case{0x2F8, 99}}) {
        EXPECT_EQ(ports(c.address), c.lpt);
        EXPECT_EQ(port, c.address);
        EXPECT_EQ(status, c.address + 1);
        EXPECT_EQ(ctrl, c.address + 2);
    }
}

TEST_F(Link, WordsOnAnotherPort)
{
    wire.base = 0x278;
    ports(0x278);
    size_link(true);
    const uint32_t words[3] = {1, 0x80000000, 0xFFFFFFFF};
    ASSERT_EQ(putmem(0x809900, 3, words), NO_ERR);
    uint32_t back[3] = {};
    ASSERT_EQ(getmem(0x809900, 3, back), NO_ERR);
    EXPECT_EQ(std::memcmp(words, back, sizeof words), 0);
}

} // namespace

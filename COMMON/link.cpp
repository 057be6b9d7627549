// The printer-port link: word and byte transfers with their handshakes,
// the reset test and pulse, transfer-mode sizing, port selection and the
// multitasking guard around link transactions.
#include "COMMON/link.h"

#include <cstdio>

#include "COMMON/kernel.h"
#include "platform/multiplex.h"
#include "platform/portio.h"

namespace common {

LinkState link_state;

void reset_link()
{
    link_state = LinkState{};
}

namespace {

void out_data(uint8_t value) { platform::outportb(port, value); }
void out_ctrl(int value) { platform::outportb(ctrl, static_cast<uint8_t>(value)); }
uint8_t in_status() { return platform::inportb(status); }
bool hpack_low(uint8_t st) { return (st & STATUS_HPACK) == 0; }

// Waits for HPACK low with up to `counter` status reads; a counter of 0 or
// less moves the unit at once without looking.
bool wait_unit(int32_t counter)
{
    if (counter <= 0)
        return true;
    for (; counter > 0; --counter) {
        if (hpack_low(in_status()))
            return true;
    }
    return false;
}

// The board shows a nibble on status bits 4-7; BUSY (bit 7) reads inverted.
uint32_t status_nibble() { return ((static_cast<uint32_t>(in_status()) >> 4) ^ 8u) & 0x0Fu; }

void set_nibble_mode()
{
    DIR_ = 0;
    WSCOUNT = 7;
    WSHIFT = -4;
}

// One nibble of the sizing read: up to 10 polls, then a strobe handshake.
bool read_sizing_nibble(int k, uint32_t& count)
{
    bool acked = false;
    for (int i = 0; i < 10 && !acked; ++i)
        acked = hpack_low(in_status());
    if (!acked)
        return false;
    out_ctrl(CTRL_STROBE | DIR_);
    count |= status_nibble() << (4 * k);
    out_ctrl(CTRL_IDLE | DIR_);
    return true;
}

MSGS sizing_failed(MSGS code)
{
    set_nibble_mode();
    return code;
}

// The count of the kernel's mode pair, read as nibbles whatever its mode,
// inside the caller's section: the host set to the mode it names, or the
// failure's code with the host in nibble mode.
MSGS read_mode_count()
{
    for (uint32_t word : {uint32_t{CMD_GETMEM}, uint32_t{1}, SIZELOC, uint32_t{1}}) {
        const MSGS rc = xmit_long(word);
        if (rc != NO_ERR)
            return rc;
    }
    uint32_t count = 0;
    for (int k = 0; k < 4; ++k) {
        if (!read_sizing_nibble(k, count))
            return sizing_failed(RECV_ERR);
    }
    WSCOUNT = count;
    switch (count & 0xFFFF) {
    case 3:
        WSHIFT = -8;
        DIR_ = DIR_BYTE_MODE;
        return NO_ERR;
    case 7:
        for (int k = 4; k < 8; ++k) {
            if (!read_sizing_nibble(k, count))
                return sizing_failed(RECV_ERR);
        }
        if (count != 7)
            return sizing_failed(COM_ERR);
        WSCOUNT = count;
        return NO_ERR;
    default: return sizing_failed(COM_ERR);
    }
}

// Puts the host into a transfer mode and writes the same mode pair to the
// kernel, which switches its later replies to it.
MSGS write_buswidth(uint32_t count, int32_t shift, int16_t dir)
{
    WSCOUNT = count;
    WSHIFT = shift;
    DIR_ = dir;
    const uint32_t shift_word = static_cast<uint32_t>(shift);
    MSGS rc = putmem(SIZELOC, 1, &count);
    if (rc == NO_ERR)
        rc = putmem(SIZELOC + 1, 1, &shift_word);
    if (rc != NO_ERR)
        set_nibble_mode(); // the kernel's mode is unknown: keep the host in the fallback mode
    return rc;
}

MSGS byte_mode()
{
    const MSGS rc = write_buswidth(3, -8, DIR_BYTE_MODE);
    return rc != NO_ERR ? rc : get_buswidth();
}

MSGS nibble_mode()
{
    const MSGS rc = write_buswidth(7, -4, 0);
    return rc != NO_ERR ? rc : get_buswidth();
}

int lpt_number(int address)
{
    switch (address) {
    case 0x378: return 1;
    case 0x278: return 2;
    case 0x3BC: return 3;
    default: return 99;
    }
}

const char* const RESET_FAIL_TEXT =
    "   TESTING KRV550K5x KAV RESET AT PORT 0x%03x (LPT%d)\r\n"
    "   %s\r\n"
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
    "-----------------------------------------------------------------------\r\n"
    "  The operating system assigns each LPTx I/O address a name or handle.\r\n"
    "The KAV uses LPT1=0x378, LPT2=0x278 and LPT3=0x3BC, which may not match\r\n"
    "your OS or BIOS.  Try the other ports.\r\n";

MSGS reset_failed(const char* diagnosis)
{
    char text[EXTMSG_SIZE];
    std::snprintf(text, sizeof text, RESET_FAIL_TEXT, static_cast<unsigned>(port),
                  lpt_number(port), diagnosis);
    set_extmsg(text);
    return EXT_MSG_ERR;
}

} // namespace

MSGS xmit_long(uint32_t value)
{
    for (int unit = 0; unit < 4; ++unit) {
        out_data(static_cast<uint8_t>(value));
        out_ctrl(CTRL_STROBE); // without DIR_: the port drives the data lines
        if (!wait_unit(unit == 0 ? MAX_WAIT : int32_t{timeout})) {
            out_ctrl(CTRL_IDLE | DIR_);
            return XMIT_ERR;
        }
        out_ctrl(unit < 3 ? CTRL_IDLE : (CTRL_IDLE | DIR_));
        value >>= 8;
    }
    if (LO_PWR) {
        out_data(0xFF);
        out_ctrl(CTRL_IDLE);
    }
    return NO_ERR;
}

MSGS recv_long(uint32_t* data)
{
    uint32_t acc = 0;
    int32_t shift = 0;
    if (LO_PWR)
        out_ctrl(CTRL_IDLE | DIR_);
    while (shift < 32) {
        if (!wait_unit(shift == 0 ? MAX_WAIT : int32_t{timeout}))
            return RECV_ERR;
        out_ctrl(CTRL_STROBE | DIR_);
        const uint32_t unit = WSHIFT == -8 ? platform::inportb(port) : status_nibble();
        out_ctrl(CTRL_IDLE | DIR_);
        acc |= unit << shift;
        shift -= WSHIFT;
    }
    if (LO_PWR) {
        out_data(0xFF);
        out_ctrl(CTRL_IDLE);
    }
    *data = acc;
    return NO_ERR;
}

MSGS xmit_byte(int8_t b)
{
    out_data(static_cast<uint8_t>(b));
    out_ctrl(CTRL_STROBE);
    bool acked = false;
    for (int i = 0; i < 50 && !acked; ++i) {
        acked = hpack_low(in_status());
        if (!acked)
            mydelay(1);
    }
    if (!acked) {
        out_ctrl(CTRL_IDLE | DIR_);
        return XMIT_ERR;
    }
    if (LO_PWR) {
        out_ctrl(CTRL_IDLE);
        out_data(0xFF);
    } else {
        out_ctrl(CTRL_IDLE | DIR_);
    }
    return NO_ERR;
}

void HPI_STRB(int flag)
{
    out_ctrl((flag == 0 ? CTRL_STROBE : CTRL_IDLE) | DIR_);
}

int8_t HPI_ACK()
{
    return hpack_low(in_status()) ? 1 : 0;
}

// The reset test and the pulse hold the board as a transaction does: a
// reset in the middle of another program's exchange would cut it, and a
// program killed during one leaves its holder for the next to take over
// from. Inside a boot's section they are part of its exchange.
MSGS KAV_reset()
{
    LinkGuard guard;
    out_ctrl(CTRL_RESET);
    mydelay(20);
    if (hpack_low(in_status()))
        return reset_failed(">>>> HPACK (ERROR pin) did not go high during reset\r\n");
    out_ctrl(CTRL_IDLE);
    mydelay(20);
    if (hpack_low(in_status()))
        return reset_failed(
            ">>>> HPACK toggled low without HPSTB pulse (noisy cable or bad power?)\r\n");
    out_ctrl(CTRL_STROBE);
    mydelay(1);
    if (!hpack_low(in_status()))
        return reset_failed(
            ">>>> HPACK did not respond (go low) to HPSTB falling (check LPT and power)\r\n");
    set_extmsg(" RESET/HPSTB/HPACK TEST - PASS\r\n"
               " LOADING KERNEL/APPLICATION CODE\r\n"
               " >>>> LOADING AND VERIFYING: PLEASE WAIT <<<<\r\n");
    return EXT_MSG_OK;
}

void Pulse_Init()
{
    LinkGuard guard;
    out_ctrl(CTRL_RESET);
    mydelay(1);
    out_ctrl(CTRL_IDLE);
    mydelay(1);
}

// The kernel answers a one-word read of SIZELOC in its current mode; the
// first four handshakes deliver readable nibbles in either mode, so their
// count (3 in byte mode, 7 in nibble mode) tells the mode.
MSGS get_buswidth()
{
    set_nibble_mode();
    disable_Mtask();
    const MSGS counted = read_mode_count();
    enable_Mtask();
    if (counted != NO_ERR)
        return counted;

    uint32_t shift_word = 0;
    MSGS rc = getmem(SIZELOC + 1, 1, &shift_word);
    if (rc == NO_ERR) {
        const uint32_t low = shift_word & 0xFFFF;
        // WSHIFT is set to the exact pair value: recv_long steps by it, and a
        // kernel that keeps only 16 bits would otherwise leave 0xFFFC here.
        if (WSCOUNT == 7 && low == 0xFFFC) {
            WSHIFT = -4;
            DIR_ = 0;
            return NO_ERR;
        }
        if (WSCOUNT == 3 && low == 0xFFF8) {
            WSHIFT = -8;
            DIR_ = DIR_BYTE_MODE;
            return NO_ERR;
        }
        rc = COM_ERR;
    }
    return sizing_failed(rc);
}

MSGS set_buswidth()
{
    switch (BW_force) {
    case -1:
        return NO_ERR;
    case 8:
        return byte_mode();
    case 4:
        return nibble_mode();
    case 0: {
        // Byte mode when the port and the kernel manage it, else nibble mode.
        const MSGS rc = write_buswidth(3, -8, DIR_BYTE_MODE);
        if (rc != NO_ERR)
            return rc;
        return get_buswidth() == NO_ERR ? NO_ERR : nibble_mode();
    }
    default:
        return COM_ERR;
    }
}

MSGS Detect_Windows()
{
    Windows_Detected = 0;
    if (No_MTask == 1)
        return NO_ERR;
    // The guard is always there on Linux (no multiplex interrupt to look
    // for), so the machine id alone decides.
    const int vm = platform::mpx_current_vm();
    if (vm >= 2 && WINDOWS != 0) {
        Windows_Detected = 1;
        No_MTask = 0;
        return ENBL_WIN;
    }
    Windows_Detected = 0;
    No_MTask = 1;
    return DSBL_WIN;
}

namespace {
// Whether the program treats its host as a multitasking one: only then do
// its idle loops give up the time slice.
bool multitasking_host() { return No_MTask == 0 && Windows_Detected == 1; }
} // namespace

// The port is claimed around every transaction whatever the switches say:
// they choose how the program treats a multitasking host, but another
// program may always be using the board. Sections nest: a transaction run
// inside a caller's section (a boot stream, a halt inside a step) claims
// nothing more, and its end keeps the caller's claim. A failed transfer
// ends no section: the transaction that opened one ends it on every exit.
void disable_Mtask() { platform::mpx_begin_critical(); }

void enable_Mtask() { platform::mpx_end_critical(); }

void Release_TSlice()
{
    if (multitasking_host())
        platform::mpx_release_timeslice();
    else
        platform::mpx_end_claim();
}

int ports(int address)
{
    port = static_cast<uint16_t>(address);
    status = static_cast<uint16_t>(address + 1);
    ctrl = static_cast<uint16_t>(address + 2);
    return lpt_number(address);
}

} // namespace common

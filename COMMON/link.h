// The printer-port link: moves 32-bit words between the PC and the board
// over the data, status and control registers of a printer port with a
// strobe/acknowledge handshake, sizes the transfer mode of the kernel's
// replies, tests and pulses the board's reset line, and guards each link
// transaction against task switches of a multitasking host.
#pragma once

#include <cstdint>

#include "COMMON/msgs.h"

namespace common {

// The link's settings, one record per program.
struct LinkState {
    // Port addresses; change only together, through ports().
    uint16_t port = 0x378;   // data register
    uint16_t status = 0x379; // status register, port + 1
    uint16_t ctrl = 0x37A;   // control register, port + 2

    // _DIR: bits ORed into the control value whenever the host reads or
    // leaves the data lines free: 0 in nibble mode, 0xA0 in byte mode.
    int16_t DIR_ = 0;

    int16_t timeout = 0;       // HPACK polls before every later unit of a word; <= 0: none
    int32_t MAX_WAIT = 100000; // HPACK polls before the first unit of a word
    uint32_t WSCOUNT = 3;      // units per received word minus one: 7 nibble, 3 byte
    int32_t WSHIFT = -5;       // minus the bits per received unit: -4, -8; -5 unsized
    uint8_t LO_PWR = 0;        // each word ends with data 0xFF and control 4
    int BW_force = -1;         // mode wish: -1 none, 0 auto, 8 byte, 4 nibble
    int No_MTask = 0;          // 1: no time-slice release (the port is claimed all the same)
    int WINDOWS = 1;           // 0 forbids treating the host as multitasking even when found
    int Windows_Detected = 0;  // 1 after Detect_Windows found a multitasking host
};
extern LinkState link_state;

// The settings by their own names.
inline constexpr uint16_t& port = link_state.port;
inline constexpr uint16_t& status = link_state.status;
inline constexpr uint16_t& ctrl = link_state.ctrl;
inline constexpr int16_t& DIR_ = link_state.DIR_;
inline constexpr int16_t& timeout = link_state.timeout;
inline constexpr int32_t& MAX_WAIT = link_state.MAX_WAIT;
inline constexpr uint32_t& WSCOUNT = link_state.WSCOUNT;
inline constexpr int32_t& WSHIFT = link_state.WSHIFT;
inline constexpr uint8_t& LO_PWR = link_state.LO_PWR;
inline constexpr int& BW_force = link_state.BW_force;
inline constexpr int& No_MTask = link_state.No_MTask;
inline constexpr int& WINDOWS = link_state.WINDOWS;
inline constexpr int& Windows_Detected = link_state.Windows_Detected;

// Control register values and lines.
constexpr uint8_t CTRL_RESET = 0;  // INIT low: board held in reset
constexpr uint8_t CTRL_IDLE = 4;   // reset released, strobe released
constexpr uint8_t CTRL_STROBE = 5; // HPSTB asserted
constexpr uint8_t STATUS_HPACK = 0x08; // active low
constexpr int16_t DIR_BYTE_MODE = 0xA0;

// A fresh record: every setting above back to its initial value.
void reset_link();

MSGS xmit_long(uint32_t value);
MSGS recv_long(uint32_t* data);
MSGS xmit_byte(int8_t b);
void HPI_STRB(int flag);
int8_t HPI_ACK();
MSGS KAV_reset();
void Pulse_Init();
MSGS get_buswidth();
MSGS set_buswidth();

MSGS Detect_Windows();
void disable_Mtask();
void enable_Mtask();

// Holds the multitasking guard for an exchange of many transactions, such as
// a whole boot stream; nested transactions inside it claim nothing more.
// release() ends the section before the scope does (once).
struct LinkGuard {
    LinkGuard() { disable_Mtask(); }
    ~LinkGuard() { release(); }
    LinkGuard(const LinkGuard&) = delete;
    LinkGuard& operator=(const LinkGuard&) = delete;
    void release()
    {
        if (held)
            enable_Mtask();
        held = false;
    }

private:
    bool held = true;
};
void Release_TSlice();

// Selects the printer port; answers its LPT number, 99 for an unknown address.
int ports(int address);

} // namespace common

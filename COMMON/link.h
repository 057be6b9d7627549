// The printer-port link: moves 32-bit words between the PC and the board
// over the data, status and control registers of a printer port with a
// strobe/acknowledge handshake, sizes the transfer mode of the kernel's
// replies, tests and pulses the board's reset line, and guards each link
// transaction against task switches of a multitasking host.
#pragma once

#include <cstdint>

#include "COMMON/msgs.h"

namespace common {

// Port addresses; change only together, through ports().
extern uint16_t port;   // data register
extern uint16_t status; // status register, port + 1
extern uint16_t ctrl;   // control register, port + 2

// _DIR: bits ORed into the control value whenever the host reads or leaves
// the data lines free: 0 in nibble mode, 0xA0 in byte mode.
extern int16_t DIR_;

extern int16_t timeout;   // HPACK polls before every later unit of a word; <= 0: none
extern int32_t MAX_WAIT;  // HPACK polls before the first unit of a word
extern uint32_t WSCOUNT;  // units per received word minus one: 7 nibble, 3 byte
extern int32_t WSHIFT;    // minus the bits per received unit: -4, -8; -5 unsized
extern uint8_t LO_PWR;    // each word ends with data 0xFF and control 4
extern int BW_force;      // mode wish: -1 none, 0 auto, 8 byte, 4 nibble
extern int No_MTask;      // 1 switches the multitasking guard off
extern int WINDOWS;       // 0 forbids the guard even when a multitasking host is found
extern int Windows_Detected; // 1 after Detect_Windows found a multitasking host

// Control register values and lines.
constexpr uint8_t CTRL_RESET = 0;  // INIT low: board held in reset
constexpr uint8_t CTRL_IDLE = 4;   // reset released, strobe released
constexpr uint8_t CTRL_STROBE = 5; // HPSTB asserted
constexpr uint8_t STATUS_HPACK = 0x08; // active low
constexpr int16_t DIR_BYTE_MODE = 0xA0;

// Restores every setting above to its initial value.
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
struct LinkGuard {
    LinkGuard() { disable_Mtask(); }
    ~LinkGuard() { enable_Mtask(); }
    LinkGuard(const LinkGuard&) = delete;
    LinkGuard& operator=(const LinkGuard&) = delete;
};
void Release_TSlice();

// Selects the printer port; answers its LPT number, 99 for an unknown address.
int ports(int address);

} // namespace common

// A minimal host side of the printer-port link for the board's tests and
// benchmarks: word send and receive done register by register, as the link
// does them.
#pragma once

#include "vboard/vboard.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vboard_test {

struct Host {
    vboard::Board& board;
    uint8_t dir = 0;         // bits ORed into the control value while reading
    bool byte_mode = false;  // four byte units per received word, else eight nibbles
    int32_t max_wait = 1000; // polls before the first unit of a word
    int32_t timeout = 0;     // polls before each later unit; 0: none

    uint8_t in(uint16_t reg);
    void out(uint16_t reg, uint8_t value);
    bool ack();
    // Waits up to `count` polls for the acknowledge; none to wait for when
    // `count` is 0 or less.
    bool poll(int32_t count);

    bool xmit(uint32_t value);
    uint8_t read_unit();
    bool recv(uint32_t& data);
    void set_byte_mode(bool on);
    bool send_all(std::initializer_list<uint32_t> words);
    bool putmem(uint32_t address, const std::vector<uint32_t>& data);
    bool getmem(uint32_t address, uint32_t count, std::vector<uint32_t>& data);

    // Resets the board as the reset test does: INIT low, then released.
    void reset();
};

} // namespace vboard_test

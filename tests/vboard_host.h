// A minimal host side of the printer-port link for the board's tests: word
// send and receive done register by register, as the link does them.
#pragma once

#include "vboard/vboard.h"

#include <cstdint>
#include <vector>

namespace vboard_test {

struct Host {
    vboard::Board& board;
    uint8_t dir = 0;         // bits ORed into the control value while reading
    bool byte_mode = false;  // four byte units per received word, else eight nibbles
    int32_t max_wait = 1000; // polls before the first unit of a word
    int32_t timeout = 0;     // polls before each later unit; 0: none

    uint8_t in(uint16_t reg) { return vboard::port_in(board, reg); }
    void out(uint16_t reg, uint8_t value) { vboard::port_out(board, reg, value); }
    bool ack() { return !(in(1) & 0x08); }

    bool poll(int32_t count)
    {
        if (count <= 0)
            return true;
        for (; count > 0; --count)
            if (ack())
                return true;
        return false;
    }

    bool xmit(uint32_t value)
    {
        for (int k = 0; k < 4; ++k) {
            out(0, static_cast<uint8_t>(value));
            out(2, 5);
            if (!poll(k == 0 ? max_wait : timeout)) {
                out(2, 4 | dir);
                return false;
            }
            out(2, k < 3 ? 4 : 4 | dir);
            value >>= 8;
        }
        return true;
    }

    uint8_t read_unit()
    {
        if (byte_mode)
            return in(0);
        return ((in(1) >> 4) ^ 8) & 0x0F;
    }

    bool recv(uint32_t& data)
    {
        uint32_t acc = 0;
        int units = byte_mode ? 4 : 8;
        int bits = byte_mode ? 8 : 4;
        for (int u = 0; u < units; ++u) {
            if (!poll(u == 0 ? max_wait : timeout))
                return false;
            out(2, 5 | dir);
            acc |= static_cast<uint32_t>(read_unit()) << (u * bits);
            out(2, 4 | dir);
        }
        data = acc;
        return true;
    }

    void set_byte_mode(bool on)
    {
        byte_mode = on;
        dir = on ? 0xA0 : 0;
    }

    bool send_all(std::initializer_list<uint32_t> words)
    {
        for (uint32_t w : words)
            if (!xmit(w))
                return false;
        return true;
    }

    bool putmem(uint32_t address, const std::vector<uint32_t>& data)
    {
        if (!send_all({1, static_cast<uint32_t>(data.size()), address, 1}))
            return false;
        for (uint32_t w : data)
            if (!xmit(w))
                return false;
        return true;
    }

    bool getmem(uint32_t address, uint32_t count, std::vector<uint32_t>& data)
    {
        data.clear();
        if (!send_all({2, count, address, 1}))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t w = 0;
            if (!recv(w))
                return false;
            data.push_back(w);
        }
        return true;
    }

    // Resets the board as the reset test does: INIT low, then released.
    void reset()
    {
        out(2, 0);
        out(2, 4);
    }
};

} // namespace vboard_test

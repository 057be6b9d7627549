// The register-by-register host side of the link for the board's tests.
#include "support/vboard_host.h"

namespace vboard_test {

uint8_t Host::in(uint16_t reg)
{
    return vboard::port_in(board, reg);
}

void Host::out(uint16_t reg, uint8_t value)
{
    vboard::port_out(board, reg, value);
}

bool Host::ack()
{
    // The acknowledge is bit 3 of register 1 being low.
    return !(in(1) & 0x08);
}

bool Host::poll(int32_t count)
{
    if (count <= 0)
        return true;
    for (; count > 0; --count)
        if (ack())
            return true;
    return false;
}

bool Host::xmit(uint32_t value)
{
    // The word goes out a byte at a time, lowest first (0x11223344 sends 0x44, 0x33, 0x22, 0x11):
    // each byte on register 0, control 5 strobes it, then the acknowledge is awaited, with
    // max_wait for the first byte and timeout for the rest. dir joins the control value after the
    // last byte and on a failure.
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

uint8_t Host::read_unit()
{
    if (byte_mode)
        return in(0);
    // Nibble mode takes the top four bits of register 1 with bit 7 inverted by the ^8: 0xF0 reads
    // as 0x7.
    return ((in(1) >> 4) ^ 8) & 0x0F;
}

bool Host::recv(uint32_t& data)
{
    uint32_t acc = 0;
    // Each unit is shifted up by its place, so the first unit received lands in the lowest bits.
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

void Host::set_byte_mode(bool on)
{
    byte_mode = on;
    // In byte mode 0xA0 is ORed into every control value written while reading; nibble mode adds
    // nothing.
    dir = on ? 0xA0 : 0;
}

bool Host::send_all(std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words)
        if (!xmit(w))
            return false;
    return true;
}

bool Host::putmem(uint32_t address, const std::vector<uint32_t>& data)
{
    // The four words 1, count, address, 1 go before the data; a failed send stops at once.
    if (!send_all({1, static_cast<uint32_t>(data.size()), address, 1}))
        return false;
    for (uint32_t w : data)
        if (!xmit(w))
            return false;
    return true;
}

bool Host::getmem(uint32_t address, uint32_t count, std::vector<uint32_t>& data)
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

void Host::reset()
{
    // Control 0 holds the reset line low, and 4 releases it.
    out(2, 0);
    out(2, 4);
}

} // namespace vboard_test

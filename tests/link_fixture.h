// Test fixture for the link and the kernel commands: a virtual board with its
// kernel resident on the printer port, every port access recorded, and the
// multitasking guard's claims counted.
#pragma once

#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/msgs.h"
#include "COMMON/reset.h"
#include "platform/multiplex.h"
#include "platform/portio.h"
#include "vboard/vboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <functional>
#include <memory>
#include <vector>

namespace link_test {

// One port access as the host made it.
struct Access {
    bool write;
    uint16_t address;
    uint8_t value;
    bool operator==(const Access&) const = default;
};

inline Access W(uint16_t address, uint8_t value) { return {true, address, value}; }

inline void PrintTo(const Access& a, std::ostream* os)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s %03X %02X", a.write ? "out" : "in", a.address, a.value);
    *os << text;
}

struct Wire {
    std::unique_ptr<vboard::Board> board;
    uint16_t base = 0x378;
    std::vector<Access> log;
    // Test-side fault: rewrites what the host reads from a register
    // (0 data, 1 status, 2 control).
    std::function<uint8_t(uint16_t reg, uint8_t value)> in_filter;
    int claims = 0;
    int releases = 0;
    int depth = 0;     // open claims
    int max_depth = 0; // deepest nesting seen
    int unclaimed = 0; // accesses made while the port was not claimed
};

inline uint8_t wire_in(void* ctx, uint16_t address)
{
    auto& w = *static_cast<Wire*>(ctx);
    const uint16_t reg = static_cast<uint16_t>(address - w.base);
    w.unclaimed += w.depth == 0 ? 1 : 0;
    uint8_t value = reg < 3 ? vboard::port_in(*w.board, reg) : 0xFF;
    if (reg < 3 && w.in_filter)
        value = w.in_filter(reg, value);
    w.log.push_back({false, address, value});
    return value;
}

inline void wire_out(void* ctx, uint16_t address, uint8_t value)
{
    auto& w = *static_cast<Wire*>(ctx);
    const uint16_t reg = static_cast<uint16_t>(address - w.base);
    w.unclaimed += w.depth == 0 ? 1 : 0;
    if (reg < 3)
        vboard::port_out(*w.board, reg, value);
    w.log.push_back({true, address, value});
}

inline void wire_claim(void* ctx)
{
    auto& w = *static_cast<Wire*>(ctx);
    ++w.claims;
    w.max_depth = std::max(w.max_depth, ++w.depth);
}

inline void wire_release(void* ctx)
{
    auto& w = *static_cast<Wire*>(ctx);
    // The guard may release once more than it claimed (the time-slice
    // release ends the claim whatever its state); that is harmless.
    ++w.releases;
    w.depth = std::max(0, w.depth - 1);
}

class LinkTest : public ::testing::Test {
protected:
    Wire wire;

    void SetUp() override { start(vboard::BoardKind::K51); }

    void TearDown() override { platform::reset_portio(); }

    // A fresh board with its kernel resident, fresh host settings.
    void start(vboard::BoardKind kind)
    {
        common::reset_common();
        platform::reset_multiplex();
        wire.board = vboard::make_board(kind);
        vboard::start_kernel(*wire.board);
        wire.log.clear();
        wire.in_filter = nullptr;
        platform::set_port_backend({wire_in, wire_out, &wire, wire_claim, wire_release});
    }

    vboard::Board& board() { return *wire.board; }
    vboard::Faults& faults() { return vboard::faults(board()); }

    uint16_t data_reg() const { return common::port; }
    uint16_t status_reg() const { return common::status; }
    uint16_t ctrl_reg() const { return common::ctrl; }

    // The writes recorded since the last clear.
    std::vector<Access> writes() const
    {
        std::vector<Access> out;
        for (const Access& a : wire.log)
            if (a.write)
                out.push_back(a);
        return out;
    }

    int reads_of(uint16_t address) const
    {
        int n = 0;
        for (const Access& a : wire.log)
            n += !a.write && a.address == address;
        return n;
    }

    // The last value written to a register, or -1.
    int last_write(uint16_t address) const
    {
        for (auto it = wire.log.rbegin(); it != wire.log.rend(); ++it)
            if (it->write && it->address == address)
                return it->value;
        return -1;
    }

    void clear_log() { wire.log.clear(); }

    // For each control write, the status reads made since the control write
    // before it: the HPACK polls, and in nibble mode the nibble reads.
    std::vector<int> status_reads_before_ctrl_writes() const
    {
        std::vector<int> out;
        int n = 0;
        for (const Access& a : wire.log) {
            if (a.write && a.address == common::ctrl) {
                out.push_back(n);
                n = 0;
            } else if (!a.write && a.address == common::status) {
                ++n;
            }
        }
        return out;
    }

    // Sizes the link the way the start-up does, into the given mode.
    void size_link(bool byte_mode)
    {
        common::BW_force = byte_mode ? 8 : 4;
        ASSERT_EQ(common::get_buswidth(), common::NO_ERR);
        ASSERT_EQ(common::set_buswidth(), common::NO_ERR);
        common::BW_force = -1;
        clear_log();
    }

    // Switches the multitasking guard on, as on a multitasking host.
    void guard_on()
    {
        ASSERT_EQ(common::Detect_Windows(), common::ENBL_WIN);
        wire.claims = wire.releases = wire.depth = wire.max_depth = wire.unclaimed = 0;
    }
};

// The link goes dead after n more words.
inline void die_after(vboard::Board& b, int64_t n)
{
    vboard::faults(b).dead_after_words = static_cast<int64_t>(b.words_moved) + n;
}

// The control and data writes of one word sent: four bytes, least
// significant first, each strobed; the last release carries DIR.
inline std::vector<Access> sent_word(uint16_t data, uint16_t ctrl, uint32_t value, uint8_t dir,
                                     bool lo_pwr)
{
    std::vector<Access> out;
    for (int i = 0; i < 4; ++i) {
        out.push_back(W(data, static_cast<uint8_t>(value >> (8 * i))));
        out.push_back(W(ctrl, 5));
        out.push_back(W(ctrl, static_cast<uint8_t>(i < 3 ? 4 : 4 | dir)));
    }
    if (lo_pwr) {
        out.push_back(W(data, 0xFF));
        out.push_back(W(ctrl, 4));
    }
    return out;
}

} // namespace link_test

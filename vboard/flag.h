// A yes-or-no of the board record, kept as a byte. The record is shared
// with other programs through its state file, and its bytes may change
// under a running program, so a flag may hold any byte there: it is read as
// a byte at every use (any byte but 0 is true), never loaded as a bool,
// which may hold 0 or 1 only.
#pragma once

#include <cstdint>

namespace vboard {

struct Flag {
    uint8_t raw = 0;

    constexpr Flag() = default;
    constexpr Flag(bool on) : raw(on ? 1 : 0) {}
    constexpr operator bool() const { return raw != 0; }
};

} // namespace vboard

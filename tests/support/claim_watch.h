// A private virtual board on the port that counts the accesses the host
// makes while it holds no claim of the port: every exchange with the board
// must run inside a section of the multitasking guard, so that no other
// program's words come between its words.
#pragma once

#include "vboard/vboard.h"

#include <cstdint>

namespace test_board {

struct ClaimWatch {
    vboard::Board* board = nullptr;
    bool claimed = false;
    long accesses = 0;
    long unclaimed = 0; // of the accesses, those made without the claim
};

// Installs the watch as the port backend, its board answering at 0x378.
void watch_claims(ClaimWatch& watch, vboard::Board& board);

} // namespace test_board

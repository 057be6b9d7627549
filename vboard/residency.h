// Residency of the virtual board: its state record kept in a memory-mapped
// file, so that a kernel booted by one program is still resident for the
// next, as on the real board, and locked while a program holds the port.
#pragma once

#include "vboard/vboard.h"

#include <cstddef>
#include <string>

namespace vboard {

// Raised whenever the layout of the board record or of the file changes,
// so that a state file of another build is recreated, never trusted.
constexpr uint32_t kStateVersion = 3;

struct StateFile {
    int fd = -1;
    void* map = nullptr;
    std::size_t size = 0;
    Board* board = nullptr; // inside the mapping
};

// The state file's name: $KAV5_VBOARD_STATE when set, else
// kav5-vboard-<k51|k52>.state in $XDG_RUNTIME_DIR, else
// /tmp/kav5-vboard-<k51|k52>-<uid>.state.
std::string state_path(BoardKind kind);

// Opens the state file, creating it with a powered-up board (no kernel
// running) when it is missing, and recreating it when its size, version or
// board kind is not this one's or its record holds an index out of range.
// A file of another layout is replaced by a new one renamed into place, so
// that a program still mapping the old one keeps it whole. Links are not
// followed and the file must be a regular file of this user.
// False with the reason in `error`.
bool open_state_file(StateFile& state, BoardKind kind, const std::string& path, std::string& error);

// Unmaps and closes; the state stays in the file.
void close_state_file(StateFile& state);

// Exclusive use of the board among programs (the multitasking guard
// counts nested sections and calls these once).
void lock_state_file(StateFile& state);
void unlock_state_file(StateFile& state);

} // namespace vboard

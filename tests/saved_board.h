// The virtual board a program left in its state file, opened by a test to
// look at it or to act on it between two runs; closed with the object.
#pragma once

#include "vboard/residency.h"
#include "vboard/vboard.h"

#include <string>

namespace vboard_test {

struct SavedBoard {
    vboard::StateFile file;
    std::string error; // why the last open failed

    SavedBoard() = default;
    SavedBoard(const SavedBoard&) = delete;
    SavedBoard& operator=(const SavedBoard&) = delete;
    ~SavedBoard() { vboard::close_state_file(file); }

    bool open(const std::string& path, vboard::BoardKind kind = vboard::BoardKind::K51)
    {
        vboard::close_state_file(file);
        return vboard::open_state_file(file, kind, path, error);
    }
    vboard::Board& operator*() const { return *file.board; }
    vboard::Board* operator->() const { return file.board; }
};

// Makes the state file a program is about to use, its board's pacing off:
// the instruments' frames then come as fast as the host and the same on
// every run. False with the reason in `error`.
inline bool unpaced_board(const std::string& path, std::string* error)
{
    SavedBoard b;
    if (!b.open(path)) {
        *error = b.error;
        return false;
    }
    b->model.pacing = false;
    return true;
}

} // namespace vboard_test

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

} // namespace vboard_test

// A fresh virtual board for each fuzz input, made in place in one board kept
// for the whole run: a new board each time is half a megabyte of new pages
// (and its external memory's address space), which under the sanitizers
// takes most of an input's time.
#pragma once

#include "vboard/vboard.h"

#include <memory>

inline vboard::Board* fresh_board(vboard::BoardKind kind)
{
    static std::unique_ptr<vboard::Board> kept = vboard::make_board(kind);
    vboard::power_up(*kept, kind);
    kept->model.pacing = false; // an input replays the same, whatever the clock
    return kept.get();
}

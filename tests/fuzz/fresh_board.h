// A fresh virtual board for each fuzz input, made in place in one board kept
// for the whole run: a new board each time is a megabyte and a half of new
// pages, which under the sanitizers takes most of an input's time.
#pragma once

#include "vboard/vboard.h"

#include <memory>
#include <new>

inline vboard::Board* fresh_board(vboard::BoardKind kind)
{
    static std::unique_ptr<vboard::Board> kept = vboard::make_board(kind);
    vboard::Board* board = kept.get();
    board->~Board();
    new (board) vboard::Board();
    board->kind = kind;
    board->model.pacing = false; // an input replays the same, whatever the clock
    return board;
}

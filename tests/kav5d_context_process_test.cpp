// KAV5D against a target that runs between commands: the link start-up lets
// the processor run on, and a program that kav5load started runs on into
// the debugger. What the user writes into the saved context (an assignment,
// a command file's SP and PC lines, a load's entry) is what the next step
// or run starts from, and the CPU window shows it. Each case is a fresh
// debugger on a board of its own, under a key script.
#include "COMMON/kernel.h"
#include "vboard/vboard.h"

#include "saved_board.h"
#include "script_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kDebugger = fs::path(KAV_BINARY_DIR) / "debugger" / "kav5d";
const fs::path kLoader = fs::path(KAV_BINARY_DIR) / "KAV5APPS" / "kav5load";
const fs::path kAssembler = fs::path(KAV_BINARY_DIR) / "assembler" / "kav5a";

// A program that stays in its loop: loaded by kav5load, it is running when
// the debugger starts.
const char* const kLoopSource =
    "        .start  \"code\",0x809a00\n"
    "        .sect   \"code\"\n"
    "        .entry\n"
    "start   LDI     0,R0\n"
    "loop    BR      loop\n"
    "        LDI     7,R2\n"; // reached only from a PC put there

// A command file as CSAVE writes its last lines.
const char* const kSavedContext =
    "DASM 0x00809800\n"
    "MEM   0x00809800\n"
    "SP = 0x00809e00\n"
    "PC = 0x00809a00\n";

// A run that never reaches its breakpoint is stopped by this key, so that a
// lost assignment shows as a wrong PC rather than a run without end; a run
// that stops by itself leaves it to the editor, where Esc empties the line.
const char* const kStopARun = "wait 300000\nEsc\n";

// The context words a case looks at afterwards.
constexpr std::uint32_t PC = common::CTXT_PC;
constexpr std::uint32_t R1 = common::CTXT_R0 + 1;
constexpr std::uint32_t R2 = common::CTXT_R0 + 2;
constexpr std::uint32_t SP = common::CTXT_SP;

struct Case {
    const char* name;
    std::string keys;                                             // after the banner's Esc; QUIT follows
    std::vector<std::pair<std::uint32_t, std::uint32_t>> context; // word index, value
    bool loaded_before = false; // kav5load started the loop program before the debugger
};

std::string text(const std::string& line) { return "text " + line + "\nEnter\n"; }

const std::vector<Case>& cases()
{
    // The CPU window's F1 row, typed over: its F rows write the kernel's
    // copies of F1 and R1 as memory words.
    static const std::string r1_in_window = "Alt+c\nDown\nTab\ntext 0000000055\nEnter\nEsc\n";
    static const std::string call_at_pc =
        text("ASM 0x809a00 CALL 0x809a10") + text("ASM 0x809a10 RETS") + text("PC=0x809a00");
    static const std::vector<Case> all = {
        {"PC= then F8", text("PC=0x809a00") + "F8\n", {{PC, 0x809A01}}},
        {"PC= then GO", text("PC=0x809a00") + text("GO 0x809a03") + kStopARun, {{PC, 0x809A03}}},
        {"R1= then F8", text("R1=0x55") + "F8\n", {{R1, 0x55}}},
        {"the CPU window's F1 then F8", r1_in_window + "F8\n", {{R1, 0x55}}},
        {"TAKE of a saved context then F8", text("TAKE ctx.sav") + "F8\n", {{PC, 0x809A01}, {SP, 0x809E00}}},
        {"PC= then F10 over a CALL", call_at_pc + "F10\n" + kStopARun, {{PC, 0x809A01}}},
        {"BLOAD then F8", text("BLOAD loop") + "F8\n", {{PC, 0x809A01}}},
        {"kav5load, PC= and R1= then F8",
         text("PC=0x809a02") + text("R1=0x55") + "F8\n",
         {{PC, 0x809A03}, {R1, 0x55}, {R2, 7}},
         true},
    };
    return all;
}

// The CPU window's PC cell as it shows the word.
std::string pc_cell(std::uint32_t pc)
{
    char cell[16];
    std::snprintf(cell, sizeof cell, "PC   %08x", pc);
    return cell;
}

TEST(Kav5dContext, WhatIsWrittenWhileTheTargetRunsIsWhatTheNextStepStartsFrom)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        script_run::TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        const std::string state = (dir.path / "board.state").string();
        script_run::write_text(dir.path / "loop.asm", kLoopSource);
        script_run::write_text(dir.path / "ctx.sav", kSavedContext);
        script_run::Detached how;
        how.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", state}};
        ASSERT_EQ(
            script_run::run_detached(kAssembler, {"loop"}, dir.path, dir.path / "kav5a.out", how).status, 0);
        if (c.loaded_before) {
            const script_run::Outcome loaded =
                script_run::run_detached(kLoader, {"loop"}, dir.path, dir.path / "kav5load.out", how);
            ASSERT_EQ(loaded.status, 0) << loaded.out;
            vboard_test::SavedBoard b;
            ASSERT_TRUE(b.open(state)) << b.error;
            ASSERT_EQ(b->run, vboard::RunState::Running);
        }

        script_run::Options o;
        o.env = how.env;
        const std::string before_quit = "Esc\n" + c.keys;
        const script_run::Result r = script_run::run(kDebugger, {}, before_quit + text("QUIT"), dir.path, o);
        ASSERT_EQ(r.status, 0) << r.err;
        // The screen the QUIT line is typed on: what the step or run left.
        const auto quit_line = std::count(before_quit.begin(), before_quit.end(), '\n') + 1;
        const script_run::Frame* shown = nullptr;
        for (const script_run::Frame& f : r.frames)
            if (!shown && f.header.find("(line " + std::to_string(quit_line) + ")") != std::string::npos)
                shown = &f;
        ASSERT_NE(shown, nullptr) << r.screen;

        vboard_test::SavedBoard b;
        ASSERT_TRUE(b.open(state)) << b.error;
        for (const auto& [index, value] : c.context) {
            EXPECT_EQ(vboard::peek(*b, vboard::kContextAddress + index), value) << "context word " << index;
            if (index == PC) {
                EXPECT_TRUE(shown->shows(pc_cell(value))) << shown->text();
            }
        }
    }
}

} // namespace

// Cases shared by the KAV_OSC and SPEC_256 suites, each built against its
// own program: the first frame's writes, a key's writes, R, a frozen
// target, a missing stand-in, and the screen after a row of keys.
#pragma once

#include "platform/console_testing.h"
#include "scope_fixture.h"
#include "vboard/vboard_testing.h"

#include <algorithm>
#include <cmath>

namespace scope_cases {

using namespace scope;
using namespace scope_fixture;

inline bool scope_write(uint32_t a)
{
    const uint32_t block = variant().block;
    return (a >= block && a <= block + 5) || a == 0x808024 || a == 0x808028 || a == 0x808034 ||
           a == 0x808038;
}

inline std::vector<Put> scope_puts(vboard::Board& board)
{
    std::vector<Put> all = puts_in(board), out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out), [](const Put& p) { return scope_write(p.address); });
    return out;
}

inline std::string screen_text()
{
    std::string text;
    for (const std::string& line : platform::headless_lines())
        text += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    return text;
}

struct ProgramRun : ScopeRun {
    // The board's byte log from the point the program loaded its target.
    void log_from_now() { vboard::byte_log_clear(*board); }
};

inline void first_frame_writes(ProgramRun& t)
{
    const uint32_t block = variant().block;
    t.log_from_now();
    press(0x10, 40);
    EXPECT_EQ(t.run_program(), 0);
    const std::vector<Put> w = scope_puts(*t.board);
    const std::vector<uint32_t> first = {block + 1, 0x808028, 0x808024, 0x808038, 0x808034,
                                         block + 5, block + 2, block + 3, block + 4, block};
    ASSERT_GT(w.size(), first.size() + 4);
    const uint32_t values[] = {0, 1, 0, 1, 0, 0, 0x1428, 0x1C3A, uint32_t(variant().control), 2};
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(w[i].address, first[i]) << i;
        if (i != 0) {
            EXPECT_EQ(w[i].value, values[i]) << i;
        }
    }
    for (std::size_t i = first.size(); i < w.size(); ++i)
        EXPECT_EQ(w[i].address, (i - first.size()) % 2 ? block : block + 1) << i;
    // Q leaves the kernel answering and the model running.
    uint32_t word = 0;
    EXPECT_EQ(common::getmem(block, 1, &word), common::NO_ERR);
    EXPECT_NE(vboard::attached_model(*t.board), vboard::ModelId::None);
    const uint64_t jobs = vboard::model_jobs(*t.board);
    EXPECT_GT(jobs, 3u);
}

// F1, then R, then Q: the frames after the restart carry the settings the
// program restarted with.
inline void r_restarts(ProgramRun& t)
{
    press(0x3B, 10);
    press(0x13, 10);
    press(0x10, 40);
    EXPECT_EQ(t.run_program(), 0);
    EXPECT_GT(vboard::model_jobs(*t.board), 20u);
}

inline void frozen_target_ends_on_q(ProgramRun& t)
{
    vboard::faults(*t.board).model_frozen = true;
    press(0x10, 30);
    EXPECT_EQ(t.run_program(), 0);
    EXPECT_EQ(t.peek(variant().block), 2u);
    EXPECT_EQ(vboard::model_jobs(*t.board), 0u);
}

inline void missing_stand_in(ProgramRun& t)
{
    fs::remove(t.dir / variant().target_file);
    EXPECT_NE(t.run_program(), 0);
    EXPECT_NE(screen_text().find(std::string(variant().target_file) + " "), std::string::npos)
        << screen_text();
}

// The start screen after the keys 1-6, F1, PgUp, T, E and Home, with the
// given frame shown.
inline void screen_after_keys(const int16_t* frame, const std::string& expected)
{
    platform::reset_graphics();
    platform::graphics_use_headless("");
    reset_scope_program();
    Scope_Grid();
    Trig_Level();
    Show_Panel();
    Show_Scales(1);
    Trig_Level();
    Draw_Trace(frame);
    for (int scan : {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x3B, 0x49, 0x14, 0x12, 0x47}) {
        Draw_Trace(frame);
        Show_Scales(0);
        press(scan);
        EXPECT_EQ(Scope_Keys(), 0);
        Show_Scales(1);
        Draw_Trace(frame);
    }
    expect_frame(expected);
    platform::reset_graphics();
}

} // namespace scope_cases

// The command-line editor and the text field, headless: tables of key
// sequences from a given history state, the function keys through
// recorders standing in for the run control and the windows, the Alt
// switch into the windows, and the text field's keys.
#include "debugger/cmdline.h"
#include "debugger/status_line.h"
#include "platform/console_testing.h"

#include "kav5d_fixture.h"

#include <map>

namespace {

using namespace debugger;
using common::MSGS;
using kav5d_test::Kav5dTest;

namespace keys = platform::scan;
namespace keyword = platform::keyword;
constexpr uint16_t ESC = keyword::ESC, BS = keyword::BACKSPACE, TAB = keyword::TAB, ENTER = keyword::ENTER;
// The keys that type no character: their scan code alone.
constexpr uint16_t HOME = keys::HOME << 8, UP = keys::UP << 8, PGUP = keys::PGUP << 8, LEFT = keys::LEFT << 8,
                   RIGHT = keys::RIGHT << 8, END = keys::END << 8, DOWN = keys::DOWN << 8, PGDN = keys::PGDN << 8,
                   INS = keys::INS << 8, DEL = keys::DEL << 8;
constexpr uint16_t F1 = keys::F1 << 8, F2 = keys::F2 << 8, F3 = keys::F3 << 8, F4 = keys::F4 << 8, F5 = keys::F5 << 8,
                   F6 = keys::F6 << 8, F7 = keys::F7 << 8, F8 = keys::F8 << 8, F9 = keys::F9 << 8, F10 = keys::F10 << 8,
                   S_F1 = keys::SHIFT_F1 << 8, S_F2 = keys::SHIFT_F2 << 8, S_F8 = keys::SHIFT_F8 << 8,
                   S_F10 = keys::SHIFT_F10 << 8;
constexpr uint8_t SHIFT = platform::SHIFT_LEFT, CTRL = platform::SHIFT_CTRL, ALT = platform::SHIFT_ALT;

struct K {
    uint16_t key;
    uint8_t shift = 0;
    std::string text = {}; // typed characters instead of the key, when set
};
// T builds a typed-text entry; the key word 0 is never pushed while the text is non-empty, but
// T("") would push key 0 with no shift instead.
K T(const std::string& s) { return K{0, 0, s}; }

// Keys are only queued here, in order, into the headless input; the editor under test reads them
// later, when Get_Command or Edit_String waits for a key, so pushing must happen before that call.
void push(const std::vector<K>& keys)
{
    for (const K& k : keys)
        if (!k.text.empty())
            platform::headless_push_text(k.text);
        else
            platform::headless_push_key(k.key, k.shift);
}

// ---- recorders standing in for the run control and the windows -------------------

struct Recorder {
    // Each entry reads "name(arg)", with " swap" added when common::swap_en is set at the moment
    // of the call, so tests can check both the order of routines and the swap state they ran
    // under.
    std::vector<std::string> calls;
    // A routine absent from this map returns NO_ERR; a listed one returns its mapped code, so a
    // single entry makes only that routine fail.
    std::map<std::string, MSGS> fail;     // routine -> its result
    // Entries are one-shot: window() erases an entry once it has been read, so a second opening of
    // the same window leaves key 0.
    std::map<std::string, int> next_key;  // window -> the key it leaves
    // moves_pc writes this into the context PC before recording, so the editor finds a new PC when
    // the routine returns.
    uint32_t pc_after_run = 0;            // context PC a run or step leaves
    // Overwritten at every window opening, so after a chain it holds the state seen by the last
    // window opened.
    bool cmd_frame_active_in_window = true;
};
// Global so that the lambdas in RECORDERS can reach it; prepare() replaces it with a fresh
// Recorder for each test.
Recorder rec;

// Example: with swap_en set, note("step", "1") records "step(1) swap" and returns NO_ERR unless
// "step" is in rec.fail.
MSGS note(const std::string& name, const std::string& arg = "")
{
    rec.calls.push_back(name + "(" + arg + ")" + (common::swap_en ? " swap" : ""));
    auto it = rec.fail.find(name);
    return it == rec.fail.end() ? common::NO_ERR : it->second;
}
// Used for run, step and over, the routines that change the PC; the PC is set first, then the call
// is recorded.
MSGS moves_pc(const std::string& name, const std::string& arg = "")
{
    common::CTXT[common::CTXT_PC] = rec.pc_after_run;
    return note(name, arg);
}
std::string n(uint32_t v) { return std::to_string(v); }

// A key still queued while Alt is held is read off here, as the opening key; then *key gets the
// window's next_key entry once, or 0, which the editor uses to decide whether to open another
// window.
MSGS window(const std::string& name, int* key)
{
    if (platform::bioskey(1) && (platform::bioskey(2) & ALT))
        platform::bioskey(0); // the key that opened it
    // Bit 8 of the command window's frame attribute, sampled while the window is open; the Alt
    // test expects it cleared here and set again once the chain ends.
    rec.cmd_frame_active_in_window = (Win_Cmd->fattr & 8) != 0;
    auto it = rec.next_key.find(name);
    *key = it == rec.next_key.end() ? 0 : it->second;
    // Erasing the entry makes the second opening of the same window hand back 0, which ends the
    // Alt chain.
    if (it != rec.next_key.end())
        rec.next_key.erase(it);
    return note(name);
}

// Aggregate initialization by position: each lambda fills the Editor_Calls member at the same
// position, so reordering these lines changes which name a key records; step and over print their
// count, which the tests expect to be 1.
const Editor_Calls RECORDERS{
    [] { return moves_pc("run"); },
    [](uint32_t k) { return moves_pc("step", n(k)); },
    [](uint32_t k) { return moves_pc("over", n(k)); },
    [] { return note("showbp"); },
    [](uint32_t a) { return note("clearbp", n(a)); },
    [] { return note("regs"); },
    [](uint32_t a) { return note("dasm", n(a)); },
    [](uint32_t a) { return note("refresh", n(a)); },
    [](int* k) { return window("dasmwin", k); },
    [](int* k) { return window("cpuwin", k); },
    [](int* k) { return window("memwin", k); },
};

// What the user saw at a key wait.
struct Seen {
    int edit_col;  // cursor column on the status row, from the first interior column
    // Absolute 0-based screen row; in the 25-row layout the status row is 22.
    int row;
    // Cursor shape reported at that wait, showing overwrite (solid) or insert (normal) mode.
    int shape;
    // The whole headless screen, indexed by row, used to find banners and the prompt.
    std::vector<std::string> lines;
};

// Each test starts with a 25-row screen and the recorders installed; seen gains one entry per key
// wait.
struct Editor : Kav5dTest {
    std::vector<Seen> seen;

    void SetUp() override
    {
        Kav5dTest::SetUp();
        start_and_wait(25);
        // prepare runs after start_and_wait, the same order
        // F9GrowsAndShrinksTheDisassemblyInBothLayouts repeats for each layout.
        prepare();
    }
    void TearDown() override
    {
        // The hook captures this, so it is removed before the fixture goes away.
        platform::headless_on_key_wait(nullptr);
        Kav5dTest::TearDown();
    }
    void prepare()
    {
        // A fresh Recorder keeps failures, chained keys and calls from one test out of the next.
        rec = Recorder{};
        Editor_Call = RECORDERS;
        seen.clear();
        // Converts the window-relative 1-based cursor into an absolute 0-based one: winleft 2 and
        // curx 5 give column 1 + 4 = 5, from which Win_Cmd->x is then subtracted.
        platform::headless_on_key_wait([this] {
            platform::text_info ti;
            platform::gettextinfo(&ti);
            seen.push_back(Seen{ti.winleft - 1 + ti.curx - 1 - Win_Cmd->x, ti.wintop - 1 + ti.cury - 1,
                                platform::cursor_shape(), platform::headless_lines()});
        });
    }
    // History: slot 0 "alpha", 1 "beta", the rest empty; Cmd_Index 2.
    void history(int index = 2, const char* current = "")
    {
        // Every slot is emptied first so text from an earlier case cannot remain in slots the case
        // does not set.
        for (auto& slot : Cmd_Buffer)
            slot[0] = '\0';
        copy_text(Cmd_Buffer[0], CMD_SLOT_SIZE, "alpha");
        copy_text(Cmd_Buffer[1], CMD_SLOT_SIZE, "beta");
        // Written after alpha and beta, so index 0 or 1 replaces them: history(0, "alpha")
        // rewrites slot 0 with the same text.
        copy_text(Cmd_Buffer[index], CMD_SLOT_SIZE, current);
        // The tests later expect Last_Cmd to equal Cmd_Text, so starting from "beta" shows that
        // Get_Command wrote it.
        copy_text(Last_Cmd, "beta");
        Cmd_Index = index;
    }
    // Checks every key wait, not only the last, so a box closed before the editor returns still
    // counts; row must be a row of the captured screen.
    bool screen_showed(const std::string& text, int row) const
    {
        for (const Seen& s : seen)
            if (s.lines[row].find(text) != std::string::npos)
                return true;
        return false;
    }
};

// Printable characters from '!' cycling every 90, so '!' + 89 is 'z'; abc(3) is "!\"#", and the
// distinct characters show which part of a long input was kept.
std::string abc(int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += static_cast<char>('!' + i % 90);
    return s;
}

TEST_F(Editor, KeySequencesFromAGivenHistory)
{
    struct Case {
        const char* name;
        int index;
        const char* current;
        std::vector<K> keys; // Enter or Tab ends each
        std::string text;    // Cmd_Text
        int index_after;
        int col_before_last; // edit position at the last key wait
        int shape;           // cursor shape then
        std::map<int, std::string> slots = {};
    };
    // The command line holds at most 76 characters; s75 leaves room for exactly one inserted
    // character.
    const std::string s76 = abc(76), s75 = abc(75);
    // Read from the table: Enter moves Cmd_Index from 2 to 3, while at slot 15 it stays 15, slot
    // 14 takes the line, slot 15 is emptied and slot 0 then holds what slot 1 held. Worked case
    // "Backspace in the middle": the cursor starts at 5 behind "hello", Left twice gives 3,
    // Backspace removes index 2, leaving "helo" with the cursor at 2.
    const Case cases[] = {
        {"Esc", 2, "hello", {{ESC}, T("ab"), {ENTER}}, "ab", 3, 2, platform::_SOLIDCURSOR, {{2, "ab"}}},
        {"Backspace in the middle", 2, "hello", {{LEFT}, {LEFT}, {BS}, {ENTER}}, "helo", 3, 2, platform::_SOLIDCURSOR},
        {"Backspace at the start", 2, "hello", {{HOME}, {BS}, {ENTER}}, "ello", 3, 0, platform::_SOLIDCURSOR},
        {"Del in the middle", 2, "hello", {{LEFT}, {LEFT}, {DEL}, {ENTER}}, "helo", 3, 3, platform::_SOLIDCURSOR},
        {"Del at the end", 2, "hello", {{DEL}, {ENTER}}, "hello", 3, 5, platform::_SOLIDCURSOR},
        {"Home overwrites", 2, "hello", {{HOME}, T("X"), {ENTER}}, "Xello", 3, 1, platform::_SOLIDCURSOR},
        {"End", 2, "hello", {{HOME}, {END}, T("!"), {ENTER}}, "hello!", 3, 6, platform::_SOLIDCURSOR},
        {"End alone only moves", 2, "hello", {{LEFT}, {LEFT}, {END}, {ENTER}}, "hello", 3, 5, platform::_SOLIDCURSOR},
        {"Shift+End cuts", 2, "hello", {{LEFT}, {LEFT}, {END, SHIFT}, {ENTER}}, "hel", 3, 3, platform::_SOLIDCURSOR},
        {"Right at the end appends a blank", 2, "hi", {{RIGHT}, T("x"), {ENTER}}, "hi x", 3, 4,
         platform::_SOLIDCURSOR},
        {"Ins", 2, "hello", {{HOME}, {INS}, T("ab"), {ENTER}}, "abhello", 3, 2, platform::_NORMALCURSOR},
        {"Ins twice", 2, "hello", {{HOME}, {INS}, {INS}, T("ab"), {ENTER}}, "abllo", 3, 2, platform::_SOLIDCURSOR},
        {"Up at slot 0", 0, "alpha", {{UP}, {ENTER}}, "alpha", 1, 5, platform::_SOLIDCURSOR},
        {"Up", 2, "", {{UP}, {ENTER}}, "beta", 2, 4, platform::_SOLIDCURSOR},
        {"Down", 0, "alpha", {{DOWN}, {ENTER}}, "beta", 2, 4, platform::_SOLIDCURSOR},
        {"Down at slot 15", 15, "z", {{DOWN}, {ENTER}}, "z", 15, 1, platform::_SOLIDCURSOR, {{14, "z"}, {15, ""}}},
        {"PgUp", 2, "", {{PGUP}, {ENTER}}, "alpha", 1, 5, platform::_SOLIDCURSOR},
        {"PgDn", 2, "", {{PGDN}, T("q"), {ENTER}}, "q", 15, 1, platform::_SOLIDCURSOR, {{14, "q"}, {15, ""}}},
        {"Tab after its slot was left", 2, "xyz", {{UP}, {UP}, {PGDN}, {TAB}}, "beta", 15, 0,
         platform::_SOLIDCURSOR, {{14, "beta"}, {15, ""}, {1, "xyz"}}},
        {"Enter on an empty line", 2, "", {{ENTER}}, "", 3, 4, platform::_SOLIDCURSOR}, // behind "CMD>"
        {"Enter at slot 15", 15, "last", {{ENTER}}, "last", 15, 4, platform::_SOLIDCURSOR,
         {{0, "beta"}, {14, "last"}, {15, ""}}},
        {"Typing past 76 in overwrite mode", 2, "", {T(abc(80)), {ENTER}}, s76, 3, 76, platform::_SOLIDCURSOR},
        {"Typing past 76 in insert mode", 2, "", {{INS}, T(abc(80)), {ENTER}}, s76, 3, 76, platform::_NORMALCURSOR},
        {"A full line takes no insert", 2, s76.c_str(), {{HOME}, {INS}, T("QR"), {ENTER}}, s76, 3, 0,
         platform::_NORMALCURSOR},
        {"Insert fills the line to 76", 2, s75.c_str(), {{HOME}, {INS}, T("QR"), {ENTER}}, "Q" + s75, 3, 1,
         platform::_NORMALCURSOR},
        {"Ctrl keys dropped", 2, "", {T("ab"), {keys::S << 8 | 0x13, CTRL}, {keys::Q << 8 | 0x11, CTRL},
                                     {keys::CTRL_LEFT << 8, CTRL}, {F1, CTRL}, T("c"), {ENTER}}, "abc", 3, 3,
         platform::_SOLIDCURSOR},
        {"Extended keys without a use type nothing", 2, "",
         {T("ab"), {keys::F12 << 8, SHIFT}, {keys::F11 << 8}, T("c"), {ENTER}},
         "abc", 3, 3, platform::_SOLIDCURSOR},
        {"A burst of 80 keeps the first 76 in order", 2, "", {T(abc(80)), {ENTER}}, s76, 3, 76,
         platform::_SOLIDCURSOR},
    };
    // Each case rebuilds the history and clears seen, so seen.back() is this case's last wait, the
    // one before Enter or Tab.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        history(c.index, c.current);
        seen.clear();
        push(c.keys);
        EXPECT_EQ(Get_Command(), common::NO_ERR);
        EXPECT_EQ(std::string(Cmd_Text), c.text);
        EXPECT_EQ(std::string(Last_Cmd), c.text);
        EXPECT_EQ(Cmd_Index, c.index_after);
        for (const auto& [slot, text] : c.slots)
            EXPECT_EQ(std::string(Cmd_Buffer[slot]), text) << "slot " << slot;
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().edit_col, c.col_before_last);
        // The line is edited on the status row of the 25-row layout.
        EXPECT_EQ(seen.back().row, 22); // the status row
        EXPECT_EQ(seen.back().shape, c.shape);
        // Every pushed key must be consumed; a leftover key would be read by the next case.
        EXPECT_EQ(platform::headless_keys_queued(), 0);
    }
}

TEST_F(Editor, StatusRowShowsTheLineAndThePromptForAnEmptySlot)
{
    history(2, "");
    push({T("go"), {ENTER}});
    EXPECT_EQ(Get_Command(), common::NO_ERR);
    // The first wait comes before any key, when the empty slot shows the prompt from column 1;
    // after "go" the same columns hold the text and a blank.
    EXPECT_EQ(seen.front().lines[22].substr(1, 4), "CMD>");
    EXPECT_EQ(seen.back().lines[22].substr(1, 3), "go ");
}

// ---- function keys -----------------------------------------------------------------

TEST_F(Editor, FunctionKeysCallTheirRoutines)
{
    struct Case {
        K key;
        std::vector<std::string> calls;
    };
    // 0x100 is 256, the address the dasm and refresh entries below expect; the window runs to
    // 0x200.
    Dasm_Addr = 0x100;
    Dasm_End = 0x200;
    // The run PC 0x150 lies inside 0x100..0x200, so F5, F10 and Shift+F10 refresh at the unchanged
    // address 256.
    const Case cases[] = {
        {{F2}, {"regs()"}},
        {{F3}, {"regs()"}},
        {{F4}, {"dasm(256)"}},
        {{F5}, {"run()", "refresh(256)"}},
        {{F6}, {"showbp()"}},
        {{F7}, {"clearbp(0)", "dasm(256)"}},
        {{F8}, {"step(1)"}},
        {{F10}, {"over(1)", "refresh(256)"}},
        {{S_F8, SHIFT}, {"step(1) swap"}},
        {{S_F10, SHIFT}, {"over(1) swap", "refresh(256)"}},
    };
    // A function key does not end the line: Enter still does, so "typed" stays and Cmd_Index moves
    // from 2 to 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.key);
        history(2, "typed");
        rec.calls.clear();
        rec.pc_after_run = 0x150;
        push({c.key, {ENTER}});
        EXPECT_EQ(Get_Command(), common::NO_ERR);
        EXPECT_EQ(rec.calls, c.calls);
        // After the Shift variants record " swap", swap_en is back to 0 when the editor returns.
        EXPECT_EQ(common::swap_en, 0);
        EXPECT_EQ(Cmd_Index, 3);
        EXPECT_EQ(std::string(Cmd_Text), "typed");
    }
    // PC_Appli holds the PC left by the last run or step, 0x150 here.
    EXPECT_EQ(common::PC_Appli, 0x150u);
}

TEST_F(Editor, DisplayFlagsOfF2F3F4)
{
    history();
    push({{F2}, {ENTER}});
    EXPECT_EQ(Get_Command(), common::NO_ERR);
    // F2 selects hex40, F3 floats, and F4 flips Src_Mode between 0 and 1.
    EXPECT_EQ(Reg_Mode, RegMode::hex40);
    push({{F3}, {ENTER}});
    EXPECT_EQ(Get_Command(), common::NO_ERR);
    EXPECT_EQ(Reg_Mode, RegMode::floats);
    const int src = Src_Mode;
    push({{F4}, {ENTER}});
    EXPECT_EQ(Get_Command(), common::NO_ERR);
    EXPECT_EQ(Src_Mode, !src);
}

TEST_F(Editor, AFailureEndsTheEditorWithItsCodeAndKeepsTheIndex)
{
    // F7 is listed twice, once with clearbp failing and once with the dasm that follows it
    // failing; F9 fails through its dasm call.
    const std::pair<K, const char*> cases[] = {
        {{F4}, "dasm"},  {{F5}, "run"},   {{F6}, "showbp"},         {{F7}, "clearbp"}, {{F7}, "dasm"},
        {{F8}, "step"},  {{F9}, "dasm"},  {{F10}, "over"},          {{S_F8, SHIFT}, "step"},
        {{S_F10, SHIFT}, "over"},
    };
    for (const auto& [key, routine] : cases) {
        SCOPED_TRACE(routine);
        history(2, "typed");
        rec.calls.clear();
        rec.fail = {{routine, common::COM_ERR}};
        // No Enter is pushed: the failing routine ends Get_Command by itself, and the queue-empty
        // check in other tests would otherwise find Enter left over.
        push({key});
        EXPECT_EQ(Get_Command(), common::COM_ERR); // the routine's own code, F5 too
        // The index stays at 2 while Last_Cmd still takes the line.
        EXPECT_EQ(Cmd_Index, 2);
        EXPECT_EQ(std::string(Cmd_Text), "typed");
        EXPECT_EQ(std::string(Last_Cmd), "typed");
        EXPECT_EQ(common::swap_en, 0);
        for (const std::string& call : rec.calls)
            EXPECT_EQ(call.rfind("refresh", 0), std::string::npos) << call; // no refresh after a failure
    }
}

TEST_F(Editor, FailuresOfF2F3AndShiftF2AreIgnored)
{
    // Both F2 and F3 go through regs, so failing it covers both keys.
    rec.fail = {{"regs", common::COM_ERR}};
    for (K key : {K{F2}, K{F3}}) {
        history(2, "x");
        push({key, {ENTER}});
        EXPECT_EQ(Get_Command(), common::NO_ERR);
        EXPECT_EQ(Cmd_Index, 3);
    }
    // The environment box, closed with Esc.
    history(2, "x");
    // Shift+F2 opens a box that takes the Esc; then "y" is typed behind "x", where the cursor
    // stood.
    push({{S_F2, SHIFT}, {ESC}, T("y"), {ENTER}});
    EXPECT_EQ(Get_Command(), common::NO_ERR);
    EXPECT_EQ(std::string(Cmd_Text), "xy"); // Esc closed the box, not the line
}

TEST_F(Editor, F8RefreshesOnceAndOnlyThroughTheStep)
{
    history();
    rec.calls.clear();
    push({{F8}, {ENTER}});
    EXPECT_EQ(Get_Command(), common::NO_ERR);
    // Unlike F10, F8 records no refresh after the step.
    EXPECT_EQ(rec.calls, std::vector<std::string>{"step(1)"});
}

TEST_F(Editor, PcFollowUpWithUnsignedComparisons)
{
    struct Case {
        uint32_t pc;
        uint32_t addr_after;
    };
    // Worked: PC 0x210 lies 0x10 beyond 0x200, so the address moves from 0x100 to 0x110; PC
    // 0xFFFFFF00 lies 0xFFFFFD00 beyond, and 0x100 + 0xFFFFFD00 gives 0xFFFFFE00.
    const Case cases[] = {
        {0x80, 0x80},             // below the window: it starts at PC
        {0x210, 0x110},           // beyond Dasm_End: scrolled by the distance
        {0x150, 0x100},           // inside: unchanged
        {0xFFFFFF00, 0xFFFFFE00}, // a high PC is beyond, not below
    };
    // The same follow-up is checked for F5, F10 and Shift+F10, the keys that record a refresh.
    for (K key : {K{F5}, K{F10}, K{S_F10, SHIFT}})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.pc);
            history();
            Dasm_Addr = 0x100;
            Dasm_End = 0x200;
            rec.calls.clear();
            rec.pc_after_run = c.pc;
            push({key, {ENTER}});
            EXPECT_EQ(Get_Command(), common::NO_ERR);
            EXPECT_EQ(Dasm_Addr, c.addr_after);
            EXPECT_EQ(rec.calls.back(), "refresh(" + n(c.addr_after) + ")");
            EXPECT_EQ(common::PC_Appli, c.pc);
        }
}

TEST_F(Editor, F9GrowsAndShrinksTheDisassemblyInBothLayouts)
{
    // The narrow disassembly width depends on the layout, 51 columns for 25 rows and 64 for 50;
    // growing gives 80 and keeps the height.
    for (int rows : {25, 50}) {
        SCOPED_TRACE(rows);
        start_and_wait(rows);
        prepare();
        const int narrow = rows == 25 ? 51 : 64;
        const int h = Win_Dasm->h;
        ASSERT_EQ(Win_Dasm->w, narrow);
        history();
        push({{F9}, {F9}, {ENTER}});
        // Clearing after push is fine because push only queues; all calls are recorded during
        // Get_Command.
        rec.calls.clear();
        EXPECT_EQ(Get_Command(), common::NO_ERR);
        EXPECT_EQ(Dasm_Grown, 0);
        EXPECT_EQ(Win_Dasm->w, narrow);
        EXPECT_EQ(Win_Dasm->h, h);
        // Each F9 draws the disassembly once, and regs follows the pair, so two presses return to
        // the narrow window.
        EXPECT_EQ(rec.calls, (std::vector<std::string>{"dasm(" + n(Dasm_Addr) + ")", "dasm(" + n(Dasm_Addr) + ")",
                                                       "regs()"}));
        push({{F9}, {ENTER}});
        EXPECT_EQ(Get_Command(), common::NO_ERR);
        EXPECT_EQ(Dasm_Grown, 1);
        EXPECT_EQ(Win_Dasm->w, 80);
        EXPECT_EQ(Win_Dasm->h, h);
        push({{F9}, {ENTER}});
        EXPECT_EQ(Get_Command(), common::NO_ERR);
    }
}

TEST_F(Editor, F1AndShiftF1ShowTheirBoxesAndHTheManual)
{
    for (K key : {K{F1}, K{S_F1, SHIFT}}) {
        // F1 shows " COMMANDS " and Shift+F1 " ABOUT ", both looked for on screen row 2.
        const char* banner = key.key == F1 ? " COMMANDS " : " ABOUT ";
        SCOPED_TRACE(banner);
        history();
        seen.clear();
        push({key, {ESC}, {ENTER}});
        EXPECT_EQ(Get_Command(), common::NO_ERR);
        EXPECT_TRUE(screen_showed(banner, 2));
        seen.clear();
        // H inside either box opens the manual, whose title is looked for on row 0; Esc closes it
        // and Enter ends the line.
        push({key, T("H"), {ESC}, {ENTER}});
        EXPECT_EQ(Get_Command(), common::NO_ERR);
        EXPECT_TRUE(screen_showed("KAV5D", 0)); // the manual, over the whole screen
    }
}

// ---- the Alt switch into the windows -----------------------------------------------

TEST_F(Editor, AltOpensTheWindowsAndChainsWhileAltIsHeld)
{
    history(2, "x");
    // Chain: Alt+D opens dasmwin, which leaves C, opening cpuwin; that leaves M, opening memwin;
    // that leaves D, opening dasmwin again, whose entry is used up, so it leaves 0 and the chain
    // ends.
    rec.next_key = {{"dasmwin", keys::C << 8}, {"cpuwin", keys::M << 8}, {"memwin", keys::D << 8}};
    push({{keys::D << 8, ALT}, {ENTER}});
    EXPECT_EQ(Get_Command(), common::NO_ERR);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"dasmwin()", "cpuwin()", "memwin()", "dasmwin()"}));
    EXPECT_FALSE(rec.cmd_frame_active_in_window);
    EXPECT_NE(Win_Cmd->fattr & 8, 0); // active again
    EXPECT_EQ(Cmd_Index, 3);

    // With next_key empty, Alt+C and Alt+M each open exactly one window.
    for (uint16_t key : {keys::C << 8, keys::M << 8}) {
        rec.calls.clear();
        history(2, "x");
        push({{key, ALT}, {ENTER}});
        EXPECT_EQ(Get_Command(), common::NO_ERR);
        EXPECT_EQ(rec.calls.size(), 1u);
    }
}

TEST_F(Editor, OtherAltKeysAreReadAndIgnored)
{
    history(2, "");
    // Alt+X and Alt+A open no window and type nothing; the text typed after them still arrives.
    push({{keys::X << 8, ALT}, {keys::A << 8, ALT}, T("ok"), {ENTER}});
    EXPECT_EQ(Get_Command(), common::NO_ERR);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(std::string(Cmd_Text), "ok");
}

TEST_F(Editor, AFailingWindowEndsTheChainAndTheEditor)
{
    history(2, "x");
    rec.next_key = {{"dasmwin", keys::C << 8}};
    rec.fail = {{"dasmwin", common::COM_ERR}};
    // The failing window's code ends the editor at once, even though it handed back C for the next
    // window.
    push({{keys::D << 8, ALT}});
    EXPECT_EQ(Get_Command(), common::COM_ERR);
    EXPECT_EQ(rec.calls, std::vector<std::string>{"dasmwin()"});
    EXPECT_EQ(Cmd_Index, 2);
}

TEST_F(Editor, AltDigitAliasesDispatchAsFunctionKeys)
{
    // The terminal delivers Alt+8 as F8 without Alt, Alt+Shift+8 as Shift+F8.
    history();
    // Shift+F8 is pushed with the SHIFT state as well, matching the alias the terminal delivers.
    push({{F8}, {S_F8, SHIFT}, {ENTER}});
    EXPECT_EQ(Get_Command(), common::NO_ERR);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"step(1)", "step(1) swap"}));
}

// ---- the text field -------------------------------------------------------------------

TEST_F(Editor, TextFieldKeys)
{
    struct Case {
        const char* name;
        const char* text;
        // Field width; typing stops one short of it, so "abcdef" in a width of 4 keeps "abc".
        int len;
        std::vector<K> keys; // Esc or Enter ends each
        const char* result;
        MSGS rc;
        int col_before_last; // column at the last key wait
    };
    // Worked: "abcd" in a width of 5 with Ins and X gives "Xabc", the shifted d dropped at the
    // field's end; Esc returns NO_LINE yet leaves the edited text in place.
    const Case cases[] = {
        {"Enter keeps the text", "abc", 10, {{ENTER}}, "abc", common::NO_ERR, 0},
        {"Esc writes the text back", "abc", 10, {T("x"), {ESC}}, "xbc", common::NO_LINE, 1},
        {"Right stops behind the last visible column", "ab", 5, {{RIGHT}, {RIGHT}, {RIGHT}, {RIGHT}, {RIGHT},
                                                                {RIGHT}, T("z"), {ENTER}}, "ab", common::NO_ERR, 4},
        {"Left stops at 0", "ab", 5, {{LEFT}, {LEFT}, {ENTER}}, "ab", common::NO_ERR, 0},
        {"Typing fills the field only", "", 4, {T("abcdef"), {ENTER}}, "abc", common::NO_ERR, 3},
        {"Insert loses the field's last character", "abcd", 5, {{INS}, T("X"), {ENTER}}, "Xabc", common::NO_ERR,
         1},
        {"Shift+End blanks to the end", "hello world", 20, {{RIGHT}, {RIGHT}, {RIGHT}, {RIGHT}, {RIGHT},
                                                            {END, SHIFT}, {ENTER}}, "hello", common::NO_ERR, 5},
        {"End goes behind the last non-blank", "hi  ", 10, {{END}, {ENTER}}, "hi", common::NO_ERR, 2},
        {"End in a blank field", "", 10, {{RIGHT}, {RIGHT}, {END}, {ENTER}}, "", common::NO_ERR, 0},
        {"Backspace at 0 removes the character under the cursor", "abc", 10, {{BS}, {ENTER}}, "bc",
         common::NO_ERR, 0},
        {"Backspace", "abc", 10, {{RIGHT}, {RIGHT}, {BS}, {ENTER}}, "ac", common::NO_ERR, 1},
        {"Del", "abc", 10, {{RIGHT}, {DEL}, {ENTER}}, "ac", common::NO_ERR, 1},
        {"Tab and Home go to 0", "abc", 10, {{END}, {TAB}, T("X"), {END}, {HOME}, T("Y"), {ENTER}}, "Ybc",
         common::NO_ERR, 1},
        {"A key typed after an extended key", "abc", 10, {{END}, {LEFT}, T("Z"), {ENTER}}, "abZ", common::NO_ERR, 3},
        {"Keys without a character do nothing", "abc", 10, {{F1}, {0x5600, SHIFT}, {ENTER}}, "abc",
         common::NO_ERR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 92 bytes is more than any width used in the cases.
        char text[92];
        std::snprintf(text, sizeof text, "%s", c.text);
        // A full-screen window, so gotoxy(10, 5) places the field at absolute column 9 and row 4,
        // both 0-based.
        platform::window(1, 1, 80, 25);
        platform::gotoxy(10, 5);
        seen.clear();
        push(c.keys);
        EXPECT_EQ(Edit_String(text, c.len), c.rc);
        EXPECT_STREQ(text, c.result);
        ASSERT_FALSE(seen.empty());
        // edit_col plus Win_Cmd->x is the absolute column; subtracting the field's start, 9, gives
        // the position inside the field.
        EXPECT_EQ(seen.back().edit_col + Win_Cmd->x - 9, c.col_before_last);
        EXPECT_EQ(seen.back().row, 4);
        // Whatever the mode during editing, the normal cursor is restored on return.
        EXPECT_EQ(platform::cursor_shape(), platform::_NORMALCURSOR);
        EXPECT_EQ(platform::headless_keys_queued(), 0);
    }
}

TEST_F(Editor, TextFieldShapeFollowsInsertMode)
{
    char text[92] = "abc";
    platform::gotoxy(10, 5);
    push({{INS}, {ENTER}});
    EXPECT_EQ(Edit_String(text, 10), common::NO_ERR);
    // Two waits: before Ins, still in overwrite mode with the solid cursor, and before Enter, in
    // insert mode.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].shape, platform::_SOLIDCURSOR);
    EXPECT_EQ(seen[1].shape, platform::_NORMALCURSOR);
}

TEST(StringEnd, PointsAtTheTerminatingNul)
{
    char s[] = "abc";
    // "abc" ends at offset 3; an empty string ends at its own start.
    EXPECT_EQ(String_End(s), s + 3);
    char e[] = "";
    EXPECT_EQ(String_End(e), e);
}

} // namespace

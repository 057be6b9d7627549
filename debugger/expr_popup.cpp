// The expression pop-up of the memory window: shows a value, lets the user
// edit it as text and evaluates what was typed with the core's evaluator,
// which may name symbols, registers and target memory.
#include "debugger/runctl.h"

#include "debugger/cmdline.h"

#include "COMMON/dspfloat.h"
#include "COMMON/textwin.h"
#include "asmcore/eval.h"
#include "platform/console.h"

#include <cstdint>
#include <cstdio>

namespace debugger {

namespace {

constexpr int POPUP_X = 30;
constexpr int POPUP_Y = 21;
constexpr int POPUP_W = 40;
constexpr int POPUP_H = 3;
constexpr int FIELD_LEN = 36; // Edit_String's length: 35 visible characters
constexpr char FLOAT_TYPE = 2;

// The text the field starts with: a float type shows the word as a DSP
// float, anything else as a hexadecimal word.
void starting_text(char* text, std::size_t size, std::uint32_t value, char type)
{
    if (type == FLOAT_TYPE)
        std::snprintf(text, size, "%e ", static_cast<double>(common::dsp2ieee(value)));
    else
        std::snprintf(text, size, "0x%08lx ", static_cast<unsigned long>(value));
}

} // namespace

char Enter_Expression(std::uint32_t* value, char type)
{
    platform::_setcursortype(platform::_NORMALCURSOR);
    platform::text_info before{};
    platform::gettextinfo(&before);

    common::WINDOW* win = common::KAVCreateWindow(POPUP_X, POPUP_Y, POPUP_W, POPUP_H, " Enter an Expression ",
                                                  common::FRAME_DOUBLE, 7, 7);
    common::OpenWindow(win);
    common::EnableWindow(win);

    char text[FIELD_LEN + 1] = {};
    starting_text(text, sizeof text, *value, type);
    // The field from the interior's second column (the window's cells are
    // 0-based, the console's cursor 1-based).
    platform::window(1, 1, platform::SCREEN_COLS, platform::screen_height());
    platform::textattr(win->tattr);
    platform::gotoxy(win->x + 2, win->y + 1);
    char result = 0;
    if (Edit_String(text, FIELD_LEN) == common::NO_ERR) {
        std::int32_t v = static_cast<std::int32_t>(*value);
        result = static_cast<char>(asmcore::Eval_Expression(text, v, type));
        *value = static_cast<std::uint32_t>(v);
    }

    common::DisableWindow(win);
    common::CloseWindow(win);
    common::EraseWindow(win);
    platform::window(before.winleft, before.wintop, before.winright, before.winbottom);
    platform::textattr(before.attribute);
    platform::gotoxy(before.curx, before.cury);
    return result;
}

} // namespace debugger

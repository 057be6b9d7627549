// Text windows: framed windows on the colour text screen that save the
// cells they cover and put them back when closed, and the direct cell
// writes that the debugger uses for its fast updates.
#pragma once

#include "platform/console.h"

#include <array>
#include <memory>
#include <string>

namespace common {

using platform::PtrScreen;
using platform::TEXTEL;

// Frame sets (code page 437): top-left, top-right, horizontal, bottom-left,
// bottom-right, vertical.
inline constexpr const char* FRAME_DOUBLE = "\xC9\xBB\xCD\xC8\xBC\xBA";
inline constexpr const char* FRAME_SINGLE = "\xDA\xBF\xC4\xC0\xD9\xB3";

struct WINDOW {
    int x, y;                       // top-left frame corner, 1-based
    int w, h;                       // size including the frame
    std::string title;              // "#" switches the highlight
    int tattr;                      // interior attribute
    std::array<char, 6> frame;      // the six frame characters
    int fattr;                      // frame and title; bit 3 set while active
    std::unique_ptr<TEXTEL[]> buf;  // cells under the window while it is open
};

struct TextWinState {
    int screenmode = 3;    // 3: 80x25, 0x40: 80x43/50
    int oldscreenmode = 3; // the mode to go back to at exit
    // Test hook: the nth allocation from now fails (0: none fails).
    int fail_window_alloc_at = 0;
};
extern TextWinState textwin_state;

inline constexpr int& screenmode = textwin_state.screenmode;
inline constexpr int& oldscreenmode = textwin_state.oldscreenmode;
inline constexpr int& fail_window_alloc_at = textwin_state.fail_window_alloc_at;

// Direct writes, 0-based column and row; cells off the 80 x 50 screen
// memory are skipped (a write does not run on into the next row). Modes: 1 foreground only, 2 background only, 3 whole
// attribute, 4 whole attribute without the character, 0 character only.
void PutnChar(int x, int y, int n, char c, char attr, int mode);
void PutString(int x, int y, int n, const char* s, char attr, int mode);
void InitVideo();

// Windows, 1-based.
WINDOW* KAVCreateWindow(int x, int y, int w, int h, const char* title, const char* frame, int tattr,
                        int fattr);
void OpenWindow(WINDOW* win);
void CloseWindow(WINDOW* win);
int EraseWindow(WINDOW* win);
void ClrWin(WINDOW* win);
void WinFrame(WINDOW* win);
void WinTitle(const char* title, int x, int y);
void EnableWindow(WINDOW* win);
void DisableWindow(WINDOW* win);
WINDOW* GrowWindow(int x, int y, int w, int h, WINDOW* win);

// A fresh record: the settings above back to their initial values.
void reset_textwin();

} // namespace common

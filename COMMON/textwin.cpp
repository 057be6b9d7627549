// Text windows: create, open (saving the cells underneath), frame with a
// "#"-highlighted title, clear, enable/disable, grow, close and erase; and
// the direct writes into the screen memory. Every write is clipped to the
// 80 x 50 screen memory: a row never runs on into the next one.
#include "COMMON/textwin.h"

#include <cstring>
#include <new>

namespace common {

TextWinState textwin_state;

namespace {

// Counts down the test hook; true when this allocation is to fail.
bool injected_failure()
{
    return fail_window_alloc_at > 0 && --fail_window_alloc_at == 0;
}

TEXTEL* cell_at(long col, long row)
{
    if (col < 0 || col >= platform::SCREEN_COLS || row < 0 || row >= platform::SCREEN_ROWS_MAX)
        return nullptr;
    return &PtrScreen[row][col];
}

void put_cell(long col, long row, char c, char attr, int mode)
{
    TEXTEL* cell = cell_at(col, row);
    if (!cell)
        return;
    uint8_t a = static_cast<uint8_t>(attr);
    if (mode != 4)
        cell->car = static_cast<uint8_t>(c == '#' ? ' ' : c);
    switch (mode) {
    case 1:
        cell->attr = static_cast<uint8_t>((cell->attr & 0xF0) | (a & 0x0F));
        break;
    case 2:
        cell->attr = static_cast<uint8_t>((cell->attr & 0x0F) | (a & 0xF0));
        break;
    case 3:
    case 4:
        cell->attr = a;
        break;
    default:
        break;
    }
}

std::array<char, 6> frame_copy(const char* frame)
{
    std::array<char, 6> f{' ', ' ', ' ', ' ', ' ', ' '};
    for (size_t i = 0; frame && i < f.size() && frame[i]; ++i)
        f[i] = frame[i];
    return f;
}

// The title cut so that at most n of its characters show ("#" shows none).
std::string visible_prefix(const std::string& title, int n)
{
    std::string out;
    int shown = 0;
    for (char c : title) {
        if (c != '#' && shown++ >= n)
            break;
        out.push_back(c);
    }
    return out;
}

} // namespace

void PutnChar(int x, int y, int n, char c, char attr, int mode)
{
    for (int i = 0; i < n && x + i < platform::SCREEN_COLS; ++i)
        put_cell(static_cast<long>(x) + i, y, c, attr, mode);
}

void PutString(int x, int y, int n, const char* s, char attr, int mode)
{
    if (!s)
        return;
    for (int i = 0; i < n && s[i] && x + i < platform::SCREEN_COLS; ++i)
        put_cell(static_cast<long>(x) + i, y, s[i], attr, mode);
}

void InitVideo()
{
    platform::textmode(screenmode == 0x40 ? platform::C4350 : platform::C80);
    // A terminal too short for 43 or 50 rows leaves the program in 80x25;
    // the windows and viewers sized from screenmode must fit that.
    if (platform::screen_height() <= 25)
        screenmode = 3;
}

WINDOW* KAVCreateWindow(int x, int y, int w, int h, const char* title, const char* frame, int tattr,
                        int fattr)
{
    WINDOW* win = injected_failure() ? nullptr : new (std::nothrow) WINDOW{};
    if (!win)
        platform::console_fatal("CreateWindow malloc failed");
    win->x = x;
    win->y = y;
    win->w = w;
    win->h = h;
    win->tattr = tattr;
    win->fattr = fattr;
    try {
        if (injected_failure())
            throw std::bad_alloc();
        win->title = title ? title : "";
    } catch (const std::bad_alloc&) {
        delete win;
        platform::console_fatal("CreateWindow win->title malloc failed");
    }
    if (injected_failure()) {
        delete win;
        platform::console_fatal("CreateWindow win->frame malloc failed");
    }
    win->frame = frame_copy(frame);
    return win;
}

void OpenWindow(WINDOW* win)
{
    long cells = static_cast<long>(win->w > 0 ? win->w : 0) * (win->h > 0 ? win->h : 0);
    TEXTEL* buf = injected_failure() ? nullptr : new (std::nothrow) TEXTEL[cells > 0 ? cells : 1];
    if (!buf)
        platform::console_fatal("OpenWindow malloc failed");
    win->buf.reset(buf);
    platform::gettext(win->x, win->y, win->x + win->w - 1, win->y + win->h - 1, buf);
    WinFrame(win);
    ClrWin(win);
}

void CloseWindow(WINDOW* win)
{
    if (!win->buf)
        return;
    platform::puttext(win->x, win->y, win->x + win->w - 1, win->y + win->h - 1, win->buf.get());
    win->buf.reset();
}

int EraseWindow(WINDOW* win)
{
    delete win;
    return 0;
}

void ClrWin(WINDOW* win)
{
    for (int row = win->y; row <= win->y + win->h - 3; ++row)
        PutnChar(win->x, row, win->w - 2, ' ', static_cast<char>(win->tattr), 3);
}

void WinFrame(WINDOW* win)
{
    const auto& f = win->frame;
    char a = static_cast<char>(win->fattr);
    int x0 = win->x - 1, y0 = win->y - 1, w = win->w, h = win->h;
    PutnChar(x0, y0, 1, f[0], a, 3);
    PutnChar(x0 + 1, y0, w - 2, f[2], a, 3);
    PutnChar(x0 + w - 1, y0, 1, f[1], a, 3);
    for (int row = y0 + 1; row <= y0 + h - 2; ++row) {
        PutnChar(x0, row, 1, f[5], a, 3);
        PutnChar(x0 + w - 1, row, 1, f[5], a, 3);
    }
    PutnChar(x0, y0 + h - 1, 1, f[3], a, 3);
    PutnChar(x0 + 1, y0 + h - 1, w - 2, f[2], a, 3);
    PutnChar(x0 + w - 1, y0 + h - 1, 1, f[4], a, 3);

    // Centred on the top edge; a title wider than the window starts at its
    // left corner and is cut at its right corner.
    int len = static_cast<int>(win->title.size());
    if (len <= w) {
        WinTitle(win->title.c_str(), win->x + (w - len) / 2 - 1, y0);
    } else if (w > 0) {
        std::string cut = visible_prefix(win->title, w);
        WinTitle(cut.c_str(), x0, y0);
    }
}

void WinTitle(const char* title, int x, int y)
{
    if (!title)
        return;
    // Even an empty title takes the colour on screen as the text attribute:
    // the help boxes draw their text in it.
    platform::text_info ti;
    platform::gettextinfo(&ti);
    int col = ti.winleft + x, row = ti.wintop + y; // 1-based screen cell of column x+1, row y+1
    if (x < 0 || y < 0 || col > ti.winright || row > ti.winbottom)
        return; // off the console window: nothing is written
    platform::gotoxy(x + 1, y + 1);
    platform::textattr(PtrScreen[row - 1][col - 1].attr);
    bool yellow = false;
    for (const char* p = title; *p; ++p) {
        if (*p == '#') {
            yellow = !yellow;
            platform::textcolor(yellow ? 14 : 7);
            continue;
        }
        int at = ti.winleft + platform::wherex() - 1;
        if (at < ti.winright) {
            platform::putch(static_cast<unsigned char>(*p));
            continue;
        }
        // The window's last column: written in place, since the console
        // would wrap (and at the bottom scroll); the title ends here.
        platform::text_info now;
        platform::gettextinfo(&now);
        PtrScreen[row - 1][at - 1] = TEXTEL{static_cast<uint8_t>(*p), static_cast<uint8_t>(now.attribute)};
        break;
    }
}

void EnableWindow(WINDOW* win)
{
    win->frame = frame_copy(FRAME_DOUBLE);
    win->fattr |= 8;
    WinFrame(win);
}

void DisableWindow(WINDOW* win)
{
    win->frame = frame_copy(FRAME_SINGLE);
    win->fattr &= 0xF7;
    WinFrame(win);
}

WINDOW* GrowWindow(int x, int y, int w, int h, WINDOW* win)
{
    CloseWindow(win);
    std::string frame(win->frame.begin(), win->frame.end());
    WINDOW* grown = KAVCreateWindow(x, y, w, h, win->title.c_str(), frame.c_str(), win->tattr, win->fattr);
    EraseWindow(win);
    OpenWindow(grown);
    ClrWin(grown);
    return grown;
}

void reset_textwin()
{
    textwin_state = TextWinState{};
}

} // namespace common

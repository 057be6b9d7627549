// The paged help viewer: shows a long CR LF text in a framed area with line
// and page scrolling, saves the text to a .HLP file with S, asks for the
// manual with H, and leaves Q waiting for the caller.
#include "COMMON/helptext.h"
#include "COMMON/textwin.h"
#include "platform/dos_output.h"
#include "platform/keys.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace common {

namespace {

constexpr const char* KEY_LINE = " Move Up/Dn/Pup/Pdn  H-Xtra help  S-save help to file ";

struct SavedWindow {
    int left, top, right, bottom;
};

SavedWindow current_window()
{
    platform::text_info ti;
    platform::gettextinfo(&ti);
    return SavedWindow{ti.winleft, ti.wintop, ti.winright, ti.winbottom};
}

void restore_window(const SavedWindow& w) { platform::window(w.left, w.top, w.right, w.bottom); }

// Writes at most max characters of s at the cursor.
void put_clipped(const char* s, int max)
{
    for (int i = 0; i < max && s[i]; ++i)
        platform::putch(static_cast<unsigned char>(s[i]));
}

void draw_frame(const char* banner, int W, int H)
{
    for (int col = 1; col <= W - 1; ++col) {
        platform::gotoxy(col, 1);
        platform::putch(0xCD);
        platform::gotoxy(col, H);
        platform::putch(0xCD);
    }
    for (int row = 1; row <= H - 1; ++row) {
        platform::gotoxy(1, row);
        platform::putch(0xBA);
        platform::gotoxy(W, row);
        platform::putch(0xBA);
    }
    // The corners go straight into the screen memory, so that the
    // bottom-right one does not scroll the window.
    platform::text_info ti;
    platform::gettextinfo(&ti);
    platform::window(ti.winleft, ti.wintop, ti.winright + 1, ti.winbottom);
    putcharxy(1, 1, static_cast<signed char>(0xC9));
    putcharxy(W, 1, static_cast<signed char>(0xBB));
    putcharxy(1, H, static_cast<signed char>(0xC8));
    putcharxy(W, H, static_cast<signed char>(0xBC));

    // Banner centred on the top edge and the key line on the bottom edge,
    // both kept inside the frame so that nothing wraps.
    int len = static_cast<int>(std::strlen(banner));
    int inner = W - 2 > 0 ? W - 2 : 0;
    if (len <= inner) {
        platform::gotoxy((W - len) / 2, 1);
        put_clipped(banner, len);
    } else {
        platform::gotoxy(2, 1);
        put_clipped(banner, inner);
    }
    if (W - 4 > 0) {
        platform::gotoxy(4, H);
        put_clipped(KEY_LINE, W - 4);
    }
}

// Shows the page that begins at line top; returns top + the lines shown.
int show_page(const char* body, int top, int page)
{
    const char* p = body;
    for (int skipped = 0; skipped < top && *p; ++skipped) {
        const char* lf = std::strchr(p, '\n');
        p = lf ? lf + 1 : p + std::strlen(p);
    }
    const char* end = p;
    int taken = 0;
    // The line feed that ends the text's last line starts no line of its own.
    while (taken < page && *end && !(end[0] == '\n' && end[1] == '\0')) {
        const char* cr = std::strchr(end, '\r');
        end = cr ? cr + 1 : end + std::strlen(end);
        ++taken;
    }
    platform::clrscr();
    for (const char* c = p; c < end; ++c)
        platform::putch(static_cast<unsigned char>(*c));
    return top + taken;
}

// The save file: the banner's first word (at most 12 characters) + ".HLP".
std::string save_name(const char* banner)
{
    while (*banner == ' ')
        ++banner;
    std::string name;
    while (*banner && *banner != ' ' && name.size() < 12)
        name.push_back(*banner++);
    return name + ".HLP";
}

// The whole text, or nothing: an old save of the same name stays when
// this one cannot be written whole.
MSGS save_text(const char* banner, const char* body)
{
    platform::OutputFile file;
    if (file.open(save_name(banner))) {
        std::fwrite(body, 1, std::strlen(body), file.get());
        if (file.commit()) // only this file is closed
            return NO_ERR;
    }
    return failed_because(OPEN_ERR, file.reason());
}

} // namespace

void putcharxy(int x, int y, signed char c)
{
    platform::text_info ti;
    platform::gettextinfo(&ti);
    int col0 = ti.winleft + x - 2, row0 = ti.wintop + y - 2;
    if (col0 < 0 || col0 >= platform::SCREEN_COLS || row0 < 0 || row0 >= platform::SCREEN_ROWS_MAX)
        return;
    PtrScreen[row0][col0].car = static_cast<uint8_t>(c);
}

MSGS Disp_Menu(const char* banner, const char* body, int X, int W, int Y, int H)
{
    if (!banner)
        banner = "";
    if (!body)
        body = "";
    if (platform::console_detached()) {
        // No terminal (output to a file or a pipe): the text as plain
        // lines, and no key to wait for.
        platform::cputs(body);
        return NO_ERR;
    }
    const int page = H - 2;
    SavedWindow caller = current_window();
    platform::window(X, Y, X + W - 1, Y + H - 1);
    platform::clrscr();
    draw_frame(banner, W, H);
    platform::window(X + 2, Y + 1, X + W - 2, Y + H - 2);
    platform::_setcursortype(platform::_NOCURSOR);

    int top = 0;
    for (;;) {
        int count = show_page(body, top, page);
        const int scan = platform::scan_of(platform::key_wait_pending());
        switch (scan) {
        case platform::scan::Q:
            restore_window(caller);
            platform::_setcursortype(platform::_NORMALCURSOR);
            return NO_ERR; // the Q stays for the caller
        case platform::scan::S:
            if (const MSGS rc = save_text(banner, body); rc != NO_ERR) {
                platform::bioskey(0); // taken, so that it is not read again as a command
                restore_window(caller);
                return rc;
            }
            break;
        case platform::scan::H:
            platform::bioskey(0);
            return EXT_HELP;
        case platform::scan::UP:
            top -= 1;
            break;
        case platform::scan::DOWN:
            top += 1;
            break;
        case platform::scan::PGUP:
            top -= page;
            break;
        case platform::scan::PGDN:
            top += page;
            break;
        default:
            platform::bioskey(0);
            restore_window(caller);
            platform::_setcursortype(platform::_NORMALCURSOR);
            return NO_ERR;
        }
        platform::bioskey(0);
        if (top > count)
            top = count;
        if (top < 0)
            top = 0;
    }
}

MSGS Help_Menu(const char* banner, const char* body, int X, int W, int Y, int H)
{
    SavedWindow caller = current_window();
    // The pop-up goes away however the viewer ends.
    struct PopUp {
        WINDOW* win;
        ~PopUp()
        {
            CloseWindow(win);
            EraseWindow(win);
        }
    } popup{KAVCreateWindow(X, Y, W, H, "", FRAME_DOUBLE, 0x70, 0x7F)};
    OpenWindow(popup.win);
    platform::window(X + 1, Y + 1, X + W - 2, Y + H - 2);
    MSGS result = Disp_Menu(banner, body, X, W, Y, H);
    restore_window(caller);
    return result;
}

MSGS View_Manual(const char* banner)
{
    SavedWindow caller = current_window();
    MSGS result = Disp_Menu(banner, Hard_Hlp, 1, 80, 1, 25);
    restore_window(caller);
    platform::clrscr();
    platform::_setcursortype(platform::_NORMALCURSOR);
    return result;
}

MSGS Ext_Help(MSGS code)
{
    if (code != EXT_HELP)
        return code;
    // The help box that asked for the manual ends well whatever the manual's
    // own viewer answers.
    (void)Help_Menu("KAV5D", Hard_Hlp, 1, 80, 1, screenmode == 0x40 ? 39 : 25);
    return NO_ERR;
}

} // namespace common

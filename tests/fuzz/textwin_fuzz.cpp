// Feeds arbitrary window geometries, titles, help texts and keys to the
// text-window kit and the help viewer: every write must stay inside the
// 80 x 50 screen memory, and the viewer must end on its keys.
#include "COMMON/helptext.h"
#include "COMMON/textwin.h"
#include "platform/console_testing.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace common;

namespace {

// Keys the viewer knows, and others; S (save) is left out to keep the fuzzer
// from writing files.
constexpr uint16_t KEYS[] = {0x4800, 0x5000, 0x4900, 0x5100, 0x1071, 0x2368, 0x011B, 0x1C0D, 0x3B00};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    platform::console_use_headless(data[7] & 1 ? 50 : 25);
    if (data[7] & 2)
        platform::textmode(platform::C4350);
    // Geometry from the first bytes, reaching past the screen on purpose.
    int x = data[0] % 90 - 4, y = data[1] % 56 - 2, w = data[2] % 96, h = data[3] % 60;
    int nkeys = data[4] % 16;
    size_t title_len = data[5] % 100;
    const char* rest = reinterpret_cast<const char*>(data + 8);
    size_t rest_len = size - 8;
    std::string title(rest, rest_len < title_len ? rest_len : title_len);
    std::string body(rest, rest_len);
    for (char& c : title)
        if (c == '\0')
            c = '#';
    for (char& c : body)
        if (c == '\0')
            c = '\n';

    WINDOW* win = KAVCreateWindow(x, y, w, h, title.c_str(), "\xC9\xBB\xCD\xC8\xBC\xBA", data[6], data[6] ^ 0x55);
    OpenWindow(win);
    EnableWindow(win);
    PutString(x, y, w, body.c_str(), static_cast<char>(data[6]), data[6] % 6);
    win = GrowWindow(x + 3, y - 2, w + 5, h + 3, win);
    DisableWindow(win);
    CloseWindow(win);
    EraseWindow(win);

    for (int i = 0; i < nkeys; ++i)
        platform::headless_push_key(KEYS[data[(8 + i) % size] % (sizeof KEYS / sizeof KEYS[0])]);
    platform::headless_push_key(0x011B); // Esc ends the viewer at the latest
    (void)Disp_Menu(title.c_str(), body.c_str(), x, w, y, h);
    return 0;
}

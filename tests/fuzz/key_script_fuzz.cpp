// Any text given as a key script is either a list of keys or refused with a
// reason and the number of a line it has: never a crash, and the keys it
// gives are the ones their own names give again.
#include "platform/console.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    int lines = 0;
    for (size_t pos = 0; pos < text.size(); ++lines) {
        size_t end = text.find('\n', pos);
        pos = end == std::string::npos ? text.size() : end + 1;
    }

    const platform::KeyScript s = platform::parse_key_script(text);
    if (s.error_line != 0) {
        if (s.error.empty() || !s.keys.empty() || s.error_line < 1 || s.error_line > lines)
            std::abort();
        return 0;
    }
    int last = 0;
    for (const platform::ScriptKey& k : s.keys) {
        if (k.line < last || k.line < 1 || k.line > lines || k.wait < 0 || k.label.empty())
            std::abort();
        last = k.line;
        // A key named on a line of its own is the key its name gives.
        uint16_t key;
        uint8_t shift;
        if (k.label != "Space" && k.label != "Tab" && platform::script_key_of(k.label, &key, &shift) &&
            (key != k.key || shift != k.shift))
            std::abort();
    }
    return 0;
}

// Feeds arbitrary lines to the argument scanners, the tab expander and the
// symbol lookups: every write must stay inside the text or buffer given.
#include "COMMON/strhelp.h"
#include "COMMON/symbols.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace common;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the buffer size for tabstrip and the column width.
    const std::size_t buf_size = 1 + data[0];
    const int n = data[0] % 11;
    std::vector<char> text(data + 1, data + size);
    text.push_back('\0');

    // Walk the text field by field, as the parsers do.
    char* p = text.data();
    for (int field = 0; field < 64; ++field) {
        p = argstart(p);
        if (*p == '\0')
            break;
        char* end = argend(p, static_cast<std::int8_t>(field & 1));
        if (*end == '\0')
            break;
        p = end + 1;
    }

    std::vector<char> src(data + 1, data + size);
    src.push_back('\0');
    std::vector<char> line(buf_size);
    std::strncpy(line.data(), src.data(), buf_size - 1);
    line[buf_size - 1] = '\0';
    tabstrip(line.data(), line.size(), n);

    reset_symbols();
    (void)xref_add(src.data(), 1, 1, 2);
    std::int32_t v;
    ref_value(src.data(), &v);
    char label[32];
    get_label(label, 1, 4);
    return 0;
}

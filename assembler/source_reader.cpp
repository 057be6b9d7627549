// Line reader of the source files: whole lines, however long, so that a
// line over the limit is seen as one line and its line number stays right.
#include "assembler/source_reader.h"

#include <cstdio>

namespace kav5a {

namespace {

constexpr std::size_t READ_CHUNK = 1 << 16;

bool fill(SourceFile& src)
{
    src.base += static_cast<long>(src.len);
    src.pos = 0;
    src.len = std::fread(src.buffer.data(), 1, src.buffer.size(), src.file.get());
    return src.len > 0;
}

} // namespace

bool open_source(SourceFile& src, const std::string& name)
{
    src.file = platform::dos_fopen(name, "rb");
    src.buffer.resize(READ_CHUNK);
    src.pos = src.len = 0;
    src.base = 0;
    return src.file != nullptr;
}

long source_tell(const SourceFile& src)
{
    return src.base + static_cast<long>(src.pos);
}

void source_seek(SourceFile& src, long position)
{
    std::fseek(src.file.get(), position, SEEK_SET);
    src.base = position;
    src.pos = src.len = 0;
}

bool read_line(SourceFile& src, SourceLine& line)
{
    std::size_t n = 0;
    bool any = false;
    bool cut = false;  // a carriage return ended the text
    line.too_long = false;
    for (;;) {
        if (src.pos == src.len && !fill(src))
            break;
        const char c = src.buffer[src.pos++];
        any = true;
        if (c == '\n')
            break;
        if (cut)
            continue;
        if (c == '\r') {
            cut = true;
        } else if (n < asmcore::LINE_MAX_CHARS) {
            line.text[n++] = c;
        } else {
            line.too_long = true;
        }
    }
    line.text[n] = '\0';
    line.present = any;
    return any;
}

void close_source(SourceFile& src)
{
    src.file.reset();
}

} // namespace kav5a

// Line reader of the source files: whole lines, however long, so that a
// line over the limit is seen as one line and its line number stays right.
#include "assembler/source_reader.h"

#include <cstdio>
#include <cstring>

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
    std::size_t n = 0;      // characters kept in line.text
    std::size_t taken = 0;  // characters of the text before any carriage return
    bool any = false;
    bool cut = false;       // a carriage return ended the text
    for (;;) {
        if (src.pos == src.len && !fill(src))
            break;
        any = true;
        const char* begin = src.buffer.data() + src.pos;
        const std::size_t avail = src.len - src.pos;
        const char* end = static_cast<const char*>(std::memchr(begin, '\n', avail));
        const std::size_t piece = end ? static_cast<std::size_t>(end - begin) : avail;
        src.pos += end ? piece + 1 : piece;
        if (!cut) {
            const char* cr = static_cast<const char*>(std::memchr(begin, '\r', piece));
            const std::size_t text = cr ? static_cast<std::size_t>(cr - begin) : piece;
            taken += text;
            const std::size_t room = asmcore::LINE_MAX_CHARS - n;
            const std::size_t copy = text < room ? text : room;
            std::memcpy(line.text + n, begin, copy);
            n += copy;
            cut = cr != nullptr;
        }
        if (end)
            break;
    }
    line.text[n] = '\0';
    line.too_long = taken > asmcore::LINE_MAX_CHARS;
    line.present = any;
    return any;
}

void close_source(SourceFile& src)
{
    src.file.reset();
}

} // namespace kav5a

// Reading a source file line by line, with the file position of every line
// so that a repeated block can be read again.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "asmcore/tokenizer.h"
#include "platform/dos.h"

namespace kav5a {

// One source line up to its first carriage return or line feed.
struct SourceLine {
    char text[asmcore::ARG_SIZE] = {};
    bool present = false;   // false: the file had no more lines
    bool too_long = false;  // more than LINE_MAX_CHARS characters; text holds the first ones
};

struct SourceFile {
    platform::File file;
    std::vector<char> buffer;
    std::size_t pos = 0;  // next character in buffer
    std::size_t len = 0;  // characters in buffer
    long base = 0;        // file position of buffer[0]
};

// Opens a source file (letter case ignored, as DOS did); false on failure.
bool open_source(SourceFile& src, const std::string& name);

// The file position of the next line.
long source_tell(const SourceFile& src);

// Goes back to a position that source_tell gave.
void source_seek(SourceFile& src, long position);

// Reads the next line; false (and line.present false) at the end of the file.
bool read_line(SourceFile& src, SourceLine& line);

void close_source(SourceFile& src);

} // namespace kav5a

// Reading a text file a whole line at a time, whatever the line's length,
// for the applications that read images, records and sources.
#pragma once

#include <cstdio>
#include <string>

namespace kav5apps {

// The next line without its line end (LF or CR LF): false at the end of
// the file. The rest of a long line never counts as a line of its own.
bool Read_Whole_Line(std::FILE* f, std::string& line);

} // namespace kav5apps

// Whole lines from a text file.
#include "KAV5APPS/file_lines.h"

namespace kav5apps {

bool Read_Whole_Line(std::FILE* f, std::string& line)
{
    line.clear();
    int c = std::fgetc(f);
    if (c == EOF)
        return false;
    for (; c != EOF && c != '\n'; c = std::fgetc(f))
        line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

} // namespace kav5apps

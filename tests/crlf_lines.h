// Splits a CR LF text into its lines, for the suites that check help texts
// line by line and compare them with the screen.
#pragma once

#include <string>
#include <vector>

namespace test_text {

// The lines between the CR LF pairs; a text that ends with CR LF ends with
// an empty line.
inline std::vector<std::string> split_crlf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
    lines.push_back(text.substr(start));
    return lines;
}

} // namespace test_text

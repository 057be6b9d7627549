// Long help texts are written in the source as plain text with LF line
// ends, in pieces; this joins the pieces into the CR LF text that the
// viewer shows and saves, at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kav5help {

// Characters of the CR LF form of the pieces, the closing NUL included.
template <std::size_t P>
constexpr std::size_t crlf_size(const std::array<std::string_view, P>& pieces)
{
    std::size_t n = 1;
    for (std::string_view s : pieces)
        for (char c : s)
            n += c == '\n' ? 2 : 1;
    return n;
}

template <std::size_t N, std::size_t P>
constexpr std::array<char, N> to_crlf(const std::array<std::string_view, P>& pieces)
{
    std::array<char, N> text{};
    std::size_t pos = 0;
    for (std::string_view s : pieces)
        for (char c : s) {
            if (c == '\n')
                text[pos++] = '\r';
            text[pos++] = c;
        }
    return text;
}

} // namespace kav5help

// Fuzz target for the tokenizer: any text, cut as a source line and as an
// argument list, must leave every field terminated inside its buffer, give a
// result in the documented range and leave the input untouched.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "asmcore/tokenizer.h"

using namespace asmcore;

namespace {

void require(bool ok)
{
    if (!ok)
        std::abort();
}

void check_fields()
{
    for (const auto& field : ARGS)
        require(std::memchr(field, '\0', ARG_SIZE) != nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string before = text;

    int r = split_line(text.c_str());
    require(r >= -2 && r <= ARGS_COUNT);
    check_fields();

    char joined[JOIN_SIZE];
    join_fields(joined, sizeof joined);
    require(std::strlen(joined) < sizeof joined);

    bad_label(text.c_str());
    bad_label(ARGS[0]);

    std::int8_t first = size ? std::int8_t(data[0]) : 0;
    r = split_args(text.c_str(), first);
    require(r >= 0 && (r <= ARGS_COUNT || r == first));
    check_fields();

    require(text == before);
    return 0;
}

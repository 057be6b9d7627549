// File names of the COFF reader and writer: the name of the file a
// conversion writes, and the check that it is not the file being read.
#include "COMMON/coff.h"

#include "COMMON/loadfile.h"
#include "platform/dos.h"

#include <filesystem>
#include <system_error>

namespace common {

std::string coff_ext_name(const std::string& name, const char* ext)
{
    return derived_name(name, ext);
}

bool coff_same_file(const std::string& a, const std::string& b)
{
    const auto pa = platform::dos_find(a);
    const auto pb = platform::dos_find(b);
    if (!pa || !pb)
        return false;
    std::error_code ec;
    return std::filesystem::equivalent(*pa, *pb, ec);
}

} // namespace common

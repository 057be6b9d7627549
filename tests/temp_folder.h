// A fresh folder under /tmp for a test, made with mkdtemp: a name nobody
// can guess and plant beforehand, as a name made of the process id could be.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace test_files {

// /tmp/<prefix>XXXXXX, made; empty when it cannot be made.
inline std::filesystem::path make_temp_folder(const std::string& prefix)
{
    std::string tmpl = "/tmp/" + prefix + "XXXXXX";
    return ::mkdtemp(tmpl.data()) ? std::filesystem::path(tmpl) : std::filesystem::path();
}

} // namespace test_files

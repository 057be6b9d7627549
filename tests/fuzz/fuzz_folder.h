// A folder of the fuzz run's own, made once with mkdtemp under /tmp and
// removed when the run ends: the files a fuzz target writes go there, never
// to a name another user could guess and plant beforehand.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::string& fuzz_folder(const char* name)
{
    static const std::string folder = [name] {
        std::string tmpl = std::string("/tmp/") + name + "_XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        return tmpl;
    }();
    // Registered after the name is made, so that it runs before the name
    // is destroyed at exit.
    static const bool removed_at_exit = std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(fuzz_folder(""), ec);
    }) == 0;
    (void)removed_at_exit;
    return folder;
}

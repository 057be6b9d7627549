// Feeds arbitrary bytes to the COFF reader as a file, once taking the
// symbols and once converting into a HEX image: every input must end with a
// result code, inside the line table and the symbol table's bounds, with no
// image left behind by a failed conversion.
#include "COMMON/coff.h"
#include "COMMON/symbols.h"
#include "fuzz_folder.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace common;

namespace {

std::filesystem::path work_dir()
{
    return fuzz_folder("coff_fuzz");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = (work_dir() / "in.out").string();
    const std::string image = (work_dir() / "in.hex").string();
    std::remove(input.c_str());
    std::remove(image.c_str());
    if (std::FILE* f = std::fopen(input.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    for (TASK task : {SLOAD, FILE2HEX}) {
        reset_symbols();
        const MSGS rc = LOADCOFF(input.c_str(), task);
        if (lastHLL < 0 || lastHLL > HLL_LAST || last_ref > SYM_MAX)
            std::abort();
        if (task == FILE2HEX && rc != NO_ERR && std::filesystem::exists(image))
            std::abort();
    }
    return 0;
}

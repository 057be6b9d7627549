// Fuzz target for the list file reader: any file content, read as symbols,
// as a section table, section by section and converted to a HEX image,
// must give one of the reader's own codes, never crash, and leave no image
// behind a conversion that failed.
#include "COMMON/kavfile.h"
#include "fuzz_folder.h"

#include "COMMON/loadstate.h"
#include "COMMON/reset.h"
#include "COMMON/symbols.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace common;

namespace {

void require(bool ok)
{
    if (!ok)
        std::abort();
}

const std::filesystem::path& work_dir()
{
    static const std::filesystem::path dir = fuzz_folder("kavfile_fuzz");
    return dir;
}

bool one_of(MSGS rc, std::initializer_list<MSGS> codes)
{
    for (MSGS c : codes)
        if (rc == c)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path list = work_dir() / "F.KAV";
    const std::filesystem::path image = work_dir() / "F.hex";
    if (std::FILE* f = std::fopen(list.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    reset_common();

    require(one_of(read_syms(list.c_str()), {NO_ERR, KAV_FILE_ERR, d_filelength, FATAL_SYM1, FATAL_SYM2}));
    require(one_of(loadsegments(list.c_str()), {NO_ERR, KAV_FILE_ERR}));
    require(last_segment >= 0 && last_segment <= SEG_ROWS);
    for (int i = 0; i < last_segment; ++i)
        require(SEG[static_cast<std::size_t>(i)].name[SEG_NAME - 1] == '\0');

    fpos = 0;
    for (int s = 0; s < KAV_MAX_SECTIONS; ++s) {
        const MSGS rc = getsection(list.c_str());
        require(one_of(rc, {NO_ERR, d_END, d_EOF, d_filelength, KAV_FILE_ERR}));
        if (rc != NO_ERR)
            break;
        require(section_name[SECTION_NAME - 1] == '\0');
        require(one_of(write_seg_val(list.c_str(), SLOAD, nullptr), {NO_ERR, KAV_FILE_ERR}));
    }

    std::filesystem::remove(image);
    const MSGS rc = LOADKAVA(list.c_str(), FILE2HEX);
    require(one_of(rc, {NO_ERR, KAV_FILE_ERR}));
    require((rc == NO_ERR) == std::filesystem::exists(image));
    return 0;
}

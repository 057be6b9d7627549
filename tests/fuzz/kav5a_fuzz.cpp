// KAV5A's two passes and summary over arbitrary source text, with included
// files (the source includes itself or a second file), repeated blocks and
// conditionals: no crash, no hang, every line kept within its buffers.
#include "assembler/kav5a.h"

#include "COMMON/dspfloat.h"
#include "COMMON/loadstate.h"
#include "COMMON/reset.h"
#include "COMMON/symbols.h"
#include "asmcore/asm_message.h"
#include "asmcore/directives.h"
#include "asmcore/disasm.h"
#include "asmcore/eval.h"
#include "asmcore/opcodes.h"
#include "asmcore/reset.h"
#include "asmcore/tokenizer.h"
#include "platform/console.h"
#include "platform/console_testing.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void no_console(const char*) {}
void no_exit(int) {}

// A folder of its own, the current directory while an input runs, so that
// included names find only the files written here. The engine's own
// current directory comes back after every input: libFuzzer reads its
// corpus folders between inputs, by the names it was given.
const fs::path& work_folder()
{
    static const fs::path dir = [] {
        char tmpl[] = "/tmp/kav5a_fuzz_XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(work_folder(), ec);
        });
        return fs::path(tmpl);
    }();
    return dir;
}

struct InWorkFolder {
    fs::path was = fs::current_path();
    InWorkFolder() { fs::current_path(work_folder()); }
    ~InWorkFolder()
    {
        std::error_code ec;
        fs::current_path(was, ec);
    }
};

void reset_all()
{
    common::reset_common();
    asmcore::reset_asmcore();
    kav5a::reset_kav5a();
    asmcore::asm_console = no_console;
    asmcore::fatal_exit_hook = no_exit;
    asmcore::K5x_mode = 1;
}

} // namespace

// A crash is written while the work folder is current: unless told
// otherwise, libFuzzer writes it where it was started instead.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0)
            return 0;
    static std::string prefix = "-artifact_prefix=" + fs::current_path().string() + "/";
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    args.push_back(prefix.data());
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const InWorkFolder in_folder;
    const fs::path& dir = work_folder();
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The second half also serves as the file "inc.asm".
    std::ofstream(dir / "FUZZ.ASM", std::ios::binary) << text;
    std::ofstream(dir / "INC.ASM", std::ios::binary) << text.substr(size / 2);

    platform::console_use_headless(50);
    reset_all();
    asmcore::list_file = std::fopen((dir / "FUZZ.kav").c_str(), "w");
    if (!asmcore::list_file)
        return 0;
    bool failed = false;
    for (int pass = 1; pass <= 2 && !failed; ++pass) {
        kav5a::Init_Pass();
        kav5a::include_depth = 0;
        (void)kav5a::Assemble_File("FUZZ.ASM", pass);
        kav5a::write_pass_lines(pass);
        failed = asmcore::err_count > 0;
        kav5a::clear_defines();
    }
    if (!failed)
        kav5a::write_summary();
    std::fclose(asmcore::list_file);
    asmcore::list_file = nullptr;
    return 0;
}

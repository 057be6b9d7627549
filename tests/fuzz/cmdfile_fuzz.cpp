// Fuzz target for command files read by TAKE: any bytes, written as a
// command file and replayed by the debugger started in-process on a private
// virtual board. The replay must end, and every line it hands on must be
// one the interpreter holds: no longer than DO_LINE_MAX, cut at its line
// end and its comments. Lines are run by a stand-in executor: the command
// file words (TAKE, CSAVE, the slot words, END) for real, inside the
// fuzzer's own folder; every other word only recorded, so that nothing runs
// the target, writes elsewhere or ends the process. A key is given to
// every key wait, as a user would press one.
#include "debugger/cmdfile.h"
#include "debugger/command.h"
#include "debugger/exec.h"
#include "debugger/filecmd.h"
#include "debugger/globals.h"
#include "debugger/kav5d.h"

#include "asmcore/tokenizer.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "support/temp_folder.h"
#include "vboard/port_backend.h"
#include "vboard/vboard.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace debugger;

namespace {

const char* const INPUT_FILE = "fuzz.sav";
const char* const KERNEL_FILE = "K5X.KAV";

void require(bool ok)
{
    if (!ok)
        std::abort();
}

// A name inside the fuzzer's folder: no path, so nothing outside is read
// or written.
bool plain_name(const char* name) { return std::strchr(name, '/') == nullptr; }

bool line_ok(const char* text, std::size_t size)
{
    const std::size_t n = strnlen(text, size);
    return n < size;
}

common::MSGS stand_in_exec(int code, int redraw)
{
    // Every line a command file hands on is cut at its end and comments.
    const std::string line = Cmd_Text;
    require(line.size() <= DO_LINE_MAX);
    for (const char* cut : {"\r", "\n", ";", "//", "/*"})
        require(line.find(cut) == std::string::npos);
    switch (code) {
    case C_TAKE:
    case C_CSAVE:
        return plain_name(asmcore::ARGS[1]) ? Exec_Command(code, redraw) : common::OPEN_ERR;
    case C_SLOT:
    case C_END:
        return Exec_Command(code, redraw);
    default:
        // Some words fail, so that failing lines are shown too.
        return code % 3 == 0 ? common::EXPR_ERR : common::NO_ERR;
    }
}

// The fuzzer's own folder is current only while an input runs: libFuzzer
// reads its corpus and writes its finds by the names it was given, which may
// be relative to the folder it was started in.
struct InFolder {
    fs::path was = fs::current_path();
    explicit InFolder(const fs::path& dir) { fs::current_path(dir); }
    ~InFolder()
    {
        std::error_code ec;
        fs::current_path(was, ec);
    }
};

struct Debugger {
    std::unique_ptr<vboard::Board> board;
    test_files::TempFolder folder{"kav5_cmdfile_fuzz_"};
    fs::path dir;

    Debugger()
    {
        require(!folder.path.empty());
        dir = folder.path;
        fs::copy_file(fs::path(KAV_BINARY_DIR) / "target" / KERNEL_FILE, dir / KERNEL_FILE);
        const InFolder in_folder(dir);
        platform::console_use_headless(25);
        board = vboard::make_board(vboard::BoardKind::K51);
        vboard::start_kernel(*board);
        vboard::use_board(*board);
        const char* argv[] = {"KAV5D"};
        Startup_Link(1, argv);
        Startup_Screen();
        Do_Command_exec = stand_in_exec;
        platform::headless_on_key_wait([] {
            if (platform::headless_keys_queued() == 0)
                platform::headless_push_key(0x011B);
        });
    }

    // What one input left behind: files it saved, slots it filled.
    void clean()
    {
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename() != KERNEL_FILE)
                fs::remove_all(entry.path());
        for (auto& slot : Cmd_Buffer)
            slot[0] = '\0';
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Debugger debugger;
    const InFolder in_folder(debugger.dir);
    debugger.clean();
    std::ofstream(INPUT_FILE, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    char line[DO_LINE_MAX + 2];
    std::snprintf(line, sizeof line, "TAKE %s", INPUT_FILE);
    const common::MSGS rc = Do_Command(line, 1);
    require(rc == common::NO_ERR || rc == common::d_if_lvl);

    // The buffers stay terminated within their room.
    require(line_ok(Cmd_Text, sizeof Cmd_Text));
    require(line_ok(Last_Cmd, sizeof Last_Cmd));
    for (const auto& slot : Cmd_Buffer)
        require(line_ok(slot, sizeof slot));

    // The nesting count is back at its start: a file that only ends replays.
    std::ofstream("end.sav") << "END\n";
    std::snprintf(line, sizeof line, "TAKE end.sav");
    require(Do_Command(line, 1) == common::NO_ERR);
    return 0;
}

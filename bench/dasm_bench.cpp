// Disassembler throughput and robustness sweep: disassembles a range of
// instruction words, checks that every line fits its buffer and that the
// answer agrees with the text, and prints words disassembled per second.
//
//   bench_dasm                 2^26 words from 0 in steps of 64 (a sample of all)
//   bench_dasm --all           every one of the 2^32 words
//   bench_dasm --from X --to Y the words X..Y (hexadecimal, inclusive), for
//                              splitting a full sweep over several processes
//   bench_dasm --mode M        flags: bit 0 K6x set, bit 1 ext_codes, bit 2
//                              LDP_as_LDI (default 3: the most permissive)
#include "COMMON/symbols.h"
#include "asmcore/disasm.h"
#include "asmcore/opcodes.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace asmcore;

namespace {

struct Options {
    uint64_t from = 0;
    uint64_t to = 0xFFFFFFFF;
    uint64_t step = 64;
    unsigned mode = 3;
};

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--all") {
            o.step = 1;
        } else if (a == "--from" && has_value) {
            o.from = std::strtoull(argv[++i], nullptr, 16);
            o.step = 1;
        } else if (a == "--to" && has_value) {
            o.to = std::strtoull(argv[++i], nullptr, 16);
            o.step = 1;
        } else if (a == "--mode" && has_value) {
            o.mode = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10)) & 7;
        } else {
            return false;
        }
    }
    return o.from <= o.to && o.to <= 0xFFFFFFFF;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: bench_dasm [--all] [--from HEX --to HEX] [--mode 0-7]\n");
        return 2;
    }
    K5x_mode = (o.mode & 1) ? 0 : 1;
    ext_codes = (o.mode & 2) ? 1 : 0;
    LDP_as_LDI = (o.mode & 4) ? 1 : 0;
    // A few labels, so that the label paths run too.
    if (common::xref_add("L_DIRECT", 0x800010, 1, 2) != common::NO_ERR ||
        common::xref_add("L_BRANCH", 0x809905, 1, 2) != common::NO_ERR ||
        common::xref_add("L_LONG", 0x000100, 1, 2) != common::NO_ERR) {
        std::fprintf(stderr, "bench_dasm: the labels cannot be added\n");
        return 2;
    }
    Init_Dasm_Hash();

    auto out = std::make_unique<char[]>(DASM_TEXT);
    uint64_t words = 0, instructions = 0, faults = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (uint64_t w = o.from; w <= o.to; w += o.step) {
        const uint32_t word = static_cast<uint32_t>(w);
        int r = Disassemble(0x809900, word, out.get());
        size_t len = strnlen(out.get(), DASM_TEXT);
        bool is_word = std::strncmp(out.get(), ".word 0", 7) == 0;
        if (len == 0 || len >= static_cast<size_t>(DASM_TEXT) || r != (is_word ? 1 : 0)) {
            if (++faults <= 10) {
                std::printf("fault at %08x: answer %d, text \"%.*s\"\n", word, r, DASM_TEXT, out.get());
                std::fflush(stdout);  // seen even when a long sweep is stopped
            }
        }
        instructions += r == 0;
        ++words;
        if ((words & 0x0FFFFFFF) == 0)
            std::fprintf(stderr, "... %08x\n", word);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%llu words (%llu instructions) in %.2f s: %.2f M words/s, %llu faults\n",
                static_cast<unsigned long long>(words), static_cast<unsigned long long>(instructions),
                seconds, words / seconds / 1e6, static_cast<unsigned long long>(faults));
    std::printf("Hash_hit=%lu  Hash_miss=%lu\n", static_cast<unsigned long>(Hash_hit),
                static_cast<unsigned long>(Hash_miss));
    return faults == 0 ? 0 : 1;
}

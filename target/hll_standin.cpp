// Makes HLLDEMO.OUT, the COFF file of the source-line program that KAV_HLL
// follows on the virtual board, from its description (vboard/hll_program.h):
// one code section whose words branch to themselves, the stand-in's tag
// after the idle loop at the entry, a line table per function and the file,
// function and .bf symbols. Usage: hll_standin OUTPUT
#include "support/coff_fixture.h"
#include "vboard/hll_program.h"
#include "vboard/models.h"

#include <cstdio>

namespace {

using namespace coff_fixture;

constexpr uint32_t kBranchToSelf = 0x60000000; // BR with the address in bits 23-0
constexpr int8_t kClassExternal = 2;
constexpr int8_t kClassBlock = 101;
constexpr int8_t kClassFile = 103;
constexpr uint16_t kTypeFunction = 0x24;

Program program()
{
    using namespace vboard;
    Section text{".text", kHllEntry, kHllLength, true, {}, 0, 0x20, {}};
    for (uint32_t i = 0; i < kHllLength; ++i)
        text.data.push_back(kBranchToSelf | (kHllEntry + i));
    const uint32_t tag[4] = {kTagMarker, static_cast<uint32_t>(ModelId::Hll), kHllLength, 0};
    for (uint32_t i = 0; i < 4; ++i)
        text.data[1 + i] = tag[i];

    Program p;
    p.entry = kHllEntry;
    p.symbols.push_back({".file", 0, 0, -2, 0, kClassFile, {aux_file(kHllSource)}});
    for (const HllFunction& f : kHllFunctions) {
        text.lines.push_back({f.name, 0, 0});
        for (const HllRow& row : f.rows)
            text.lines.push_back({"", row.address, static_cast<uint16_t>(row.line - f.begin)});
        p.symbols.push_back({f.name, 0, static_cast<int32_t>(f.start), 1, kTypeFunction, kClassExternal, {aux_zero()}});
        p.symbols.push_back({".bf", 0, static_cast<int32_t>(f.start), 1, 0, kClassBlock, {aux_bf(f.begin)}});
    }
    p.sections = {text};
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: hll_standin OUTPUT\n");
        return 2;
    }
    const Bytes bytes = build(program());
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !written) {
        std::perror(argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}

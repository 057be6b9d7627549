// A small stand-in for libFuzzer's driver: feeds the target its seeds, then
// random mutations of them (byte flips, splices, printable runs) until the
// time budget runs out. Deterministic for a given --seed.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Defined by whichever fuzz target is linked with this driver.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Each entry of dir becomes one seed, read whole as bytes; an empty or missing dir gives no seeds,
// and ec keeps filesystem errors from throwing.
std::vector<std::string> read_corpus(const std::string& dir)
{
    std::vector<std::string> seeds;
    std::error_code ec;
    if (dir.empty() || !std::filesystem::is_directory(dir, ec))
        return seeds;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

// Applies 1 to 8 random edits to a copy of s: overwrite a byte, insert one printable char
// (32..126), erase up to 8 bytes, splice up to 31 bytes from a seed, append 0..299 copies of one
// printable char, or cut to a shorter length.
std::string mutate(std::string s, const std::vector<std::string>& seeds, std::mt19937& rng)
{
    // pick(n) gives 0..n-1, and 0 when n is 0, so edits on an empty string never take a modulo by
    // zero.
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    int steps = 1 + int(rng() % 8);
    for (int i = 0; i < steps; ++i) {
        switch (rng() % 6) {
        case 0: if (!s.empty()) s[pick(s.size())] = char(rng()); break;
        case 1: s.insert(pick(s.size() + 1), 1, char(32 + rng() % 95)); break;
        case 2: if (!s.empty()) s.erase(pick(s.size()), 1 + pick(8)); break;
        case 3: if (!seeds.empty()) { const auto& o = seeds[pick(seeds.size())];
                    size_t a = pick(o.size() + 1); s.insert(pick(s.size() + 1), o.substr(a, pick(32))); } break;
        case 4: s.append(pick(300), char(32 + rng() % 95)); break;
        case 5: if (s.size() > 1) s.resize(pick(s.size())); break;
        }
    }
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 5;
    unsigned seed = 1;
    std::string corpus;
    // Options are read in name/value pairs; an unknown name is skipped, and a last option with no
    // value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed")) seed = unsigned(std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--corpus")) corpus = argv[i + 1];
    }
    std::vector<std::string> seeds = read_corpus(corpus);
    // One empty seed when no corpus is given keeps rng() % seeds.size() from dividing by zero.
    if (seeds.empty())
        seeds.emplace_back();
    for (const auto& s : seeds)
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());

    std::mt19937 rng(seed);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        // The clock is checked only between batches of 256, so a run can go past its budget by up
        // to one batch; runs counts mutated inputs only, not the seeds.
        for (int k = 0; k < 256; ++k, ++runs) {
            std::string in = mutate(seeds[rng() % seeds.size()], seeds, rng);
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(in.data()), in.size());
        }
    }
    // The seconds printed are the budget asked for, not the time measured.
    std::printf("fuzz: %ld inputs in %.0f s, no fault\n", runs, seconds);
    return 0;
}

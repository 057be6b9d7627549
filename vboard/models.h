// The target-program models of the virtual board: which stand-in attaches
// which model, and the records of what each model keeps for the tests (its
// blocks' snapshots, latches, headers and played blocks; the tests read them
// through vboard/vboard_testing.h). The patterns each model produces are
// described in the header comment of its own file (vboard/model_*.cpp).
#pragma once

#include "vboard/vboard.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vboard {

// Ids of the models, as the stand-ins' tags carry them.
enum class ModelId : uint32_t {
    None = 0,
    KavTest = 1,
    KavOsc = 2,
    Spec256 = 3,
    Fft1024 = 4,
    Spec512 = 5,
    Mandel = 6,
    KavDtmf = 7,
    KavSg = 8,
    KavWav = 9,
    KavPwm = 10,
    Hll = 11,
};
constexpr uint32_t kModelCount = 12;

// A stand-in: at its entry an idle loop (one branch to itself), then its tag:
// the marker word, the model's id, the program's length in words from the
// entry, and a module number (0 for a program; KAVSG's waveform modules carry
// KAVSG's id and their own number 1 to 4).
constexpr uint32_t kTagMarker = 0x4B4D444C; // "KMDL"
constexpr uint32_t kStandInEntry = 0x809D00; // every program's stand-in
constexpr uint32_t kModuleEntry = 0x809D40;  // KAVSG module n at kModuleEntry + 8 (n - 1)

// Frame and band timing: port accesses a job takes unless a test sets it.
constexpr uint32_t kDefaultModelWork = 64;

// Attaches a model as the RUN of its stand-in at `entry` would (a fresh
// state; the program is taken to be `length` words long).
void attach_model(Board& board, ModelId id, uint32_t entry = kStandInEntry, uint32_t length = 5);
void detach_model(Board& board);
ModelId attached_model(const Board& board);
// Port accesses a frame or band takes from now on (0: the default).
void set_model_work(Board& board, uint32_t accesses);
// Pacing, on for a new board: a frame of the instruments' models is ready,
// and a block of KAVWAV's is taken or given, no sooner than the converter
// would have taken or played its samples at the rate the host set, in host
// time. Off, every job takes its port accesses only and every block goes
// at once, so that tests and benchmarks run as fast as the host and the
// same every time. A board setting, kept in the board's state; a program
// run under a key script (KAV5_CONSOLE=script) is never paced.
void set_model_pacing(Board& board, bool on);
// True while the model works on a job that holds the host's attention.
bool model_busy(const Board& board);
// Frames or bands finished since the model was attached.
uint64_t model_jobs(const Board& board);

// ---- The generators' parameter block (KAVDTMF, KAVSG) ------------------------

constexpr uint32_t kGenBlock = 0x809C00;
constexpr uint32_t kGenBlockWords = 0x7A; // 0x809C00-0x809C79
constexpr uint32_t kGenSnapshots = 8;     // the last ones kept

struct GenSnapshot {
    uint32_t module = 0; // KAVSG: number of the module loaded last (0 none)
    std::array<uint32_t, kGenBlockWords> block{};
    // 0x808024, 0x808028, 0x808034, 0x808038.
    std::array<uint32_t, 4> timers{};
    uint32_t word_808048 = 0;
};

// ---- KAVPWM's latches --------------------------------------------------------

constexpr uint32_t kPwmBlock = 0x809C00;
constexpr uint32_t kPwmLatches = 16;

struct PwmLatch {
    // +1 to +4: T0 period, T0 count, T1 period, T1 count.
    std::array<uint32_t, 4> words{};
};

// ---- KAVWAV's blocks -----------------------------------------------------------

constexpr uint32_t kWavBlockWords = 256; // the model's buffer
constexpr uint32_t kWavLogged = 8;       // headers and played blocks kept

struct WavBlock {
    std::array<uint32_t, 8> header{}; // the eight header words, 9 first
    uint32_t count = 0;               // data words moved (played or recorded)
    std::array<uint32_t, kWavBlockWords> words{}; // played words (record: 0)
    // While the board paces, on the model's clock (steady-clock ns; 0
    // unpaced): when the model took or gave the block, and when the
    // converter is done with its samples.
    uint64_t taken_ns = 0;
    uint64_t ready_ns = 0;
};

// The recorded sample the model sends as sample number t since it was attached.
uint16_t wav_record_sample(uint64_t t);

// ---- MANDEL's bands ----------------------------------------------------------

constexpr uint32_t kMandelBand = 0x809900;    // 640 words, up to 0x809B7F
constexpr uint32_t kMandelPixels = 2560;      // the most a band holds
constexpr uint32_t kMandelIterations = 65536; // the most iterations taken

// The colour index of the point (x, y) after at most `iterations` steps:
// 0 inside, else 1 + (steps mod 255), computed in single precision.
uint8_t mandel_colour(float x, float y, uint32_t iterations);

} // namespace vboard

// The target-program model framework, shared by the board's files and the
// models: the hooks the kernel and the port logic call, the table of model
// functions each process holds, and a model's view of its plain state.
#pragma once

#include "vboard/internal.h"
#include "vboard/models.h"

#include <type_traits>
#include <vector>

namespace vboard {

// One model's functions; any may be null.
struct ModelOps {
    void (*start)(Board& board);                                // attached afresh
    void (*finish)(Board& board);                               // its job is done
    void (*write)(Board& board, uint32_t address, uint32_t value); // the kernel wrote a word
    void (*halt)(Board& board);                                 // the program was halted
    bool (*request)(Board& board, uint32_t word);               // a word-9 request word
    uint32_t (*reply)(Board& board);                            // next word of a fed reply
    bool (*fits)(const Board& board);                           // state indices in range
};

const ModelOps& model_ops(uint32_t id);

// Each model's table entry, defined in its own file.
extern const ModelOps kKavTestOps, kKavOscOps, kSpec256Ops, kFft1024Ops, kSpec512Ops, kMandelOps,
    kKavDtmfOps, kKavSgOps, kKavWavOps, kKavPwmOps, kHllOps;

template <class T>
T& model_state(Board& board)
{
    static_assert(sizeof(T) <= kModelStateBytes && alignof(T) <= 8 && std::is_trivially_copyable_v<T>);
    return *reinterpret_cast<T*>(board.model.state.data());
}

template <class T>
const T& model_state(const Board& board)
{
    static_assert(sizeof(T) <= kModelStateBytes && alignof(T) <= 8 && std::is_trivially_copyable_v<T>);
    return *reinterpret_cast<const T*>(board.model.state.data());
}

// The entries of a log ring of N that has taken `count`, the oldest first.
template <class T, std::size_t N>
std::vector<T> ring_tail(const T (&ring)[N], uint64_t count)
{
    std::vector<T> out;
    for (uint64_t i = count > N ? count - N : 0; i < count; ++i)
        out.push_back(ring[i % N]);
    return out;
}

// A job of the model's: done after the set number of port accesses while
// the program runs, when the model's finish is called. `busy` holds the
// host's attention meanwhile. A job that takes a converter's samples gives
// their time in `seconds`: while the board paces, it is done at the first
// port access once that time has passed, however many accesses came.
void begin_job(Board& board, bool busy, double seconds = 0.0);
// True while jobs are paced: the board's setting, unless the host program
// runs under a key script (KAV5_CONSOLE=script), which must give the same
// run whatever the host's speed.
bool model_paced(const Board& board);
// A transfer of a converter's samples that the host asks for (KAVWAV's
// blocks), paced as a job is: while the board paces, the converter takes
// these `seconds` of samples once it is done with those before (`ready_ns`,
// on the model's clock; 0 for none), and `ready_ns` becomes the time it is
// done with them. Returns the model's clock at the transfer; unpaced, 0,
// and `ready_ns` is 0. Nothing waits here: hold_sender_until keeps the
// host from coming before the converter is ready.
uint64_t pace_transfer(Board& board, uint64_t& ready_ns, double seconds);
// While the board paces, the program that made the transfer under way
// waits until `due_ns` on the model's clock: its strobe at a word boundary
// goes unanswered until then, so that it asks again later, while other
// programs sharing the board find the kernel answering (the virtual
// board's own: a real board answers nobody while its converter is busy).
// The wait ends at the first port access after `due_ns`, as a paced job
// does.
void hold_sender_until(Board& board, uint64_t due_ns);
// The model feeds the next `count` reply words through its reply function.
void feed_reply(Board& board, uint32_t count);

// Hooks (model.cpp).
void model_on_run(Board& board);
void model_on_halt(Board& board);
void model_on_write(Board& board, uint32_t address, uint32_t value);
void model_on_access(Board& board);
bool model_request(Board& board, uint32_t word);
bool model_reply(Board& board, uint32_t& word);
bool model_holds_attention(const Board& board);
bool model_fits(const Board& board);

// Signal helpers shared by the instrument models (model_signal.cpp).
struct MekRates {
    double fdac = 0; // transmit rate, Hz
    double fadc = 0; // receive rate, Hz
};
// From the timer period at 0x808028 (counts of 80 ns, 0 taken as 1), the two
// divider words at `dividers` and `dividers`+1 (A and B told by bits 1-0) and
// the control word's bit 5 (synchronous).
MekRates mek_rates(const Board& board, uint32_t dividers, uint32_t control);
// The same from the timer period and the two divider words as values.
MekRates mek_rates_of(uint32_t period, uint32_t first, uint32_t second, uint32_t control);
// SIGNAL's rates: timer 0's clock from 0x808020 (bit 8 clock mode).
MekRates timer0_rates(const Board& board, uint32_t dividers, uint32_t control, bool clock_mode);
// Gain of the control word's bits 7-6 as a shift: 0, 1 (+6 dB) or 2 (+12 dB).
int gain_shift(uint32_t control);
// The value of a DSP float.
double dsp_value(uint32_t word);
// Two 16-bit samples in a word, the earlier in the low half.
uint32_t sample_pair(int32_t first, int32_t second);
// Four signed bytes in a word, the first in the low byte.
uint32_t byte_quad(const int8_t* bytes);
// A converter's noise in value `index` of frame number `frame`: the sum of
// three values from -spread to spread, drawn from a hash of the two, so that
// it varies from value to value and frame to frame and the same frames
// always hold the same noise.
int converter_noise(uint64_t frame, uint32_t index, int spread);

} // namespace vboard

namespace vboard {

// The scope programs' frame cycle (model_scope.cpp): a frame is made after
// the start (which writes 2 into the block's +0: no frame yet) and after each
// 2 the host writes there, and the model then writes 1 there. The converter
// takes `samples` samples a frame at the receive rate the block's +2 to +4
// and 0x808028 set; while the board paces the attention is held meanwhile.
struct ScopeProgram {
    uint32_t block;
    uint32_t samples;
    void (*make_frame)(Board& board);
};
void scope_start(Board& board, const ScopeProgram& program);
void scope_write(Board& board, const ScopeProgram& program, uint32_t address, uint32_t value);
void scope_finish(Board& board, const ScopeProgram& program);

template <const ScopeProgram& P>
void scope_start_of(Board& board)
{
    scope_start(board, P);
}

template <const ScopeProgram& P>
void scope_write_of(Board& board, uint32_t address, uint32_t value)
{
    scope_write(board, P, address, value);
}

template <const ScopeProgram& P>
void scope_finish_of(Board& board)
{
    scope_finish(board, P);
}

// The table entry of a scope program's model.
template <const ScopeProgram& P>
constexpr ModelOps scope_ops()
{
    return {scope_start_of<P>, scope_finish_of<P>, scope_write_of<P>, nullptr, nullptr, nullptr, nullptr};
}

// The transform programs' frame cycle (model_spectrum.cpp): busy from the
// start and from each 2 written into `SPECTRUM_BLOCK`+0 until the next frame
// of `points` / 2 signed bytes is at `frame`; the converter takes `points`
// samples a frame at the receive rate.
struct SpectrumProgram {
    uint32_t frame;
    uint32_t points; // of the transform
    bool timer0_control; // the clock mode of 0x808020 counts (FFT1024)
};
constexpr uint32_t kSpectrumBlock = 0x809E00;
void spectrum_start(Board& board, const SpectrumProgram& program);
void spectrum_write(Board& board, const SpectrumProgram& program, uint32_t address, uint32_t value);
void spectrum_finish(Board& board, const SpectrumProgram& program);

template <const SpectrumProgram& P>
void spectrum_start_of(Board& board)
{
    spectrum_start(board, P);
}

template <const SpectrumProgram& P>
void spectrum_write_of(Board& board, uint32_t address, uint32_t value)
{
    spectrum_write(board, P, address, value);
}

template <const SpectrumProgram& P>
void spectrum_finish_of(Board& board)
{
    spectrum_finish(board, P);
}

// The table entry of a transform program's model.
template <const SpectrumProgram& P>
constexpr ModelOps spectrum_ops()
{
    return {spectrum_start_of<P>, spectrum_finish_of<P>, spectrum_write_of<P>, nullptr, nullptr, nullptr, nullptr};
}

} // namespace vboard

namespace vboard {

// The generators' snapshots (model_generator.cpp): taken when the host
// writes GEN_BLOCK+4; `module` is KAVSG's last waveform module.
struct GenState {
    uint64_t count;
    uint32_t module;
    GenSnapshot ring[kGenSnapshots];
};
void gen_write(Board& board, uint32_t address, uint32_t value);

} // namespace vboard

// The disassembler self-test: every row of the opcode table draws its share
// of pseudo-random words; each word that disassembles to an instruction is
// assembled from its text again and must give the same word.
#include "assembler/selftest.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "COMMON/dspfloat.h"
#include "COMMON/msgs.h"
#include "asmcore/asm_message.h"
#include "asmcore/disasm.h"
#include "asmcore/line_asm.h"
#include "asmcore/opcodes.h"
#include "asmcore/sections.h"
#include "assembler/kav5a.h"
#include "platform/console.h"

namespace kav5a {

using namespace asmcore;

namespace {

// Every 1024th sample that disassembles to ".word" prints the running count, so a quiet run still
// shows progress.
constexpr long WORD_REPORT_EVERY = 1024;

// The disassembly of a word as the test reads it, beginning with a blank.
std::string disassembly(std::uint32_t address, std::uint32_t word, bool& is_word)
{
    char out[DASM_TEXT];
    Disassemble(address, word, out);
    std::string text = std::string(" ") + out;
    // ".word" anywhere in the text marks a word that is no instruction; Selftest counts such words
    // but never assembles them.
    is_word = text.find(".word") != std::string::npos;
    return text;
}

// The outcome of assembling one line: the message code, the packed opcode word, and the exact line
// text, which report_mismatch shows.
struct Assembled {
    common::MSGS code;
    std::uint32_t word;
    std::string text;  // the line handed to the assembler
};

// A parallel pair is handed over as two lines, split at "||".
Assembled assemble_text(const std::string& text)
{
    // For " LDI R0,R1 || STI R2,*AR0" the line becomes " LDI R0,R1 " and the lookahead " || STI
    // R2,*AR0"; without "||" the lookahead is a single blank.
    std::string line = text;
    std::string look = " ";
    const std::size_t bars = text.find("||");
    if (bars != std::string::npos) {
        look = " " + text.substr(bars);
        line = text.substr(0, bars);
    }
    char look_buffer[LOOKAHEAD_SIZE] = {};
    // The zeroed buffer and the copy limit of one less than its size keep the lookahead
    // terminated, cutting a longer text.
    std::strncpy(look_buffer, look.c_str(), sizeof look_buffer - 1);
    set_line_text(src_line, line.c_str());
    INSTR ins{};
    const common::MSGS code = Assemble_Line(line.c_str(), look_buffer, sizeof look_buffer, ins);
    return Assembled{code, pack_opcode(ins), line};
}

bool is_quit(int key)
{
    // Only the low byte is compared, so a key code with higher bits set still counts as Q.
    return (key & 0xFF) == 'Q' || (key & 0xFF) == 'q';
}

void print(const std::string& text)
{
    screen_print(text.c_str());
}

std::string hex(std::uint32_t value)
{
    char text[12];
    std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(value));
    return text;
}

// Shows a mismatch and asks whether to go on; true to quit.
bool report_mismatch(std::uint32_t address, std::uint32_t word, const std::string& text, const Assembled& a)
{
    bool is_word = false;
    const std::string again = disassembly(address, a.word, is_word);
    print(">>> DASM->ASSM Error Detected\n");
    print(hex(address) + " DASM(" + hex(word) + ")=> " + text + "\n");
    print(" --->    ASSM:" + a.text + "  -> " + hex(a.word) + "\n");
    print(" --->    DASM(" + hex(a.word) + ")=> " + again + "\n");
    // Here the text round-trips unchanged, so the assembled word differs from the drawn one
    // although both disassemble alike.
    if (again == text)
        print("DASM before/after match exactly\n");
    const char* message = common::Error_Strg(a.code);
    print(std::string(message ? message : "") + "\n[Q]uit");
    return is_quit(platform::getch());
}

} // namespace

std::uint32_t rand32(std::uint32_t value)
{
    // Unsigned arithmetic wraps modulo 2^32; from the seed 4 the first word is 4 * 0x107465 +
    // 0x234567 = 0x6516FB.
    return value * 0x00107465u + 0x00234567u;
}

int selftest_samples(std::uint32_t mask)
{
    // Wider free bits draw more words: mask 0xFFFF0000 gives n = 65535, ln n * 20 + 4 = 225.8, so
    // 225 samples; a mask whose complement is 0 or has its top bit set gives n = 1 and 4 samples.
    std::int32_t n = static_cast<std::int32_t>(~mask);
    if (n <= 0)
        n = 1;
    return static_cast<int>(std::log(static_cast<double>(n)) * 20.0 + 4.0);
}

SelftestResult Selftest()
{
    SelftestResult result;
    set_line_text(msg_module, "No_file");
    asm_pass = 2;
    common::sfloat_exact_zero = 1;
    std::uint32_t seed = SELFTEST_SEED;
    int sample_no = 0;

    bool walk = true;
    // Row 0 is never tested; the walk ends at the first ID_WORD row or when Q is pressed between
    // rows.
    for (int row = 1; walk && opcode_table[row].id != ID_WORD; ++row) {
        const int samples = selftest_samples(opcode_table[row].mask);
        for (int s = 0; s < samples; ++s) {
            // One seed chain runs across all rows, so every run draws the same words in the same
            // order.
            seed = rand32(seed);
            const std::uint32_t word = seed;
            ++result.total;
            const std::uint32_t address = static_cast<std::uint32_t>(location());
            bool is_word = false;
            const std::string text = disassembly(address, word, is_word);
            if (is_word) {
                if (++result.words % WORD_REPORT_EVERY == 0)
                    print(std::to_string(result.words) + "   Set Verbose mode on command line\r\n");
            } else {
                ++result.codes;
                if (!quiet)
                    print(text + "\r\n");
                line_no = sample_no++;
                const Assembled a = assemble_text(text);
                // A word that comes back equal still fails when the code is neither NO_ERR nor
                // PAR_NO_ERR.
                const bool pass = a.word == word && (a.code == common::NO_ERR || a.code == common::PAR_NO_ERR);
                if (!pass) {
                    result.mismatches.push_back(word);
                    if (report_mismatch(address, word, text, a)) {
                        result.quit = true;
                        return result;
                    }
                }
            }
            // A pressed key ends this row early, skipping advance_location; the key is read after
            // the row, where only Q stops the walk.
            if (platform::kbhit())
                break;
            advance_location(1);
        }
        if (platform::kbhit() && is_quit(platform::getch()))
            walk = false;
    }

    print("Finished!\r\n");
    print(std::to_string(result.codes) + " codes     " + std::to_string(result.words) + " words    " +
          std::to_string(result.total) + " total\r\n");
    print("Hash_hit=" + std::to_string(Hash_hit) + "  Hash_miss=" + std::to_string(Hash_miss) + "\r\n");
    return result;
}

} // namespace kav5a

// Cutting of source lines and argument lists into the shared field array
// ARGS, joining the fields back into one text, and the label check.
#pragma once

#include <cstddef>
#include <cstdint>

namespace asmcore {

constexpr int ARGS_COUNT = 32;         // fields in ARGS
constexpr std::size_t ARG_SIZE = 180;  // bytes per field, terminator included
constexpr std::size_t LINE_MAX_CHARS = 177;  // characters of a line that are cut

// Room join_fields needs for every field plus one separator after each.
constexpr std::size_t JOIN_SIZE = ARGS_COUNT * ARG_SIZE;

struct TokenizerState {
    // The token fields. After split_line: 0 label, 1 mnemonic, 2-31
    // operands. After split_args: the arguments in order from the first
    // index on.
    char ARGS[ARGS_COUNT][ARG_SIZE] = {};
};
extern TokenizerState tokenizer_state;

inline constexpr char (&ARGS)[ARGS_COUNT][ARG_SIZE] = tokenizer_state.ARGS;

// Cuts one source line into ARGS. -1 empty or comment line, -2 a line that
// cannot be cut, 0 label or white space only, else the index of the last
// field (one more when only separators follow it). The line is not changed.
int split_line(const char* line);

// Cuts an argument list into ARGS from index first on; returns first plus the
// number of fields stored, 0 for a comment text, first itself when >= 32.
int split_args(const char* text, std::int8_t first);

// Joins the fields: label and mnemonic separated by blanks, operands by
// commas. Empty fields 0 and 1 are set to one blank first. The output is cut
// to size - 1 characters; JOIN_SIZE always suffices.
void join_fields(char* output, std::size_t size);

// 0 for a valid label or a text without a label, 1 for an invalid label.
int bad_label(const char* text);

// 1 when the first character is A-Z, a-z, "_" or "~".
int is_symstart(const char* text);

// 1 when the first character is tab, line feed, carriage return or blank.
int is_white(const char* text);

// Empties every field.
void reset_tokenizer();

} // namespace asmcore

// Source-line tokenizer: cuts lines and argument lists into ARGS.
#include "asmcore/tokenizer.h"

namespace asmcore {

char ARGS[ARGS_COUNT][ARG_SIZE];

void reset_tokenizer()
{
    for (auto& field : ARGS)
        field[0] = '\0';
}

int split_line(const char* line) { return -1; }
int split_args(const char* text, std::int8_t first) { return 0; }
void join_fields(char* output, std::size_t size) { if (size) output[0] = '\0'; }
int bad_label(const char* text) { return 0; }
int is_symstart(const char* text) { return 0; }
int is_white(const char* text) { return 0; }

} // namespace asmcore

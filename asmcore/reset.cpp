// The assembler core's one reset: each module's own, in one place.
#include "asmcore/reset.h"

#include "asmcore/asm_message.h"
#include "asmcore/directives.h"
#include "asmcore/disasm.h"
#include "asmcore/eval.h"
#include "asmcore/fperror.h"
#include "asmcore/opcodes.h"
#include "asmcore/tokenizer.h"

namespace asmcore {

void reset_asmcore()
{
    reset_asm_message();
    reset_directives();
    reset_disasm();
    reset_eval();
    reset_fperror();
    reset_opcodes();
    reset_tokenizer();
}

} // namespace asmcore

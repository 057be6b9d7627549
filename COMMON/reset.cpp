// The common library's one reset: each module's own, in one place.
#include "COMMON/reset.h"

#include "COMMON/coff.h"
#include "COMMON/dspfloat.h"
#include "COMMON/helptext.h"
#include "COMMON/kavfile.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadstate.h"
#include "COMMON/msgs.h"
#include "COMMON/startup.h"
#include "COMMON/symbols.h"
#include "COMMON/textwin.h"

namespace common {

void reset_common()
{
    reset_link();
    reset_kernel();
    reset_startup();
    reset_msgs();
    reset_symbols();
    reset_dspfloat();
    reset_textwin();
    reset_helptext();
    reset_loadstate();
    reset_kavfile();
    reset_coff();
}

} // namespace common

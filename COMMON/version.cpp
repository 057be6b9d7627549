// The system's version number, in a module of its own so that a program
// can print it without linking the manual and its viewer.
#include "COMMON/helptext.h"

namespace common {

const float KAV5_rev = 1.22f;

} // namespace common

// KAV5HELP's help volume 1, the first volume of application notes:
// the analog side, the link and the debugger, memory and speed, and the
// hardware added around the board.
// Written with LF line ends and at most 75 columns a line (the full-width
// viewer shows 76 and wraps at its edge); the build makes CR LF of them.
#include "helpview/contents.h"
#include "helpview/crlf_text.h"
#include "helpview/kav5help.h"

#include "COMMON/helptext.h"
#include "COMMON/textwin.h"

namespace kav5help {

namespace {

constexpr std::string_view TITLE = R"VOL(                --------------------------------------------
                             A BEGINNERS GUIDE
                          TIPS, TRICKS, AND TRAPS
                                  VOLUME 1
                --------------------------------------------

)VOL";

constexpr std::string_view BODY = R"VOL(
1. ANALOG SIGNALS
-----------------
To be written.

2. INTERRUPT START-UP AND COMMUNICATIONS
----------------------------------------
To be written.

3. HOW THE DEBUGGER WORKS
-------------------------
To be written.

4. TYPICAL ERRORS
-----------------
To be written.

5. EFFICIENT USE OF THE INTERNAL RAM
------------------------------------
To be written.

6. WRITING FAST CODE
--------------------
To be written.

7. ADD-ON DAUGHTER CARDS
------------------------
To be written.

8. DECODED ADDRESS SIGNALS
--------------------------
To be written.

9. EXTERNAL BOOT EPROMS
-----------------------
To be written.

10. THE EEPROM LOADER UTILITY
-----------------------------
To be written.

11. EXTERNAL RAM
----------------
To be written.

12. EXTERNAL I/O DEVICES
------------------------
To be written.

13. A SERIAL TO PARALLEL CIRCUIT
--------------------------------
To be written.

14. ANALOG CIRCUITS
-------------------
To be written.

15. MULTITASKING APPLICATIONS
-----------------------------
To be written.

16. THE BLINKING LED (PWM DRIVER)
---------------------------------
To be written.

17. MORE IN VOLUME 2
--------------------
To be written.


   The KAV5 project, for the users of the KAV5 kit
)VOL";

constexpr std::array<std::string_view, 6> PARTS = {TITLE, "CONTENTS\n--------\nVOLUME 1 (THIS)\n", VOLUME1_CONTENTS, "\nVOLUME 2\n", VOLUME2_CONTENTS, BODY};
constexpr auto TEXT = to_crlf<crlf_size(PARTS)>(PARTS);

} // namespace

const char* Help_Vol1_Text() { return TEXT.data(); }

common::MSGS Help_Vol1()
{
    return common::Help_Menu("ADD_ONS", TEXT.data(), 1, 80, 1, common::screenmode == 0x40 ? 39 : 25);
}

} // namespace kav5help

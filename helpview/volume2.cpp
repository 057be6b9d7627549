// KAV5HELP's help volume 2, the second volume of application notes:
// silicon versions, the choices behind the board, ideas, tricks and ports.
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
                                  VOLUME 2
                --------------------------------------------

)VOL";

constexpr std::string_view BODY = R"VOL(
1. HYSTERESIS OF THE STROBE INPUT
---------------------------------
To be written.

2. EXTENDED OPCODES OF THE PG6 SILICON
--------------------------------------
To be written.

3. DETERMINING THE SILICON VERSION
----------------------------------
To be written.

4. CONVERTING CODE FROM EARLIER FLOAT TOOLS
-------------------------------------------
To be written.

5. WHY A K51 AND NOT A K52
--------------------------
To be written.

6. WHY A PARALLEL INTERFACE
---------------------------
To be written.

7. PROJECT IDEAS
----------------
To be written.

8. TRICKS WITH THE KIT
----------------------
To be written.

9. A FAST TRANSFORM PROGRAM (SFFT.ASM)
--------------------------------------
To be written.

10. BENCHMARKING
----------------
To be written.

11. FAST SQUARE ROOTS
---------------------
To be written.

12. PORTING TO THE K52 TARGET
-----------------------------
To be written.

13. SVGA GRAPHICS
-----------------
To be written.


   The KAV5 project, for the users of the KAV5 kit
)VOL";

constexpr std::array<std::string_view, 6> PARTS = {TITLE, "CONTENTS\n--------\nVOLUME 1\n", VOLUME1_CONTENTS, "\nVOLUME 2 (THIS)\n", VOLUME2_CONTENTS, BODY};
constexpr auto TEXT = to_crlf<crlf_size(PARTS)>(PARTS);

} // namespace

const char* Help_Vol2_Text() { return TEXT.data(); }

common::MSGS Help_Vol2()
{
    return common::Help_Menu("ADD_ONS", TEXT.data(), 1, 80, 1, common::screenmode == 0x40 ? 39 : 25);
}

} // namespace kav5help

// The message table: null texts, the shared texts, the extended buffer.
#include "COMMON/msgs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace common;

// These codes give a null pointer instead of the "Unknown Error" text, so any caller of Error_Strg
// must check for null before printing the result.
TEST(Msgs, CodesWithoutText)
{
    for (int code : {1, 2, 3, 4, 8, 10})
        EXPECT_EQ(Error_Strg(code), nullptr) << code;
}

TEST(Msgs, UnknownErrorGroupAndOutOfRange)
{
    // Codes outside the table (0, -1, 181 and 32767) and the unassigned codes inside it all return
    // the same "Unknown Error" text.
    for (int code : {0, -1, 181, 32767, 9, 13, 14, 15, 16, 17, 30, 54, 120, 121, 125, 126, 127,
                     128, 152, 162, 163, 164, 171, 175})
        EXPECT_STREQ(Error_Strg(code), "Unknown Error") << code;
}

TEST(Msgs, TextsKeepSpellingAndQuotes)
{
    // The texts are compared byte for byte, misspellings and spacing included, so changing any
    // spelling in the table breaks these checks.
    EXPECT_STREQ(Error_Strg(PATCH_ERR), "PATCH is under contruction");
    EXPECT_STREQ(Error_Strg(TIMEOUT), "Application timout has occured");
    EXPECT_STREQ(Error_Strg(d_start), "use:  .start \"sect_name\",start address");
    EXPECT_STREQ(Error_Strg(d_sect), "use:  .sect \"sect_name\"");
    EXPECT_STREQ(Error_Strg(math_err), "  math() input or output has generated an error");
    EXPECT_STREQ(Error_Strg(FATAL_OPEN), ">>>>> FATAL ERROR: >> CAN NOT OPEN FILE");
    EXPECT_STREQ(Error_Strg(VERIFY_ERR), "Write verify error");
    // Both loops assume that the codes from FILE_HEX to MEM_HEX, and from HEX_COFF to KAV_COFF,
    // are consecutive and share one text.
    for (int code = FILE_HEX; code <= MEM_HEX; ++code)
        EXPECT_STREQ(Error_Strg(code), "FILE/KAV/COFF/MEM to HEX convert failed");
    for (int code = HEX_COFF; code <= KAV_COFF; ++code)
        EXPECT_STREQ(Error_Strg(code), "HEX/MEM/KAV to COFF convert failed");
    EXPECT_STREQ(Error_Strg(d_rstring), Error_Strg(d_string));
}

TEST(Msgs, ExtendedCodesShowTheBuffer)
{
    set_extmsg("first");
    // EXPECT_EQ compares pointers here: both extended codes return the buffer itself, so a later
    // set_extmsg changes what an earlier pointer shows.
    EXPECT_EQ(Error_Strg(EXT_MSG_ERR), Error_Strg(EXT_MSG_OK));
    EXPECT_STREQ(Error_Strg(EXT_MSG_OK), "first");
    set_extmsg("second");
    EXPECT_STREQ(Error_Strg(EXT_MSG_ERR), "second");
}

TEST(Msgs, ExtendedBufferIsBounded)
{
    // At 5000 characters the text is longer than the buffer, so it is cut to EXTMSG_SIZE - 1
    // characters plus the terminator, and appending to a full buffer adds nothing.
    std::string big(5000, 'x');
    set_extmsg(big.c_str());
    EXPECT_EQ(std::strlen(EXTMSG), EXTMSG_SIZE - 1);
    append_extmsg("more");
    EXPECT_EQ(std::strlen(EXTMSG), EXTMSG_SIZE - 1);
    reset_msgs();
    EXPECT_STREQ(EXTMSG, "");
}

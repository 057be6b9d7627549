// Result and message codes of the whole system, and their texts.
// Every operation that can fail returns an MSGS code; NO_ERR is success.
// The assembler core also uses the codes for operand classes (1-4), token
// kinds (13-17) and directive codes (109-164).
#pragma once

#include <cstddef>
#include <string>

namespace common {

enum [[nodiscard]] MSGS : int {
    SRC_REG = 1,
    SRC_DIR = 2,
    SRC_IND = 3,
    SRC_IMM = 4,
    PATCH_ERR = 5,
    NO_LINE = 6,
    NO_CODE = 7,
    DIR_NO_ERR = 8,
    PAR_NO_ERR = 9,
    NO_ERR = 10,
    D_WARN = 11,
    D_ERROR = 12,
    NOTOK = 13,
    DELIMITER = 14,
    VARIABLE = 15,
    NUMBER = 16,
    FUNCTION = 17,
    TOO_MANY_ERR = 18,
    FATAL = 19,
    FATAL_OPC = 20,
    WARN = 21,
    W_GLBL = 22,
    W_SIZE8 = 23,
    W_SIZE16 = 24,
    W_SIZE24 = 25,
    W_IS_IMMED = 26,
    W_IS_REG = 27,
    TIMEOUT = 28,
    ABORT = 29,
    SYM_LOAD = 30,
    NO_OPRND = 31,
    BAD_OPCD = 32,
    REG_INT = 33,
    USE_LDI = 34,
    NO_STIK = 35,
    NOT_IMMED = 36,
    PAR_ERR = 37,
    DISP_ERR = 38,
    IND_ERR = 39,
    IRX_ERR = 40,
    INC_ERR = 41,
    CIR_ERR = 42,
    BAD_MOD = 43,
    BAD_ARG = 44,
    INV_CMBN = 45,
    CONV_ERR = 46,
    LABEL_ERR = 47,
    SET_ERR = 48,
    MULT_REF = 49,
    IIF_ERR = 50,
    BP_FOUND = 51,
    MISSING_EQ = 52,
    TOO_MANY_ARGS = 53,
    UNKN_ERR = 54,
    UNKN_EXPR = 55,
    ACCESS_ERR = 56,
    OPEN_ERR = 57,
    KAV_FILE_ERR = 58,
    FORMAT_ERR = 59,
    DATA_ERR = 60,
    SYS_ERR = 61,
    TOO_MANY_BRKPT = 62,
    OUT_MAP = 63,
    DELAYED_ERR = 64,
    NO_BRKPT = 65,
    FLOAT_OVF = 66,
    INT_VALUE = 67,
    RUN_ERR = 68,
    EXPR_ERR = 69,
    EXPR_ANAL = 70,
    MISS_ARG = 71,
    XTRA_ARG = 72,
    BAD_ARGS = 73,
    UNK_FUNC = 74,
    BP_ERR = 75,
    USER_STOP = 76,
    BAD_REGISTER = 77,
    NOT_ALWD = 78,
    INV_COFF_MGC = 79,
    BAD_OPTN_HDR = 80,
    MAX_SECTN = 81,
    HOST_PORT = 82,
    XMIT_ERR = 83,
    RECV_ERR = 84,
    COM_ERR = 85,
    BAD_LENGTH = 86,
    INIT_ERR = 87,
    Recover1 = 88,
    Recover2 = 89,
    RPTB_ERR = 90,
    FATAL_SYM1 = 91,
    FATAL_SYM2 = 92,
    range_warn = 93,
    NO_REF = 94,
    FIX_COFF = 95,
    FLOAT_COFF = 96,
    FATAL_OPEN = 97,
    FILE_HEX = 98,
    KAV_HEX = 99,
    COFF_HEX = 100,
    MEM_HEX = 101,
    HEX_COFF = 102,
    MEM_COFF = 103,
    KAV_COFF = 104,
    DSBL_WIN = 105,
    ENBL_WIN = 106,
    MAX_FLEN = 107,
    MAX_FLEN2 = 108,
    d_disp = 109,
    d_start = 110,
    d_entry = 111,
    d_data = 112,
    d_text = 113,
    d_err_sect1 = 114,
    d_err_sect2 = 115,
    d_sect = 116,
    d_sect_add = 117,
    d_end = 118,
    d_set = 119,
    d_set2 = 120,
    d_sdef = 121,
    d_ifdef = 122,
    d_ifndef = 123,
    d_define = 124,
    d_END = 125,
    d_EOF = 126,
    d_filelength = 127,
    d_noload = 128,
    d_word = 129,
    d_float = 130,
    d_int = 131,
    d_long = 132,
    d_byte = 133,
    d_hword = 134,
    d_ieee = 135,
    d_sfloat = 136,
    d_float8 = 137,
    d_float16 = 138,
    d_psfloat = 139,
    d_pfloat8 = 140,
    d_pfloat16 = 141,
    d_space = 142,
    d_fill = 143,
    d_err = 144,
    d_if = 145,
    d_else = 146,
    d_endif = 147,
    d_nocode = 148,
    d_if_lvl = 149,
    d_align = 150,
    d_bitrev = 151,
    d_circ = 152,
    d_qxx = 153,
    d_copy = 154,
    d_inc = 155,
    d_inc2 = 156,
    d_rstring = 157,
    d_string = 158,
    d_double = 159,
    d_loop = 160,
    d_eloop = 161,
    d_loop_start = 162,
    d_loop_end = 163,
    d_Enh_En = 164,
    DISABLED = 165,
    non_coff_math = 166,
    math_err = 167,
    x_syntax = 168,
    x_ubalance = 169,
    x_noexp = 170,
    KEY_HIT = 171,
    RESET_ERR = 172,
    FILE_LEN = 173,
    BOOT_RNG = 174,
    EXT_HELP = 175,
    DOS_OS = 176,
    UNIX_OS = 177,
    VERIFY_ERR = 178,
    EXT_MSG_ERR = 179,
    EXT_MSG_OK = 180,
};

// Size of the extended message buffer, terminator included.
constexpr std::size_t EXTMSG_SIZE = 2000;

struct MessageState {
    // Texts composed at run time; EXT_MSG_ERR and EXT_MSG_OK stand for its
    // contents.
    char EXTMSG[EXTMSG_SIZE] = "";
};
extern MessageState message_state;

inline constexpr char (&EXTMSG)[EXTMSG_SIZE] = message_state.EXTMSG;

// The text of a code: null for the codes that have none (1-4, 8, 10), the
// EXTMSG buffer for EXT_MSG_ERR and EXT_MSG_OK, "Unknown Error" outside 1-180.
const char* Error_Strg(int code);

// Replaces EXTMSG with the text, cut to fit the buffer.
void set_extmsg(const char* text);

// A file that could not be written for the system's reason `error` (an
// errno value): EXT_MSG_ERR, its text the code's own followed by the
// reason ("Can not open file: No space left on device"); the code itself
// when there is no reason to add (`error` 0).
MSGS failed_because(MSGS code, int error);

// The same with the reason in words (an output's reason(), say); the code
// itself when `why` is empty.
MSGS failed_because(MSGS code, const std::string& why);

// Appends to EXTMSG, cutting what does not fit.
void append_extmsg(const char* text);

// A fresh record: EXTMSG empty.
void reset_msgs();

} // namespace common

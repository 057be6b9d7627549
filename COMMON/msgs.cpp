// The message table: one text per MSGS code, compiled into every program.
#include "COMMON/msgs.h"

#include <cstring>

namespace common {

MessageState message_state;

namespace {

const char* const UNKNOWN = "Unknown Error";

// Indexed by code; index 0 is unused.
const char* const MSG_TEXT[181] = {
    nullptr,
    nullptr, // 1 SRC_REG
    nullptr, // 2 SRC_DIR
    nullptr, // 3 SRC_IND
    nullptr, // 4 SRC_IMM
    "PATCH is under contruction", // 5 PATCH_ERR
    "No valid characters in line", // 6 NO_LINE
    "No code found at this line", // 7 NO_CODE
    nullptr, // 8 DIR_NO_ERR
    "Unknown Error", // 9 PAR_NO_ERR
    nullptr, // 10 NO_ERR
    "Unspecified WARNING - No message available", // 11 D_WARN
    "Unspecified ERROR - No message available", // 12 D_ERROR
    "Unknown Error", // 13 NOTOK
    "Unknown Error", // 14 DELIMITER
    "Unknown Error", // 15 VARIABLE
    "Unknown Error", // 16 NUMBER
    "Unknown Error", // 17 FUNCTION
    "FATAL: Too many errors", // 18 TOO_MANY_ERR
    "FATAL ERROR has occured", // 19 FATAL
    "FATAL ERROR opcode or operand convert failure", // 20 FATAL_OPC
    "WARNING - converted value may not be correct", // 21 WARN
    "CAUTION: .ref .def and .global are ignored by KAV5A", // 22 W_GLBL
    "WARNING - Operand is not 8 bit immediate", // 23 W_SIZE8
    "WARNING - Operand is not 16 bit immediate", // 24 W_SIZE16
    "WARNING - Operand is not 24 bit immediate", // 25 W_SIZE24
    "WARNING - Immediate operand assumed", // 26 W_IS_IMMED
    "WARNING - Register operand assumed", // 27 W_IS_REG
    "Application timout has occured", // 28 TIMEOUT
    "Application aborted", // 29 ABORT
    "Unknown Error", // 30 SYM_LOAD
    "No operand found", // 31 NO_OPRND
    "Unknown opcode", // 32 BAD_OPCD
    "Improper use of Integer Register field", // 33 REG_INT
    "Invalid operation - Use LDI", // 34 USE_LDI
    "Invalid operation - STIK (store immediate)", // 35 NO_STIK
    "Operand should evaluate to immediate", // 36 NOT_IMMED
    "Illegal parallel operation", // 37 PAR_ERR
    "Illegal displacement", // 38 DISP_ERR
    "Illegal indirect operation", // 39 IND_ERR
    "Illegal indirect IRX value", // 40 IRX_ERR
    "Illegal indirect increment value", // 41 INC_ERR
    "Illegal indirect circular addressing", // 42 CIR_ERR
    "Bad modifier", // 43 BAD_MOD
    "Invalid, undefined or missing operand", // 44 BAD_ARG
    "Invalid combination of operands", // 45 INV_CMBN
    "Operand referencing or conversion has failed", // 46 CONV_ERR
    "Label format is not correct", // 47 LABEL_ERR
    ".set directive not correctly specified", // 48 SET_ERR
    "Symbol is multiply defined", // 49 MULT_REF
    "IF modification within KAV5D not allowed", // 50 IIF_ERR
    "Breakpoint found", // 51 BP_FOUND
    "Missing '='", // 52 MISSING_EQ
    "Too many operands", // 53 TOO_MANY_ARGS
    "Unknown Error", // 54 UNKN_ERR
    "... is not defined", // 55 UNKN_EXPR
    "File not found", // 56 ACCESS_ERR
    "Can not open file", // 57 OPEN_ERR
    "KAV5A file format error", // 58 KAV_FILE_ERR
    "COFF file format error", // 59 FORMAT_ERR
    "COFF file data error", // 60 DATA_ERR
    "System Error (out of memory)", // 61 SYS_ERR
    "Too many breakpoints", // 62 TOO_MANY_BRKPT
    "Memory access outside of mapped memory", // 63 OUT_MAP
    "BP not allowed 3 cycles after a delayed instruction", // 64 DELAYED_ERR
    "Breakpoint does not exist", // 65 NO_BRKPT
    "Floating point overflow", // 66 FLOAT_OVF
    "Integer value expected", // 67 INT_VALUE
    "Target did not recognize HALT", // 68 RUN_ERR
    "Bad expression", // 69 EXPR_ERR
    "Expression Analysis Error", // 70 EXPR_ANAL
    "Operand(s) are missing", // 71 MISS_ARG
    "Extra operand(s)", // 72 XTRA_ARG
    "Bad operand", // 73 BAD_ARGS
    "Unknown function - not implemented", // 74 UNK_FUNC
    "Can not set breakpoint", // 75 BP_ERR
    "User Halt before breakpoint found", // 76 USER_STOP
    "Register R0-R7 expected", // 77 BAD_REGISTER
    "... is not allowed or invalid for this operation", // 78 NOT_ALWD
    "Not a COFF/KAV file, no Magic Number found", // 79 INV_COFF_MGC
    "COFF file 'Option Header' is corrupt", // 80 BAD_OPTN_HDR
    "COFF file has too many sections for loader", // 81 MAX_SECTN
    "HPI address is not valid memory", // 82 HOST_PORT
    "Host I/O xmit error, 0xC4 OR'd with IE?", // 83 XMIT_ERR
    "Host I/O recv error, 0xC4 OR'd with IE?", // 84 RECV_ERR
    "Communication error, 0xC4 OR'd with IE?", // 85 COM_ERR
    "Packet length too long", // 86 BAD_LENGTH
    "Initialization Error", // 87 INIT_ERR
    "SSTEP failed, INT2 used to resynch, use SF8/SF10 to step code", // 88 Recover1
    "SSTEP failed, INT2 resynch failed, use SF8/SF10 to step code", // 89 Recover2
    "WARNING: BP's set at RE and RS-1, RPTB will be corrupted", // 90 RPTB_ERR
    "FATAL: Too many symbols defined", // 91 FATAL_SYM1
    "FATAL: Symbol string table is too long", // 92 FATAL_SYM2
    "WARNING: Illegal numeric function input", // 93 range_warn
    "Symbol is not defined", // 94 NO_REF
    "Fixed Point COFF file", // 95 FIX_COFF
    "Floating Point COFF file", // 96 FLOAT_COFF
    ">>>>> FATAL ERROR: >> CAN NOT OPEN FILE", // 97 FATAL_OPEN
    "FILE/KAV/COFF/MEM to HEX convert failed", // 98 FILE_HEX
    "FILE/KAV/COFF/MEM to HEX convert failed", // 99 KAV_HEX
    "FILE/KAV/COFF/MEM to HEX convert failed", // 100 COFF_HEX
    "FILE/KAV/COFF/MEM to HEX convert failed", // 101 MEM_HEX
    "HEX/MEM/KAV to COFF convert failed", // 102 HEX_COFF
    "HEX/MEM/KAV to COFF convert failed", // 103 MEM_COFF
    "HEX/MEM/KAV to COFF convert failed", // 104 KAV_COFF
    "Windows not detected, Timeslice = OFF", // 105 DSBL_WIN
    "Windows detected, Timeslice = ON", // 106 ENBL_WIN
    "Caution Max File Length now exceeds 2048 words", // 107 MAX_FLEN
    "Length > Max Length, Use MAXFLEN xxxx (do not use =)", // 108 MAX_FLEN2
    "Displacement greater than 16 bits", // 109 d_disp
    "use:  .start \"sect_name\",start address", // 110 d_start
    "use:  .entry <entry_point>", // 111 d_entry
    "use:  .data   ; Be sure to .start before use", // 112 d_data
    "use:  .text   ; Be sure to .start before use", // 113 d_text
    "section must have '.start' location before use", // 114 d_err_sect1
    "multiple section start - use a new name", // 115 d_err_sect2
    "use:  .sect \"sect_name\"", // 116 d_sect
    "Too many sections declared", // 117 d_sect_add
    "use:   .end", // 118 d_end
    "  .set expressions must be pre-defined in pass1 or pass2", // 119 d_set
    "Unknown Error", // 120 d_set2
    "Unknown Error", // 121 d_sdef
    "use:   .ifdef symbol", // 122 d_ifdef
    "use:   .ifndef symbol", // 123 d_ifndef
    "use:   .define symbol", // 124 d_define
    "Unknown Error", // 125 d_END
    "Unknown Error", // 126 d_EOF
    "Unknown Error", // 127 d_filelength
    "Unknown Error", // 128 d_noload
    "use:   .word <expr>,...", // 129 d_word
    "use:   .float <expr>,...", // 130 d_float
    "use:   .int <expr>,...", // 131 d_int
    "use:   .long <expr>,...", // 132 d_long
    "use:   .byte <expr>,...", // 133 d_byte
    "use:   .hword <expr>,...", // 134 d_hword
    "use:   .ieee <expression>,...", // 135 d_ieee
    "use:  .sfloat  <expr>,... 4-1-11 format", // 136 d_sfloat
    "use:  .float8  <expr>,... 4-1-3  format", // 137 d_float8
    "use:  .float8  <expr>,... 8-1-7  format", // 138 d_float16
    "use:  .psfloat <expr>,... 4-1-11 format", // 139 d_psfloat
    "use:  .pfloat8 <expr>,... 4-1-3  format", // 140 d_pfloat8
    "use:  .pfloat8 <expr>,... 8-1-7  format", // 141 d_pfloat16
    "use:   .space <size_in_words>", // 142 d_space
    "use:   .fill <size_in_words>,<value>", // 143 d_fill
    "unknown directive error", // 144 d_err
    "use:   .if <expression>", // 145 d_if
    "use:   .else", // 146 d_else
    "use:   .endif", // 147 d_endif
    "(WARN?) d_nocode warning", // 148 d_nocode
    "Nesting too deep, invalid or has no match", // 149 d_if_lvl
    "use:  .align  ; align to next 32 word boundary", // 150 d_align
    "usage  .bitrev <size> ; align to valid address for 'size' table", // 151 d_bitrev
    "Unknown Error", // 152 d_circ
    "use:   .qxx <expression>,...", // 153 d_qxx
    "Copy (include) file error", // 154 d_copy
    "Include file error", // 155 d_inc
    "FATAL: Include nesting is too deep", // 156 d_inc2
    "String conversion error", // 157 d_rstring
    "String conversion error", // 158 d_string
    "Double float convert error", // 159 d_double
    "use: .loop  16  ; Repeat .loop/.endloop maximum is 1024", // 160 d_loop
    "use: .endloop   ; end .loop code", // 161 d_eloop
    "Unknown Error", // 162 d_loop_start
    "Unknown Error", // 163 d_loop_end
    "Unknown Error", // 164 d_Enh_En
    "Disabled function", // 165 DISABLED
    "CAUTION: KAV5A source code is not COFF compatible", // 166 non_coff_math
    "  math() input or output has generated an error", // 167 math_err
    "Syntax error", // 168 x_syntax
    "Unbalanced () parenthesis", // 169 x_ubalance
    "No expression present", // 170 x_noexp
    "Unknown Error", // 171 KEY_HIT
    "Reset failure", // 172 RESET_ERR
    "File name is too long", // 173 FILE_LEN
    "Cannot Boot 0x809800-0x809801", // 174 BOOT_RNG
    "Unknown Error", // 175 EXT_HELP
    "MSDOS file", // 176 DOS_OS
    "UNIX file", // 177 UNIX_OS
    "Write verify error", // 178 VERIFY_ERR
    nullptr, // 179 EXT_MSG_ERR: EXTMSG
    nullptr, // 180 EXT_MSG_OK: EXTMSG
};

} // namespace

const char* Error_Strg(int code)
{
    if (code == EXT_MSG_ERR || code == EXT_MSG_OK)
        return EXTMSG;
    if (code < 1 || code > 180)
        return UNKNOWN;
    return MSG_TEXT[code];
}

void set_extmsg(const char* text)
{
    EXTMSG[0] = 0;
    append_extmsg(text);
}

MSGS failed_because(MSGS code, int error)
{
    return failed_because(code, error != 0 ? std::string(std::strerror(error)) : std::string());
}

MSGS failed_because(MSGS code, const std::string& why)
{
    const char* text = Error_Strg(code);
    if (why.empty() || code == EXT_MSG_ERR || code == EXT_MSG_OK || !text)
        return code;
    set_extmsg(text);
    append_extmsg(": ");
    append_extmsg(why.c_str());
    return EXT_MSG_ERR;
}

void append_extmsg(const char* text)
{
    std::size_t used = std::strlen(EXTMSG);
    std::size_t room = EXTMSG_SIZE - 1 - used;
    std::size_t n = std::strlen(text);
    if (n > room)
        n = room;
    std::memcpy(EXTMSG + used, text, n);
    EXTMSG[used + n] = 0;
}

void reset_msgs()
{
    message_state = MessageState{};
}

} // namespace common

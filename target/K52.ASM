; K52.ASM  resident kernel of the virtual board
; The board runs the kernel itself: this file reserves the kernel's
; area, names its fixed locations and holds the words the host reads.

DASMBGN .set    0x809800        ; start of disassembly and memory display
SP_DFLT .set    0x809eff        ; default stack pointer
        .start  "kernel",0x809f00
        .sect   "kernel"
        .entry  0x809f00
        .space  193             ; kernel code
VECTLOC                         ; seven interrupt vectors
        .word   0,0
STEPLOC NOP                     ; timed by the step measurement
        .word   0,0,0,0         ; the last four vectors
        .word   0               ; probe word
        .space  7
_F0     .word   0               ; saved context: F0-F7
_F1     .word   0
_F2     .word   0
_F3     .word   0
_F4     .word   0
_F5     .word   0
_F6     .word   0
_F7     .word   0
_R0     .word   0               ; saved context: R0-R7
_R1     .word   0
_R2     .word   0
_R3     .word   0
_R4     .word   0
_R5     .word   0
_R6     .word   0
_R7     .word   0
        .space  12              ; AR0-AR7, DP, IR0, IR1, BK
        .word   SP_DFLT         ; SP
        .space  10              ; ST, IE, IF, IOF, RS, RE, RC, PC, FREERUN, _dT
        .space  7
SIZELOC                         ; reply mode of the kernel: count, shift
        .word   7,-4

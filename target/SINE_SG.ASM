; SINE_SG.ASM  stand-in for the waveform generator's sine module on the virtual board
; The board's model of the program does its work; this program only idles.
; After the idle loop comes the tag the board recognises: the marker word,
; the model's id, the program's length in words, the module number.
        .start  "code",0x809d40
        .sect   "code"
        .entry
idle    BR      idle
        .word   0x4b4d444c      ; marker "KMDL"
        .word   8             ; model id
        .word   5               ; length
        .word   1            ; module number

; SAMPLE.ASM  the program to try the debugger with: LOAD SAMPLE shows it,
; F8 steps through it, F5 runs it until a key is pressed.
; It fills the table fib with the first 16 Fibonacci numbers, round after
; round, and counts the rounds in R7; MEM fib shows the table.
        .start  "code",0x809a00
        .start  "data",0x809b00
        .sect   "data"
fib     .word   0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0
table   .word   fib             ; the table's address, for AR0
        .sect   "code"
        .entry
start   LDI     0,R7            ; no round yet
round   LDI     @table,AR0      ; AR0 -> fib
        LDI     0,R0            ; R0, R1: two numbers in a row
        LDI     1,R1
        LDI     15,RC           ; the block below runs 16 times
        RPTB    next
        STI     R0,*AR0++       ; R0 into the table
        LDI     R1,R2
        ADDI    R0,R1           ; R1 := R0 + R1
next    LDI     R2,R0           ; R0 := the old R1
        ADDI    1,R7            ; one more round
        BR      round

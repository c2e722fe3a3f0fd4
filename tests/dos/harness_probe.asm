; HARNESS.COM: what the DOSBox runner hands a program. Writes its command
; tail, then each environment string followed by CR LF, to standard output,
; and ends with the decimal number that opens the tail as its exit status.
        org 100h

        mov si, 81h                     ; the tail, ended by CR
.tail:  lodsb
        cmp al, 0Dh
        je .environment
        call put
        jmp .tail
.environment:
        call newline
        push ds
        mov ds, [2Ch]                   ; the environment segment
        xor si, si
.variable:
        cmp byte [si], 0                ; an empty string ends the block
        je .status
.byte:  lodsb
        test al, al
        jz .end_variable
        call put
        jmp .byte
.end_variable:
        call newline
        jmp .variable
.status:
        pop ds
        mov si, 81h
        xor bx, bx
.skip:  lodsb
        cmp al, ' '
        je .skip
.digit: sub al, '0'
        cmp al, 9
        ja .exit
        mov ah, 0
        imul bx, bx, 10
        add bx, ax
        lodsb
        jmp .digit
.exit:  mov al, bl
        mov ah, 4Ch
        int 21h

newline:
        mov al, 0Dh
        call put
        mov al, 0Ah
put:    push ds                         ; AL to standard output
        push cs
        pop ds
        mov [byte_out], al
        mov ah, 40h
        mov bx, 1
        mov cx, 1
        mov dx, byte_out
        int 21h
        pop ds
        ret

byte_out: db 0

; TAPE.COM: DOS stand-in for the tape search. Copies standard input to
; standard output, so a test can see that both redirections of
; "TAPE SEARCH /V=<ENTER.TXT >N.TXT" reached the program.
; Build: nasm -f bin -o TAPE.COM tape.asm
        org 100h

copy:   mov ah, 3Fh             ; read handle 0
        xor bx, bx
        mov cx, bufsize
        mov dx, buf
        int 21h
        jc done
        test ax, ax             ; 0 bytes: end of input
        jz done
        mov cx, ax              ; write what was read to handle 1
        mov ah, 40h
        mov bx, 1
        mov dx, buf
        int 21h
        jc done
        jmp copy

done:   mov ax, 4C00h
        int 21h

bufsize equ 512
buf:                            ; past the end of the image: free memory

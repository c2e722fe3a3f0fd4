; SCREEN.COM: the text screen as the BIOS keeps it, to standard output:
; mode, columns, rows, cursor row and column (from 0), cursor start and end
; line, then every cell of the active page, character and attribute.
        cpu 386
        org 100h

        mov ah, 0Fh
        int 10h
        and al, 7Fh
        mov [header], al                ; mode
        mov [header + 1], ah            ; columns
        mov [page], bh
        push ds
        mov ax, 40h
        mov ds, ax
        mov cl, [84h]                   ; rows - 1 on an EGA or VGA
        mov dx, [4Eh]                   ; start of the active page
        pop ds
        inc cl
        cmp cl, 1
        ja .rows
        mov cl, 25
.rows:  mov [header + 2], cl
        mov [page_start], dx
        mov ah, 03h
        mov bh, [page]
        int 10h
        mov [header + 3], dh
        mov [header + 4], dl
        mov [header + 5], ch
        mov [header + 6], cl

        mov ah, 40h
        mov bx, 1
        mov cx, 7
        mov dx, header
        int 21h

        mov al, [header + 1]            ; cells: columns * rows * 2 bytes
        mul byte [header + 2]
        shl ax, 1
        mov cx, ax
        mov ax, 0B800h
        cmp byte [header], 7
        jne .colour
        mov ax, 0B000h
.colour:
        mov dx, [page_start]
        push ds
        mov ds, ax
        mov ah, 40h
        mov bx, 1
        int 21h
        pop ds
        mov ax, 4C00h
        int 21h

header:     times 7 db 0
page:       db 0
page_start: dw 0

; TAPE.COM: DOS stand-in for the tape program's search. "TAPE SEARCH /V="
; reads the tape set's name from standard input (its first non-blank
; line, any case) and writes that set's search listing to standard output,
; the same bytes as the host stand-in prints for outside/samples/NAME.tape.
; An unknown set: a message on standard error, exit status 2; other
; arguments: usage, exit status 1.
; Build: nasm -f bin -o TAPE.COM tape.asm
        cpu 386
        org 100h

        ; The command tail must be SEARCH /V=, any case, blanks around.
        mov si, 81h
        call skip_blanks
        mov di, search_words
        mov cx, search_words_end - search_words
.argument:
        lodsb
        call upper
        cmp al, [di]
        jne near usage
        inc di
        loop .argument
        call skip_blanks
        cmp byte [si], 0Dh
        jne near usage

        ; The name: the first line that holds more than blanks.
        xor bx, bx                      ; handle 0
        mov ah, 3Fh
        mov cx, input_size
        mov dx, input
        int 21h
        jc near no_name
        mov cx, ax                      ; bytes read
        mov si, input
.line:  test cx, cx
        jz near no_name
        mov al, [si]
        cmp al, ' '
        je .next
        cmp al, 9
        je .next
        cmp al, 0Dh
        je .next
        cmp al, 0Ah
        je .next
        jmp .found
.next:  inc si
        dec cx
        jmp .line
.found: mov di, name                    ; upper-case the name up to the line end
        xor dx, dx
.copy:  jcxz .copied
        lodsb
        dec cx
        cmp al, 0Dh
        je .copied
        cmp al, 0Ah
        je .copied
        call upper
        stosb
        inc dx
        cmp dx, name_size
        jb .copy
.copied:
        ; trailing blanks and TABs go
.trim:  cmp di, name
        je near no_name
        cmp byte [di - 1], ' '
        je .drop
        cmp byte [di - 1], 9
        jne .trimmed
.drop:  dec di
        jmp .trim
.trimmed:
        mov [name_end], di

        mov bx, sets
.set:   mov si, [bx]                    ; set name, zero-terminated
        test si, si
        jz near unknown_set
        mov di, name
.compare:
        lodsb
        test al, al
        jz .name_over
        cmp di, [name_end]
        je .other
        cmp al, [di]
        jne .other
        inc di
        jmp .compare
.name_over:
        cmp di, [name_end]
        je .write
.other: add bx, 6
        jmp .set
.write: mov dx, [bx + 2]                ; the listing
        mov cx, [bx + 4]
        sub cx, dx
        mov bx, 1
        mov ah, 40h
        int 21h
        mov ax, 4C00h
        int 21h

unknown_set:
        mov dx, no_set_text
        mov cx, no_set_text_end - no_set_text
        call error_text
        mov dx, name
        mov cx, [name_end]
        sub cx, dx
        call error_text
        mov dx, line_end
        mov cx, 2
        call error_text
        mov ax, 4C02h
        int 21h

no_name:
        mov dx, no_name_text
        mov cx, no_name_text_end - no_name_text
        call error_text
        mov ax, 4C02h
        int 21h

usage:  mov dx, usage_text
        mov cx, usage_text_end - usage_text
        call error_text
        mov ax, 4C01h
        int 21h

error_text:                             ; DS:DX, CX bytes to standard error
        mov bx, 2
        mov ah, 40h
        int 21h
        ret

skip_blanks:
        cmp byte [si], ' '
        jne .done
        inc si
        jmp skip_blanks
.done:  ret

upper:  cmp al, 'a'
        jb .done
        cmp al, 'z'
        ja .done
        sub al, 20h
.done:  ret

search_words:   db 'SEARCH /V='
search_words_end:
usage_text:     db 'usage: TAPE SEARCH /V=   (tape set name on standard input)', 0Dh, 0Ah
usage_text_end:
no_name_text:   db 'TAPE: no tape set named on standard input', 0Dh, 0Ah
no_name_text_end:
no_set_text:    db 'TAPE: no tape set '
no_set_text_end:
line_end:       db 0Dh, 0Ah

; name, listing start, listing end
sets:   dw weekly_name, listing_weekly, listing_weekly_end
        dw chained_name, listing_chained, listing_chained_end
        dw blank_name, listing_blank, listing_blank_end
        dw 0
weekly_name:    db 'WEEKLY', 0
chained_name:   db 'CHAINED', 0
blank_name:     db 'BLANK', 0

listing_weekly:
        db 'TAPE search of tape set WEEKLY', 0Dh, 0Ah
        db 'Weekly backup of drives C: and D:', 0Dh, 0Ah
        db 0Dh, 0Ah
        db 'Volume #  1  Backup of C:\ 12-20-26 10:15a', 0Dh, 0Ah
        db 'Volume #  2  Backup of C:\ 12-20-26 10:41a', 0Dh, 0Ah
        db 'Volume #  3  Backup of D:\ 12-20-26 11:02a', 0Dh, 0Ah
        db '3 volume(s) on tape', 0Dh, 0Ah
listing_weekly_end:
listing_chained:
        db 'TAPE search of tape set CHAINED', 0Dh, 0Ah
        db 'Month-end backup of drive C:', 0Dh, 0Ah
        db 0Dh, 0Ah
        db 'Volume #  1  Backup of C:\ 12-31-26  6:00p', 0Dh, 0Ah
        db 'Volume #  2  Backup of C:\ 12-31-26  6:52p', 0Dh, 0Ah
        db 'Volume #  3 -- Chained Volume.', 0Dh, 0Ah
        db '3 volume(s) on tape', 0Dh, 0Ah
listing_chained_end:
listing_blank:
        db 'TAPE search of tape set BLANK', 0Dh, 0Ah
        db 'Tape formatted 12-01-26', 0Dh, 0Ah
        db 0Dh, 0Ah
        db 'No volumes on this tape.', 0Dh, 0Ah
listing_blank_end:

name_end:       dw 0
name_size       equ 64
input_size      equ 512
name:                                   ; past the end of the image: free memory
input           equ name + name_size

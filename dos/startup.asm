; Program entry: DOS jumps here with DS = ES = the program segment prefix and
; SS:SP as the executable's header sets them (the data segment, stack top).
; The compiled code needs a 386 or later, DS = ES = SS, the zeroed data
; cleared, the upper halves of ESP and EBP clear (it addresses with 32-bit
; registers) and the static constructors run before main.
;
; FORCE_OLD_PROCESSOR builds the refusal into a test program, since no
; emulator at hand offers a processor older than the 386.
        bits 16
        section .startup progbits alloc exec nowrite align=16

        global dos_start
        global dos_psp_segment
        extern _Z4mainv                 ; int main(): no C linkage in a freestanding build
        extern __bss_start, __bss_end
        extern __init_array_start, __init_array_end

; The processor test comes before anything else and uses 8086 instructions
; only: on an older processor the first 32-bit instruction would crash.
; FLAGS bits 12-15 always read as set on an 8086 or 8088 and always as
; clear on a 286 in real mode; a 386 keeps bits 12-14 as written.
        cpu 8086
dos_start:
        pushf
        pop bx                          ; the flags as found, put back after each try
        mov ax, bx
        and ax, 0FFFh
        push ax
        popf
        pushf
        pop ax
        push bx
        popf
        and ax, 0F000h
        cmp ax, 0F000h
        je .old_processor
        mov ax, bx
        or ax, 7000h
        push ax
        popf
        pushf
        pop ax
        push bx
        popf
        test ax, 7000h
        jz .old_processor
%ifdef FORCE_OLD_PROCESSOR
        jmp .old_processor
%endif
        jmp .processor_ok

; The report as the frame gives it for a DOS older than 2.10, and status 1;
; nothing else is done. DOS 1 knows no exit status: its way out, silently,
; as the frame leaves DOS 1.
.old_processor:
        mov ah, 30h
        int 21h                         ; DOS version: AL = 0 on DOS 1
        cmp al, 2
        jae .refuse
        push ds                         ; the program segment prefix: INT 20h at offset 0
        xor ax, ax
        push ax
        retf
.refuse:
        push cs
        pop ds
        mov dx, .requires_386
        mov ah, 09h
        int 21h
        mov ax, 4C01h
        int 21h
.requires_386:
        db 13, 10, "Requires a 386 or later", 13, 10, "$"

        cpu 386
.processor_ok:
        cli
        mov bx, es                      ; the program segment prefix
        mov ax, ss
        mov ds, ax
        mov es, ax
        movzx esp, sp
        sti
        cld
        mov di, __bss_start
        mov cx, __bss_end
        sub cx, di
        xor al, al
        rep stosb
        mov [dos_psp_segment], bx       ; zeroed data itself: kept only now
        xor ebp, ebp
        mov si, __init_array_start
.constructors:
        cmp si, __init_array_end
        jae .run
        push si
        mov eax, [si]
        call eax                        ; near call with a 32-bit return address
        pop si
        add si, 4
        jmp .constructors
.run:
        call dword _Z4mainv
        mov ah, 4Ch                     ; main's int in AL
        int 21h

        section .bss nobits alloc noexec write align=2
dos_psp_segment:
        resw 1

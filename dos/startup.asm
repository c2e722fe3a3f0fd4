; Program entry: DOS jumps here with DS = ES = the program segment prefix and
; SS:SP as the executable's header sets them (the data segment, stack top).
; The compiled code needs DS = ES = SS, the zeroed data cleared, the upper
; halves of ESP and EBP clear (it addresses with 32-bit registers) and the
; static constructors run before main.
        bits 16
        section .startup progbits alloc exec nowrite align=16

        global dos_start
        global dos_psp_segment
        extern _Z4mainv                 ; int main(): no C linkage in a freestanding build
        extern __bss_start, __bss_end
        extern __init_array_start, __init_array_end

dos_start:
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

; The DOS side's interrupt entries and the calls that need the segment
; registers: INT 21h and INT 10h with a register block, the interrupt
; vectors, and the entries of the critical-error handler (INT 24h) and of
; the divide-error (INT 0) and overflow (INT 4) traps.
;
; Functions follow the compiled code's convention: 32-bit near calls,
; arguments on the stack, EBX, ESI, EDI, EBP and the segment registers kept.
        bits 16
        section .text.dos_interrupts progbits alloc exec nowrite align=16

        global dos_call, video_call
        global dos_set_vector, dos_get_vector, dos_restore_vector
        global dos_critical_error_entry, dos_divide_error_entry, dos_overflow_entry
        global dos_leave_to_psp
        extern dos_on_critical_error, dos_on_processor_fault
        extern __code_paragraphs

; The program's data segment, from wherever an interrupt finds us.
%macro load_data_segment 1
        mov %1, cs
        add %1, __code_paragraphs
%endmacro

; Registers block: eax ebx ecx edx esi edi at 0..20, flags at 24, es at 28
; (0: the data segment).
%macro register_call 1
        push ebp
        push ebx
        push esi
        push edi
        push ds
        push es
        mov ebp, [esp + 24]
        push ebp                        ; the block, for after the call
        mov ax, [ebp + 28]
        test ax, ax
        jz %%own_es
        mov es, ax
%%own_es:
%ifidn %1, 21h
        mov [dos_call_stack], esp       ; where a critical error leaves DOS to
%endif
        mov eax, [ebp + 0]
        mov ebx, [ebp + 4]
        mov ecx, [ebp + 8]
        mov edx, [ebp + 12]
        mov esi, [ebp + 16]
        mov edi, [ebp + 20]
        int %1
        xchg ebp, [esp]                 ; EBP-based: addressed through SS, which DOS keeps
        mov [ebp + 0], eax
        mov [ebp + 4], ebx
        mov [ebp + 8], ecx
        mov [ebp + 12], edx
        mov [ebp + 16], esi
        mov [ebp + 20], edi
        pushfd
        pop dword [ebp + 24]
        add esp, 4
        pop es
        pop ds
        pop edi
        pop esi
        pop ebx
        pop ebp
        o32 ret
%endmacro

; void dos_call(DosRegisters*), void video_call(DosRegisters*)
dos_call:
        register_call 21h
video_call:
        register_call 10h

; void dos_set_vector(uint32_t number, uint32_t offset): a handler of this code segment
dos_set_vector:
        push ds
        mov al, [esp + 6]
        mov dx, [esp + 10]
        push cs
        pop ds
        mov ah, 25h
        int 21h
        pop ds
        o32 ret

; uint32_t dos_get_vector(uint32_t number): segment in the high word, offset in the low
dos_get_vector:
        push es
        push ebx
        mov al, [esp + 10]
        mov ah, 35h
        int 21h
        mov ax, es
        shl eax, 16
        mov ax, bx
        pop ebx
        pop es
        o32 ret

; void dos_restore_vector(uint32_t number, uint32_t vector): as dos_get_vector gave it
dos_restore_vector:
        push ds
        mov al, [esp + 6]
        mov dx, [esp + 10]
        mov ds, [esp + 12]
        mov ah, 25h
        int 21h
        pop ds
        o32 ret

; void dos_leave_to_psp(uint32_t psp): the DOS 1 way out, INT 20h at PSP:0
dos_leave_to_psp:
        mov ax, [esp + 4]
        push ax
        push word 0
        retf

; INT 24h. DOS passes AH (bit 7 clear: a disk error), DI (the error code in
; its low byte) and BP:SI (the failing device's header). The handler runs
; on the program's own stack, below the frame of the DOS call that failed:
; an abandoned call is not resumed, and a call whose error is ignored
; finds its own frames untouched. dos_on_critical_error returns only to
; have the error ignored (AL = 0).
dos_critical_error_entry:
        pushad
        push ds
        push es
        load_data_segment bx
        mov ds, bx
        mov es, bp
        mov cx, [es:si + 4]             ; device attribute, bit 15 set: a character device
        mov [critical_stack_ss], ss
        mov [critical_stack_esp], esp
        mov es, bx
        mov ss, bx
        mov esp, [dos_call_stack]
        sub esp, 128                    ; below what DOS keeps on the caller's stack
        movzx ecx, cx
        push ecx
        movzx edx, ah
        push edx
        and edi, 0FFh
        push edi
        call dword dos_on_critical_error
        mov ss, [critical_stack_ss]
        mov esp, [critical_stack_esp]
        pop es
        pop ds
        popad
        mov al, 0
        iret

; INT 0 and INT 4 come from the program's own code, on its own stack. The
; divide fault's return address is the dividing instruction, the overflow
; trap's the one after INTO. dos_on_processor_fault does not return.
dos_divide_error_entry:
        push word 0
        jmp processor_fault
dos_overflow_entry:
        push word 1
processor_fault:
        sti                             ; the handler does not come back to IRET
        load_data_segment ax
        mov ds, ax
        mov es, ax
        mov bp, sp
        movzx eax, word [bp + 2]        ; the interrupted IP
        movzx edx, word [bp]            ; which fault
        movzx esp, sp
        push eax
        push edx
        call dword dos_on_processor_fault
.stop:  hlt
        jmp .stop

        section .bss nobits alloc noexec write align=4
        global dos_call_stack
dos_call_stack:     resd 1
critical_stack_esp: resd 1
critical_stack_ss:  resw 1

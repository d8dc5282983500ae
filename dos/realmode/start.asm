; Entry of every real-mode program. DOS has set CS to the code and SS:SP to
; the top of the data segment (from the header); DS and ES hold the PSP.

bits 16

section .note.GNU-stack noalloc noexec nowrite progbits

extern pktbx_start
extern __bss_start
extern __bss_end

section .startup progbits alloc exec

global _start
_start:
        mov     dx, es                  ; the PSP, for the C++ side
        mov     ax, ss
        mov     ds, ax
        mov     es, ax
        cld
        mov     di, __bss_start
        mov     cx, __bss_end
        sub     cx, di
        xor     al, al
        rep stosb
        ; Give DOS back everything above the data segment, so that the
        ; programs this one starts have room.
        mov     es, dx
        mov     bx, ss
        add     bx, 0x1000
        sub     bx, dx
        mov     ah, 0x4A
        int     0x21
        mov     ax, ss
        mov     es, ax
        movzx   esp, sp
        xor     ebp, ebp
        movzx   eax, dx                 ; the PSP, in EAX as -mregparm passes it
        call    dword pktbx_start       ; returns the exit status in AL
        mov     ah, 0x4C
        int     0x21

; int realmode_exec(const char* path, void* block), its arguments on the
; stack: DOS function 4B00h. Some DOS versions come back from it with every
; register but CS:IP lost, so the stack is kept where the code segment can
; reach it. Returns 0 or the DOS error code.
global realmode_exec
realmode_exec:
        push    ebp
        mov     ebp, esp
        push    ebx
        push    esi
        push    edi
        mov     dx, [ebp + 8]
        mov     bx, [ebp + 12]
        mov     [cs:saved_ss], ss
        mov     [cs:saved_esp], esp
        mov     ax, 0x4B00
        int     0x21
        cli
        mov     ss, [cs:saved_ss]
        mov     esp, [cs:saved_esp]
        sti
        mov     ds, [cs:saved_ss]
        mov     es, [cs:saved_ss]
        jc      .failed
        xor     eax, eax
        jmp     .done
.failed:
        movzx   eax, ax
.done:
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        o32 ret

saved_ss:       dw 0
saved_esp:      dd 0

; STANDIN.EXE: a small .EXE that does one of each thing the DOSBox runner
; must see, so that the runner can be checked on its own: it writes
; "stand-in:" and its command tail to standard output, writes "Hi" in
; bright white on blue at row 3, column 5 and leaves the cursor at column 7,
; makes the root the current directory and creates STANDIN.TXT there.
;
; The header's CS and SS point two paragraphs before the load segment, so
; that the offsets of this file, header included, are the offsets of the
; code and the data: no relocations, one section.

        cpu     8086
        org     0

image_size      equ     image_end - $$

header:
        db      'MZ'
        dw      image_size % 512        ; bytes in the last page
        dw      (image_size + 511) / 512
        dw      0                       ; relocations
        dw      2                       ; header paragraphs
        dw      64                      ; at least 1 KiB more, for the stack
        dw      0FFFFh
        dw      0FFFEh                  ; SS, relative to the load segment
        dw      (image_size + 1024) & 0FFFEh
        dw      0                       ; checksum
        dw      start                   ; IP
        dw      0FFFEh                  ; CS, relative to the load segment
        dw      1Ch                     ; relocation table
        dw      0                       ; overlay
        times   32 - ($ - $$) db 0

start:
        mov     [cs:psp], ds            ; DS = ES = the PSP at the start
        push    cs
        pop     ds

        mov     ah, 40h                 ; "stand-in:"
        mov     bx, 1
        mov     cx, label_end - label
        mov     dx, label
        int     21h
        push    ds                      ; the tail, as DOS gave it
        mov     ds, [psp]
        mov     cl, [80h]
        xor     ch, ch
        mov     dx, 81h
        mov     ah, 40h
        int     21h
        pop     ds
        mov     ah, 40h
        mov     cx, 2
        mov     dx, crlf
        int     21h

        mov     ah, 02h                 ; row 3, column 5 (from 0: 2, 4)
        xor     bh, bh
        mov     dx, 0204h
        int     10h
        mov     ax, 0948h               ; 'H', once
        mov     bl, 1Fh
        mov     cx, 1
        int     10h
        mov     dx, 0205h
        mov     ah, 02h
        int     10h
        mov     ax, 0969h               ; 'i'
        int     10h
        mov     dx, 0206h
        mov     ah, 02h
        int     10h

        mov     ah, 3Bh
        mov     dx, root
        int     21h

        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, made_name
        int     21h
        jc      .done
        mov     bx, ax
        mov     ah, 40h
        mov     cx, made_end - made
        mov     dx, made
        int     21h
        mov     ah, 3Eh
        int     21h
.done:
        mov     ax, 4C00h
        int     21h

psp             dw      0
label           db      'stand-in:'
label_end:
crlf            db      13, 10
root            db      '\', 0
made_name       db      'STANDIN.TXT', 0
made            db      'made', 13, 10
made_end:
image_end:

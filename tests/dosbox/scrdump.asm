; SCRDUMP.COM: writes the text screen to a file, so that a run in an emulator,
; which reports nothing itself, leaves what it showed.
;
;   SCRDUMP [FILE]      (SCREEN.DMP when no name is given)
;
; The file holds the 80x25 cells of the active page as the video memory has
; them (character, attribute), 4,000 bytes, and then 8 bytes: the video mode,
; the columns, the rows, the active page, the cursor's row and column
; (from 0) and its start and end scan lines.

        cpu     8086
        org     100h

start:
        mov     si, 81h                 ; the command tail
.blank: lodsb
        cmp     al, ' '
        je      .blank
        cmp     al, 9
        je      .blank
        dec     si
        mov     di, si                  ; the name starts here
.name:  lodsb
        cmp     al, ' '
        ja      .name                   ; CR, a blank or a tab ends it
        mov     byte [si-1], 0
        cmp     byte [di], 0
        jne     .named
        mov     di, default_name
.named:
        mov     ah, 0Fh                 ; mode, columns, active page
        int     10h
        mov     [info], al
        mov     [info+1], ah
        mov     [info+3], bh
        push    es
        mov     ax, 40h
        mov     es, ax
        mov     al, [es:84h]            ; rows less one (EGA and later)
        inc     al
        mov     [info+2], al
        mov     ax, [es:4Eh]            ; where the active page starts
        mov     [page_start], ax
        pop     es
        mov     ah, 03h                 ; cursor of the active page (BH)
        int     10h
        mov     [info+4], dh
        mov     [info+5], dl
        mov     [info+6], ch
        mov     [info+7], cl

        mov     ah, 3Ch                 ; create or truncate
        xor     cx, cx
        mov     dx, di
        int     21h
        jc      failed
        mov     bx, ax

        mov     ax, 0B800h
        cmp     byte [info], 7          ; monochrome text
        jne     .colour
        mov     ax, 0B000h
.colour:
        mov     dx, [page_start]
        push    ds
        mov     ds, ax
        mov     cx, 4000
        mov     ah, 40h
        int     21h
        pop     ds
        jc      failed
        cmp     ax, cx
        jne     failed

        mov     dx, info
        mov     cx, 8
        mov     ah, 40h
        int     21h
        jc      failed
        cmp     ax, cx
        jne     failed

        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h

failed:
        mov     ax, 4C01h
        int     21h

default_name    db      'SCREEN.DMP', 0
page_start      dw      0
info            times 8 db 0

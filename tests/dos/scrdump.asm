; SCRDUMP.COM FILE: writes the 80x25 colour text screen into FILE, a line
; per row without trailing blanks, so that a test outside DOS can read what
; a program left on the screen.
bits 16
cpu 8086
org 0x100

    cld
    mov si, 0x81
.skip:
    lodsb
    cmp al, ' '
    je .skip
    cmp al, 9
    je .skip
    mov di, name
.copy:
    cmp al, 13
    je .named
    cmp al, ' '
    je .named
    cmp al, 9
    je .named
    cmp di, name + 79               ; a longer name would run past its buffer
    je .fail
    stosb
    lodsb
    jmp .copy
.named:
    mov byte [di], 0
    cmp di, name
    je .fail

    mov ah, 0x3C
    xor cx, cx
    mov dx, name
    int 0x21
    jc .fail
    mov bx, ax

    xor bp, bp                      ; offset of the row in screen memory
.row:
    push ds
    mov ax, 0xB800
    mov ds, ax
    mov si, bp
    mov di, line
    mov cx, 80
.cell:
    lodsw
    mov [es:di], al
    inc di
    loop .cell
    pop ds
.trim:
    cmp di, line
    je .ended
    cmp byte [di - 1], ' '
    je .back
    cmp byte [di - 1], 0
    jne .ended
.back:
    dec di
    jmp .trim
.ended:
    mov word [di], 0x0A0D
    add di, 2
    mov cx, di
    sub cx, line
    mov dx, line
    mov ah, 0x40
    int 0x21
    jc .fail
    add bp, 160
    cmp bp, 160 * 25
    jb .row

    mov ah, 0x3E
    int 0x21
    mov ax, 0x4C00
    int 0x21
.fail:
    mov ax, 0x4C01
    int 0x21

name: times 80 db 0
line: times 84 db 0

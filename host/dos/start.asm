; The DOS start-up of VELQUARD.EXE and VELQ62.EXE: a small extender of our own.
;
; It checks for a 386 and for real mode (a V86 monitor would give the program
; linear addresses that are not physical, and the firmware reads physical
; memory), enables A20, takes extended memory from the XMS driver (locked, so
; its physical address is known) or from INT 15h, copies the 32-bit image
; there and fixes its absolute words, and runs it in flat protected mode
; (4 GiB segments at base 0, paging off, interrupts off). The program reaches
; real-mode interrupts through one gateway; INT 21h AH=4Ch through it, a
; processor exception, and every refusal leave by the same exit, which
; restores real mode, frees the XMS block and puts A20 back as it was.
;
; Assembled with nasm -f bin, the image (PAYLOAD) included. The MZ header is
; the first 32 bytes and CS starts 2 paragraphs before the load module, so
; every label is its offset in the file.

bits 16
cpu 386

%define SEL_CODE32 0x08         ; flat code, the program's
%define SEL_DATA32 0x10         ; flat data
%define SEL_CODE16 0x18         ; this start-up, 16-bit, for the way back to real mode
%define SEL_DATA16 0x20         ; this start-up's data, real-mode limits
%define SEL_STUB32 0x28         ; this start-up's 32-bit code

TRANSFER_BYTES  equ 0x8000      ; the transfer buffer at the start of the segment after the image
RM_STACK_TOP    equ 0x9000      ; then 4 KiB of real-mode stack
BSS_PARAGRAPHS  equ RM_STACK_TOP / 16
; The heap the program needs besides its own image: the largest flash its
; boards have (32 MiB) held whole, plus a copy of the largest region the
; region-table update holds beside it (16 MiB).
MIN_HEAP_KB     equ 48 * 1024
EXIT_REFUSED    equ 2
EXIT_EXCEPTION  equ 3

; ---------------------------------------------------------------- MZ header
mz_header:
    db 'MZ'
    dw (file_end - mz_header) % 512
    dw (file_end - mz_header + 511) / 512
    dw 0                                    ; no relocations
    dw 2                                    ; header paragraphs
    dw BSS_PARAGRAPHS                       ; minimum extra paragraphs
    dw BSS_PARAGRAPHS                       ; maximum: leave DOS the rest
    dw load_paragraphs                      ; SS, relative to the load module
    dw RM_STACK_TOP                         ; SP
    dw 0                                    ; checksum
    dw start                                ; IP
    dw 0xFFFE                               ; CS: 2 paragraphs back, onto the header
    dw 0x1C                                 ; relocation table offset
    dw 0                                    ; overlay
    times 32 - ($ - mz_header) db 0

; ---------------------------------------------------------------- real mode
start:
    mov ax, cs
    mov ds, ax
    mov [psp_segment], es
    mov [bss_segment], ss
    cld

    ; 8086: FLAGS bits 12-15 always set; 286 in real mode: bits 12-14 always clear.
    pushf
    pop cx
    mov ax, cx
    and ax, 0x0FFF
    push ax
    popf
    pushf
    pop ax
    and ax, 0xF000
    cmp ax, 0xF000
    je .no386
    mov ax, cx
    or ax, 0x7000
    push ax
    popf
    pushf
    pop ax
    push cx
    popf
    test ax, 0x7000
    jnz .is386
.no386:
    mov dx, msg_no386
    jmp refuse
.is386:
    smsw ax
    test al, 1
    jz .real_mode
    mov dx, msg_v86
    jmp refuse
.real_mode:

    ; Ctrl-C and critical errors must not end the process behind our back
    ; (the XMS block would stay allocated): Ctrl-C is ignored, a critical
    ; error fails the DOS call. DOS restores both vectors when we exit.
    mov ax, 0x2523
    mov dx, ignore_break
    int 0x21
    mov ax, 0x2524
    mov dx, fail_critical
    int 0x21

    ; The linear address of this file's byte 0, of the image, and of the
    ; transfer buffer.
    xor eax, eax
    mov ax, cs
    shl eax, 4
    mov [stub_base], eax
    mov [gdt_code16 + 2], ax
    mov [gdt_data16 + 2], ax
    mov [gdt_stub32 + 2], ax
    shr eax, 16
    mov [gdt_code16 + 4], al
    mov [gdt_data16 + 4], al
    mov [gdt_stub32 + 4], al
    mov eax, [stub_base]
    add [gdtr + 2], eax
    add [idtr_pm + 2], eax
    mov ax, cs
    mov [rm_entry + 2], ax

    cmp dword [payload], 'VQ32'
    je .image_ok
    mov dx, msg_bad_image
    jmp refuse
.image_ok:

    ; --- A20 and extended memory
    mov ax, 0x4300
    int 0x2F
    cmp al, 0x80
    jne .no_xms
    push es
    mov ax, 0x4310
    int 0x2F
    mov [xms_entry], bx
    mov [xms_entry + 2], es
    pop es

    mov ah, 0x05                            ; local enable A20, undone by local disable
    call far [xms_entry]
    cmp ax, 1
    jne .a20_failed
    mov byte [a20_how], 1

    call required_kb                        ; -> eax
    mov [needed_kb], eax
    mov ah, 0x00
    call far [xms_entry]
    cmp ax, 0x0300
    jb .xms2
    mov ah, 0x88                            ; XMS 3: sizes in 32 bits
    call far [xms_entry]
    mov [free_kb], eax
    cmp eax, [needed_kb]
    jb .too_little
    mov edx, eax
    mov ah, 0x89
    call far [xms_entry]
    jmp .allocated
.xms2:
    mov ah, 0x08
    call far [xms_entry]
    movzx eax, ax
    mov [free_kb], eax
    cmp eax, [needed_kb]
    jb .too_little
    mov dx, ax
    mov ah, 0x09
    call far [xms_entry]
.allocated:
    cmp ax, 1
    jne .too_little
    mov [xms_handle], dx
    mov byte [xms_allocated], 1
    mov eax, [free_kb]
    mov [block_kb], eax
    mov dx, [xms_handle]
    mov ah, 0x0C                            ; lock: DX:BX is the physical address
    call far [xms_entry]
    cmp ax, 1
    jne .lock_failed
    mov byte [xms_locked], 1
    mov [block_base], bx
    mov [block_base + 2], dx
    jmp .memory_ready

.lock_failed:
    mov dx, msg_lock
    jmp refuse

.no_xms:
    call a20_enabled
    jnz .a20_on
    mov ax, 0x2401                          ; the BIOS's own way first
    int 0x15
    call a20_enabled
    jz .try_port92
    mov byte [a20_how], 2
    jmp .a20_on
.try_port92:
    in al, 0x92
    or al, 2
    and al, 0xFE                            ; bit 0 would reset the machine
    out 0x92, al
    call a20_enabled
    jz .a20_failed
    mov byte [a20_how], 3
.a20_on:
    ; Extended memory by INT 15h: E801h tells the memory above 16 MiB
    ; too, when the part below it is whole; 88h only up to 64 MiB.
    call required_kb
    mov [needed_kb], eax
    mov ax, 0xE801
    xor bx, bx
    xor cx, cx
    xor dx, dx
    int 0x15
    jc .int15_88
    test ax, ax
    jnz .e801_ax
    mov ax, cx
.e801_ax:
    movzx eax, ax
    test dx, dx
    jz .e801_bx
    mov bx, dx
.e801_bx:
    cmp eax, 15 * 1024
    jb .int15_sum
    movzx ebx, bx
    shl ebx, 6
    add eax, ebx
    jmp .int15_sum
.int15_88:
    mov ah, 0x88
    int 0x15
    movzx eax, ax
.int15_sum:
    sub eax, 64                             ; the first 64 KiB above 1 MiB is the HMA
    jnc .int15_have
    xor eax, eax
.int15_have:
    mov [free_kb], eax
    mov [block_kb], eax
    cmp eax, [needed_kb]
    jb .too_little
    mov dword [block_base], 0x110000
    jmp .memory_ready

.a20_failed:
    mov dx, msg_a20
    jmp refuse

.too_little:
    mov dx, msg_memory_1
    mov ah, 0x09
    int 0x21
    mov eax, [needed_kb]
    call print_decimal
    mov dx, msg_memory_2
    mov ah, 0x09
    int 0x21
    mov eax, [free_kb]
    call print_decimal
    mov dx, msg_memory_3
    jmp refuse

.memory_ready:
    ; The layout in the block: the image (4 KiB aligned), its stack, then
    ; the heap to the end of the block.
    mov eax, [block_base]
    add eax, 4095
    and eax, ~4095
    mov [load_base], eax
    mov ebx, eax
    add ebx, [payload + 12]                 ; memory bytes
    add ebx, [payload + 24]                 ; stack bytes
    mov [stack_top], ebx
    mov [boot_heap_base], ebx
    mov ecx, [block_kb]
    shl ecx, 10
    add ecx, [block_base]
    sub ecx, ebx
    mov [boot_heap_bytes], ecx
    add eax, [payload + 16]
    mov [entry_linear], eax

    mov eax, [stub_base]
    add eax, payload
    add eax, [payload + 4]
    mov [image_linear], eax
    mov eax, [payload + 12]
    sub eax, [payload + 8]
    mov [bss_bytes], eax

    mov eax, [stub_base]
    add eax, gateway_flat
    mov [boot_gateway], eax
    add eax, program_returned - gateway_flat
    mov [returned_linear], eax
    xor eax, eax
    mov ax, [bss_segment]
    mov [boot_transfer_segment], eax
    shl eax, 4
    mov [boot_transfer_buffer], eax
    xor eax, eax
    mov ax, [psp_segment]
    shl eax, 4
    mov [boot_psp], eax
    mov eax, [load_base]
    mov [boot_load_base], eax
    mov eax, [stub_base]
    add eax, boot_info
    mov [boot_info_linear], eax

    cli
    lgdt [gdtr]
    lidt [idtr_pm]
    mov eax, cr0
    or al, 1
    mov cr0, eax
    jmp dword SEL_STUB32:load_image

; Refuses to start: the '$' line at DS:DX, then the exit.
refuse:
    mov ah, 0x09
    int 0x21
    mov dx, crlf
    mov ah, 0x09
    int 0x21
    mov byte [exit_code], EXIT_REFUSED
    jmp leave_to_dos

; Every way out ends here, in real mode with DS = CS.
leave_to_dos:
    sti
    cmp byte [xms_locked], 0
    je .unlocked
    mov dx, [xms_handle]
    mov ah, 0x0D
    call far [xms_entry]
.unlocked:
    cmp byte [xms_allocated], 0
    je .freed
    mov dx, [xms_handle]
    mov ah, 0x0A
    call far [xms_entry]
.freed:
    mov al, [a20_how]
    cmp al, 1
    jne .not_xms_a20
    mov ah, 0x06
    call far [xms_entry]
    jmp .a20_done
.not_xms_a20:
    cmp al, 2
    jne .not_bios_a20
    mov ax, 0x2400
    int 0x15
    jmp .a20_done
.not_bios_a20:
    cmp al, 3
    jne .a20_done
    in al, 0x92
    and al, 0xFC
    out 0x92, al
.a20_done:
    mov ah, 0x4C
    mov al, [exit_code]
    int 0x21

; KB of extended memory needed: image, stack, the heap, and the alignment.
required_kb:
    mov eax, [payload + 12]
    add eax, [payload + 24]
    add eax, 4095 + 1023
    shr eax, 10
    add eax, MIN_HEAP_KB
    ret

; ZF clear when A20 is on: a byte at 0000:0500 and its alias at FFFF:0510
; are told apart.
a20_enabled:
    push ds
    push es
    push ax
    xor ax, ax
    mov ds, ax
    not ax
    mov es, ax
    mov ah, [ds:0x0500]
    mov al, [es:0x0510]
    push ax
    mov byte [ds:0x0500], 0x00
    mov byte [es:0x0510], 0xFF
    cmp byte [ds:0x0500], 0xFF              ; ZF set: the write went round to 0500h
    pop ax
    mov [es:0x0510], al
    mov [ds:0x0500], ah
    pop ax
    pop es
    pop ds
    ret

ignore_break:
    iret

fail_critical:
    mov al, 3
    iret

; EAX in decimal on standard output.
print_decimal:
    push ebx
    push ecx
    push edx
    mov ebx, 10
    xor cx, cx
.divide:
    xor edx, edx
    div ebx
    push dx
    inc cx
    test eax, eax
    jnz .divide
.print:
    pop dx
    add dl, '0'
    mov ah, 0x02
    int 0x21
    loop .print
    pop edx
    pop ecx
    pop ebx
    ret

; The low CL hex digits of EAX (1 to 8) on standard output, the top one first.
print_hex:
    push ebx
    push cx
    mov ebx, eax
    mov ch, cl
    shl cl, 2
    ror ebx, cl                             ; each rol 4 below then brings the next digit into the low nibble
    mov cl, ch
.digit:
    rol ebx, 4
    mov dl, bl
    and dl, 0x0F
    add dl, '0'
    cmp dl, '9'
    jbe .out
    add dl, 'A' - '9' - 1
.out:
    mov ah, 0x02
    int 0x21
    dec cl
    jnz .digit
    pop cx
    pop ebx
    ret

; --------------------------------------------------- the gateway, real-mode side
; Reached through to_real_mode with the call copied into rm_call.
rm_gateway:
    cmp byte [rm_call + 34], 0x21
    jne .call
    cmp byte [rm_call + 1], 0x4C
    jne .call
    mov al, [rm_call]
    mov [exit_code], al
    jmp leave_to_dos
.call:
    movzx bx, byte [rm_call + 34]
    shl bx, 2
    xor ax, ax
    mov es, ax
    mov eax, [es:bx]
    mov [rm_vector], eax
    mov eax, [rm_call + 0]
    mov ebx, [rm_call + 4]
    mov ecx, [rm_call + 8]
    mov edx, [rm_call + 12]
    mov esi, [rm_call + 16]
    mov edi, [rm_call + 20]
    mov ebp, [rm_call + 24]
    mov es, [rm_call + 30]
    mov ds, [cs:rm_call + 28]
    sti
    pushf                                   ; as INT would, for the handler's IRET
    call far [cs:rm_vector]
    cli
    mov [cs:rm_call + 0], eax
    mov [cs:rm_call + 4], ebx
    mov [cs:rm_call + 8], ecx
    mov [cs:rm_call + 12], edx
    mov [cs:rm_call + 16], esi
    mov [cs:rm_call + 20], edi
    mov [cs:rm_call + 24], ebp
    mov [cs:rm_call + 28], ds
    mov [cs:rm_call + 30], es
    pushf
    pop word [cs:rm_call + 32]
    mov ax, cs
    mov ds, ax
    lidt [idtr_pm]
    mov eax, cr0
    or al, 1
    mov cr0, eax
    jmp dword SEL_STUB32:gateway_back

; A processor exception, now back in real mode: say which and where.
rm_exception:
    sti
    mov dx, msg_exception_1
    mov ah, 0x09
    int 0x21
    mov eax, [exception_vector]
    mov cl, 2
    call print_hex
    mov dx, msg_exception_2
    mov ah, 0x09
    int 0x21
    mov bx, [exception_vector]
    cmp bx, 32
    jne .exception
    mov bx, 22                              ; no exception: the program came back
    jmp .named
.exception:
    cmp bx, 21
    jb .named
    mov bx, 21
.named:
    shl bx, 1
    mov dx, [exception_names + bx]
    mov ah, 0x09
    int 0x21
    mov dx, msg_exception_3
    mov ah, 0x09
    int 0x21
    mov eax, [exception_eip]
    mov cl, 8
    call print_hex
    mov dx, msg_exception_4
    mov ah, 0x09
    int 0x21
    mov eax, [exception_eip]
    sub eax, [load_base]
    mov cl, 8
    call print_hex
    mov dx, msg_exception_5
    mov ah, 0x09
    int 0x21
    mov byte [exit_code], EXIT_EXCEPTION
    jmp leave_to_dos

; --------------------------------------------------- back to real mode
; The one way back from the program, for the gateway and for an exception:
; entered in 16-bit protected mode with BX the real-mode code to go on to.
; Every segment register gets real-mode limits before PE goes off; then the
; far jump reloads CS, and the segments, the stack and the interrupt table
; are real mode's again.
to_real_mode:
    mov ax, SEL_DATA16
    mov ds, ax
    mov es, ax
    mov fs, ax
    mov gs, ax
    mov ss, ax
    mov eax, cr0
    and al, 0xFE
    mov cr0, eax
    jmp far [rm_entry]
.real:
    mov ax, cs
    mov ds, ax
    mov es, ax
    mov fs, ax
    mov gs, ax
    mov ss, [bss_segment]
    mov sp, RM_STACK_TOP
    lidt [idtr_rm]
    jmp bx

; --------------------------------------------------- 32-bit protected mode
bits 32

; CS = SEL_STUB32 (based at this file's byte 0). Copies the image, clears
; its uninitialised data, adds the load address to every listed word, and
; calls its entry with the boot information on the program's stack.
load_image:
    mov ax, SEL_DATA16
    mov ds, ax
    mov ax, SEL_DATA32
    mov es, ax
    mov fs, ax
    mov gs, ax
    mov ss, ax
    mov esp, [stack_top]
    mov esi, [image_linear]
    mov edi, [load_base]
    mov ecx, [payload + 8]
    mov edx, [bss_bytes]
    mov ebx, [payload + 20]
    mov ebp, [load_base]
    push ds
    mov ax, SEL_DATA32
    mov ds, ax
    rep movsb
    mov ecx, edx
    xor eax, eax
    rep stosb
.fix:
    test ebx, ebx
    jz .fixed
    lodsd
    add [ebp + eax], ebp
    dec ebx
    jmp .fix
.fixed:
    pop ds
    push dword [boot_info_linear]           ; the entry's argument
    push dword [returned_linear]            ; where a return would come back
    push dword SEL_CODE32
    push dword [entry_linear]
    mov ax, SEL_DATA32
    mov ds, ax
    mov es, ax
    retf

; Reached with the flat code selector (at this file's linear address):
; the first far jump moves to SEL_STUB32, where the labels hold.
gateway_flat:
    jmp dword SEL_STUB32:gateway32
program_returned:
    jmp dword SEL_STUB32:returned32
gateway_return_flat:
    pop gs
    pop fs
    pop es
    pop ds
    popad
    ret

gateway32:
    pushad
    push ds
    push es
    push fs
    push gs
    mov ax, SEL_DATA16
    mov ds, ax
    mov ax, SEL_DATA32
    mov fs, ax
    mov [pm_esp], esp
    mov esi, [esp + 16 + 32 + 4]            ; the RealModeCall, past the saved registers and the return
    mov [call_linear], esi
    xor ecx, ecx
.in:
    mov al, [fs:esi + ecx]
    mov [rm_call + ecx], al
    inc ecx
    cmp ecx, 36
    jb .in
    mov bx, rm_gateway
    jmp SEL_CODE16:to_real_mode

gateway_back:
    mov ax, SEL_DATA16
    mov ds, ax
    mov ax, SEL_DATA32
    mov ss, ax
    mov fs, ax
    mov esp, [pm_esp]
    mov edi, [call_linear]
    xor ecx, ecx
.out:
    mov al, [rm_call + ecx]
    mov [fs:edi + ecx], al
    inc ecx
    cmp ecx, 36
    jb .out
    mov eax, [stub_base]
    add eax, gateway_return_flat
    push dword SEL_CODE32
    push eax
    retf

returned32:
    mov ax, SEL_DATA16
    mov ds, ax
    mov dword [exception_vector], 32        ; not an exception: the program came back
    mov eax, [stub_base]
    add eax, program_returned
    mov [exception_eip], eax
    mov bx, rm_exception
    jmp SEL_CODE16:to_real_mode

; One entry per processor exception; those that push no error code push a
; zero, so that the frame is the same for all.
%assign vector 0
%rep 32
exception_%[vector]:
  %if vector != 8 && vector != 10 && vector != 11 && vector != 12 && vector != 13 && vector != 14 && vector != 17 && vector != 21 && vector != 29 && vector != 30
    push dword 0
  %endif
    push dword vector
    jmp exception_common
%assign vector vector + 1
%endrep

exception_common:
    mov ax, SEL_DATA16
    mov ds, ax
    pop eax
    mov [exception_vector], eax
    pop eax                                 ; the error code
    pop eax
    mov [exception_eip], eax
    mov bx, rm_exception
    jmp SEL_CODE16:to_real_mode

bits 16

; ---------------------------------------------------------------- data
align 8
gdt:
    dq 0
    dw 0xFFFF, 0x0000
    db 0x00, 0x9A, 0xCF, 0x00               ; SEL_CODE32: base 0, 4 GiB, 32-bit
    dw 0xFFFF, 0x0000
    db 0x00, 0x92, 0xCF, 0x00               ; SEL_DATA32
gdt_code16:
    dw 0xFFFF, 0x0000
    db 0x00, 0x9A, 0x00, 0x00               ; SEL_CODE16: 64 KiB, 16-bit
gdt_data16:
    dw 0xFFFF, 0x0000
    db 0x00, 0x92, 0x00, 0x00               ; SEL_DATA16
gdt_stub32:
    dw 0xFFFF, 0x0000
    db 0x00, 0x9A, 0x40, 0x00               ; SEL_STUB32: 64 KiB, 32-bit
gdt_end:

gdtr:
    dw gdt_end - gdt - 1
    dd gdt                                  ; + the linear base, at start

idt:
%assign vector 0
%rep 32
    dw exception_%[vector]
    dw SEL_STUB32
    db 0, 0x8E
    dw 0
%assign vector vector + 1
%endrep
idt_end:

idtr_pm:
    dw idt_end - idt - 1
    dd idt
idtr_rm:
    dw 0x3FF
    dd 0

align 4
rm_entry:           dw to_real_mode.real, 0
rm_vector:          dd 0
xms_entry:          dd 0
stub_base:          dd 0
needed_kb:          dd 0
free_kb:            dd 0
block_kb:           dd 0
block_base:         dd 0
load_base:          dd 0
stack_top:          dd 0
entry_linear:       dd 0
image_linear:       dd 0
bss_bytes:          dd 0
returned_linear:    dd 0
boot_info_linear:   dd 0
pm_esp:             dd 0
call_linear:        dd 0
exception_vector:   dd 0
exception_eip:      dd 0
psp_segment:        dw 0
bss_segment:        dw 0
xms_handle:         dw 0
xms_allocated:      db 0
xms_locked:         db 0
a20_how:            db 0                    ; 0 as found, 1 XMS, 2 INT 15h, 3 port 92h
exit_code:          db 0

align 4
rm_call:            times 36 db 0

; What the program gets: the layout is BootInfo's (gateway.hpp).
align 4
boot_info:
                        dd 0x49425156
boot_gateway:           dd 0
boot_transfer_buffer:   dd 0
boot_transfer_segment:  dd 0
                        dd TRANSFER_BYTES
boot_psp:               dd 0
boot_load_base:         dd 0
boot_heap_base:         dd 0
boot_heap_bytes:        dd 0

crlf:            db 13, 10, '$'
msg_no386:       db 'Velquard needs a 386 or later processor.$'
msg_v86:         db 'Velquard cannot run in V86 mode (EMM386, Windows): boot DOS with only HIMEM.$'
msg_a20:         db 'Velquard cannot enable the A20 line: load HIMEM.SYS and run it again.$'
msg_lock:        db 'Velquard cannot lock its extended memory: boot clean DOS with HIMEM only.$'
msg_bad_image:   db 'Velquard is damaged: its 32-bit part is missing.$'
msg_memory_1:    db 'Velquard needs $'
msg_memory_2:    db ' KB of extended memory; $'
msg_memory_3:    db ' KB are free.$'
msg_exception_1: db 13, 10, 'Velquard stopped: processor exception $'
msg_exception_2: db 'h ($'
msg_exception_3: db ') at $'
msg_exception_4: db 13, 10, '(offset $'
msg_exception_5: db ' in the program image)', 13, 10, '$'

exception_names:
    dw name_0, name_1, name_2, name_3, name_4, name_5, name_6, name_7, name_8, name_9, name_10
    dw name_11, name_12, name_13, name_14, name_15, name_16, name_17, name_18, name_19, name_20, name_15, name_returned
name_0:  db 'divide error$'
name_1:  db 'debug$'
name_2:  db 'NMI$'
name_3:  db 'breakpoint$'
name_4:  db 'overflow$'
name_5:  db 'bound range$'
name_6:  db 'invalid opcode$'
name_7:  db 'no coprocessor$'
name_8:  db 'double fault$'
name_9:  db 'FPU segment overrun$'
name_10: db 'invalid TSS$'
name_11: db 'segment not present$'
name_12: db 'stack fault$'
name_13: db 'general protection$'
name_14: db 'page fault$'
name_15: db 'reserved$'
name_16: db 'floating point error$'
name_17: db 'alignment check$'
name_18: db 'machine check$'
name_19: db 'SIMD floating point$'
name_20: db 'virtualization$'
name_returned: db 'program returned$'

; ---------------------------------------------------------------- the image
align 16
payload:
    incbin PAYLOAD
file_end:

load_paragraphs equ (file_end - mz_header - 32 + 15) / 16

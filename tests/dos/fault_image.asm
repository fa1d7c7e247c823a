; A 32-bit image whose entry is an invalid instruction: behind the real
; start-up it shows how a processor exception in the program comes back to DOS.
bits 32
org 0
    db 'VQ32'
    dd 32                       ; header bytes
    dd image_end - image        ; image bytes
    dd 4096                     ; memory bytes
    dd entry - image            ; entry, from the image's start
    dd 0                        ; relocations
    dd 4096                     ; stack bytes
    dd 0
image:
entry:
    ud2
image_end:

/* The 32-bit part: one flat image linked at 0 and moved by the start-up to
   wherever extended memory was found. The relocations stay in the ELF file
   (ld -q) so that the packer lists every absolute word the move must fix. */
ENTRY(velquardDosStart)
SECTIONS
{
    . = 0;
    .text : { *(.text.velquard_start) *(.text .text.*) }
    .rodata : ALIGN(16) { *(.rodata .rodata.*) }
    .init_array : ALIGN(4) {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    }
    .data : ALIGN(16) { *(.data .data.*) }
    .bss : ALIGN(16) { *(.bss .bss.* COMMON) }
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.interp) *(.dynamic) }
}

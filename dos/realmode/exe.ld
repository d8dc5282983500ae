/* A small-model MZ executable: the header, the code (CS), then the data
   segment (DS = ES = SS) with the heap and the stack above it. Nothing in it
   needs relocating: DOS sets SS from the header, and the start-up code
   makes DS and ES the same. Linked as ELF; objcopy -O binary writes the
   file from the load addresses. */
ENTRY(_start)

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)
    SHORT(__file_size % 512)
    SHORT((__file_size + 511) / 512)
    SHORT(0)                      /* relocations */
    SHORT(2)                      /* header paragraphs */
    SHORT(__extra_paras)          /* least memory beyond the file */
    SHORT(__extra_paras)          /* most: no more than the 64 KiB segment */
    SHORT(__text_paras)           /* SS, from the load segment */
    SHORT(0xFFFC)                 /* SP */
    SHORT(0)                      /* checksum */
    SHORT(_start)                 /* IP */
    SHORT(0)                      /* CS */
    SHORT(0x1C)                   /* relocation table */
    SHORT(0)                      /* overlay */
    . = 32;
  }

  .text 0 : AT(32)
  {
    *(.startup)
    *(.text .text.*)
    . = ALIGN(16);
  }
  __text_paras = SIZEOF(.text) / 16;

  .data 0 : AT(32 + SIZEOF(.text))
  {
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array .ctors .ctors.*))
    __init_array_end = .;
    *(.data .data.*)
    . = ALIGN(16);
  }
  __data_size = SIZEOF(.data);

  .bss (NOLOAD) : ALIGN(4)
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }

  __file_size = 32 + SIZEOF(.text) + __data_size;
  __extra_paras = (0x10000 - __data_size) / 16;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gcc_except_table*) *(.fini_array*) *(.dtors*) }
}

ASSERT(SIZEOF(.text) <= 0x10000, "the code does not fit its segment")
ASSERT(__bss_end <= 0xC000, "the data leave too little room for the heap and the stack")

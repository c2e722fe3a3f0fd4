/* A small-model MZ executable, without relocations.
 *
 *   file:    [32-byte header][code, padded to a paragraph][initialised data]
 *   memory:  CS = load segment: code, offsets 0 .. 64 KB
 *            DS = SS = ES = load segment + code paragraphs: read-only data,
 *            data, zeroed data, then the stack up to the top of the data area.
 *
 * Code and data both start at offset 0 of their own segment, so code
 * addresses (calls, function pointers, jump tables) are offsets in CS and
 * data addresses offsets in DS. The compiler's 32-bit addresses are only
 * valid below 64 KB, so the data area stops short of it. The start-up code
 * derives DS from SS, which the header sets, so no segment fix-ups are needed.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(dos_start)

STACK_SIZE = DEFINED(STACK_SIZE) ? STACK_SIZE : 0x2000;
DATA_AREA_LIMIT = 0xFFF0;

SECTIONS
{
  .mz_header 0 : AT(0)
  {
    SHORT(0x5A4D)                         /* "MZ" */
    SHORT(__file_size % 512)              /* bytes in the last page */
    SHORT((__file_size + 511) / 512)      /* pages */
    SHORT(0)                              /* relocations */
    SHORT(2)                              /* header paragraphs */
    SHORT(__extra_paragraphs)             /* minimum memory beyond the image */
    SHORT(0xFFFF)                         /* maximum: start-up gives the rest back */
    SHORT(__code_paragraphs)              /* SS, relative to the load segment */
    SHORT(__stack_top)                    /* SP */
    SHORT(0)                              /* checksum */
    SHORT(dos_start)                      /* IP */
    SHORT(0)                              /* CS */
    SHORT(0x1C)                           /* relocation table */
    SHORT(0)                              /* overlay */
    . = 32;
  }

  .text 0 : AT(32)
  {
    *(.startup)
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_size = SIZEOF(.text);
  __code_paragraphs = __code_size / 16;

  .data 0 : AT(32 + __code_size)
  {
    __data_start = .;
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
    . = ALIGN(16);
  }
  __data_file_size = SIZEOF(.data);

  .bss (NOLOAD) : AT(32 + __code_size + __data_file_size)
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
    . += STACK_SIZE;
    __stack_top = .;
  }
  __data_area_size = __stack_top;
  __data_area_paragraphs = (__data_area_size + 15) / 16;
  __file_size = 32 + __code_size + __data_file_size;
  __extra_paragraphs = (__data_area_size - __data_file_size + 15) / 16;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors) }

  ASSERT(__code_size <= 0x10000, "code is larger than 64 KB")
  ASSERT(__stack_top <= DATA_AREA_LIMIT, "data, zeroed data and stack exceed the 64 KB data area")
}

/* Added to lld's own layout of the static program. The code that a run executes starts at a
   64 KiB boundary, where the ordering file puts it first; one page fault maps 64 KiB of it at
   a time, so the start-up code fits in three such blocks instead of four. The start-up stubs
   (.init, .fini, and .iplt, through which calls to the C library's processor-specific string
   functions go) come right before it instead of after the whole of the code. */
SECTIONS {
  .init ALIGN(0x10000) : { KEEP(*(SORT_NONE(.init))) }
  .fini : { KEEP(*(SORT_NONE(.fini))) }
  .iplt : { *(.iplt) }
} INSERT BEFORE .text;

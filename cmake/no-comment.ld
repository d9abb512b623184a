/* Added to the linker's own script: the .comment sections of the objects linked, which name
   the compiler of each, are dropped, not gathered into the program. */
SECTIONS
{
  /DISCARD/ : { *(.comment) }
}
INSERT BEFORE .comment;

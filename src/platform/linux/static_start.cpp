// Linked into the static program only. At start-up the C library's static start code asks
// the kernel for the program's own path (readlink of /proc/self/exe), for expanding $ORIGIN
// when a shared object is loaded later. This program never loads one, and in a fresh process
// that look-up through /proc is one of the dearest steps of the whole run: some 30 us, about
// 4% of a delivery from a 5-line file. The C library takes this answer as "origin unknown",
// its own answer when the link cannot be read.
extern "C" const char* _dl_get_origin() {
  return reinterpret_cast<const char*>(-1);
}

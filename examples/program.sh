# The program that the example hosts run, for them to source: the one QUIPDEX names; else the
# clone's build, or the one beside this folder in the tarball; else quipdex on PATH, where the
# package installs it. Sets quipdex to it, as a path a later cd does not change, or fails.
find_quipdex() {
  here=$(cd "$(dirname "$0")" && pwd)
  if [ -n "${QUIPDEX-}" ]; then
    quipdex=$QUIPDEX
  elif [ -f "$here/../build/quipdex" ] && [ -x "$here/../build/quipdex" ]; then
    quipdex=$here/../build/quipdex
  elif [ -f "$here/../quipdex" ] && [ -x "$here/../quipdex" ]; then
    quipdex=$here/../quipdex
  else
    quipdex=$(command -v quipdex) || return 1
  fi
  case $quipdex in /* | "${quipdex##*/}") ;; *) quipdex=$PWD/$quipdex ;; esac
}

# What the example hosts share. A script sources it once it has set here to its own folder,
# this one, as a path that a later cd does not change:
#   here=$(cd "$(dirname "$0")" && pwd)
#   . "$here/program.sh"

# The program that the example hosts run: the one QUIPDEX names; else the clone's build, or the
# one beside this folder in the tarball; else quipdex on PATH, where the package installs it.
# Sets quipdex to it, as a path a later cd does not change; else returns 1 with failure set.
find_quipdex() {
  if [ -n "${QUIPDEX-}" ]; then
    quipdex=$QUIPDEX
  elif [ -f "$here/../build/quipdex" ] && [ -x "$here/../build/quipdex" ]; then
    quipdex=$here/../build/quipdex
  elif [ -f "$here/../quipdex" ] && [ -x "$here/../quipdex" ]; then
    quipdex=$here/../quipdex
  elif ! quipdex=$(command -v quipdex); then
    failure="no quipdex: install it, build it, or set QUIPDEX"
    return 1
  fi
  case $quipdex in /* | "${quipdex##*/}") ;; *) quipdex=$PWD/$quipdex ;; esac
}

# One request of a service, "@RECIPIENT *SAYING-FILE" in the current directory, with standard
# input from /dev/null: RECIPIENT is a name in capitals that no other request has while this
# one runs. Sets reply to the reply's file, RECIPIENT.OUT, which is removed when the script
# ends. Returns 1 with failure set when the program ends with a status other than 0, reports
# anything (failure then holds the report, without its CR and bell), or writes no reply.
run_request() {
  reply=$1.OUT
  trap 'rm -f "$reply"' EXIT
  status=0
  report=$("$quipdex" "@$1" "*$2" </dev/null 2>&1) || status=$?
  if [ "$status" -eq 0 ] && [ -z "$report" ]; then
    [ -f "$reply" ] && return 0
    failure="no reply"
    return 1
  fi
  failure=$(printf '%s' "$report" | tr -d '\r\007')
  [ "$status" -eq 0 ] || failure="quipdex ended with status $status${failure:+: }$failure"
  return 1
}

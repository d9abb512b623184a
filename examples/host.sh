#!/bin/sh
# A minimal host: runs one request the way a host system does and prints the reply.
#   examples/host.sh RECIPIENT SAYING-FILE     e.g.  examples/host.sh N1 Q.TXT
# The request runs in the current directory, which holds QUIPDEX.LIN and ERROR.LOG, with its
# standard input from /dev/null, so that a recipient name that is no file name never waits for
# a key.
# Standard output carries the reply and nothing else. The program reports a failure on its
# standard output; that goes to a file here and from there to this script's standard error,
# and the script then ends with status 1 and prints no reply, not even a part of one.
# A directory in the recipient name is written as it is named on disk: sub/n1 is answered in
# sub/N1.OUT.
set -eu
[ $# -eq 2 ] || { echo "usage: $0 RECIPIENT SAYING-FILE" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/program.sh"
find_quipdex || { echo "$0: $failure" >&2; exit 1; }

report=$(mktemp)
trap 'rm -f "$report"' EXIT
# Where the program writes the reply: in the recipient's directories as they are written (the
# program takes C: as the root's drive and \ as /), under its last part in capitals with .OUT.
name=$(printf '%s' "$1" | tr '\\' /)
case $name in [cC]:*) name=${name#??} ;; esac
case $name in */*) folder=${name%/*}/ last=${name##*/} ;; *) folder= last=$name ;; esac
reply=$folder$(printf '%s' "$last" | tr 'a-z' 'A-Z').OUT
[ -n "$1" ] || reply=LO.OUT

status=0
"$quipdex" "@$1" "*$2" < /dev/null > "$report" || status=$?
if [ -s "$report" ]; then
  # The report's lines without their CR and the bell.
  tr -d '\r\007' < "$report" | sed '/^$/d' >&2
  rm -f "$reply"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "quipdex ended with status $status" >&2
  exit 1
fi
if [ -f "$reply" ]; then
  tr -d '\r' < "$reply"
  rm -f "$reply"
else
  echo "no reply; see ERROR.LOG" >&2
  exit 1
fi

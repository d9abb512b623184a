#!/bin/sh
# A minimal host: runs one request the way a host system does and prints the reply.
#   examples/host.sh RECIPIENT SAYING-FILE     e.g.  examples/host.sh N1 Q.TXT
# The request runs in the current directory, which holds QUIPDEX.LIN and ERROR.LOG.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
quipdex=${QUIPDEX:-$here/../build/quipdex}
[ $# -eq 2 ] || { echo "usage: $0 RECIPIENT SAYING-FILE" >&2; exit 2; }

status=0
"$quipdex" "@$1" "*$2" || status=$?
reply="$(printf '%s' "$1" | tr 'a-z' 'A-Z').OUT"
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

#!/bin/sh
# Shows the rotation: runs the request "@GUEST *SAYINGS.TXT" several times in a scratch
# directory holding a copy of the example saying file, and prints each reply.
#   examples/rotation.sh [RUNS]     RUNS: how many runs, a whole number from 1; 8 when left out
set -eu
usage() { echo "usage: $0 [RUNS]   (RUNS: how many runs, a whole number from 1; 8 when left out)" >&2; exit 2; }
[ $# -le 1 ] || usage
runs=${1-8}
case $runs in '' | *[!0-9]*) usage ;; esac
[ "$runs" -ge 1 ] || usage
here=$(cd "$(dirname "$0")" && pwd)
. "$here/program.sh"
find_quipdex || { echo "$0: $failure" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/SAYINGS.TXT" "$work/"
cd "$work"

i=1
while [ "$i" -le "$runs" ]; do
  "$quipdex" @GUEST '*SAYINGS.TXT'
  printf 'run %d: %s   (QUIPDEX.LIN now holds %s)\n' "$i" \
    "$(tr -d '\r\n' < GUEST.OUT)" "$(tr -d '\r\n' < QUIPDEX.LIN)"
  i=$((i + 1))
done

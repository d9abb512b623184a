#!/bin/sh
# Runs a Windows program under wine in the prefix given first, with wine's own messages off:
#   wine_run.sh PREFIX PROGRAM [ARGUMENT...]
# The prefix is made on first use. When no wine server serves it yet, one is started that
# stays for a while after its last client, and wine's own services are started with the
# standard streams on /dev/null: started by the program, they would inherit its pipes and
# hold them open after it ends. A lock beside the prefix lets one caller at a time do that.
set -e
prefix=$1
shift
WINEPREFIX=$prefix
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
mkdir -p "$prefix"
(
  flock 9
  if wineserver -p10 </dev/null >/dev/null 2>&1 9>&-; then
    wineboot -i </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$prefix.lock"
exec wine "$@"

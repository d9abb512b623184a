#!/bin/sh
# The wine prefix of the Windows tests, as a CTest fixture:
#   wine_prefix.sh start PREFIX   makes the prefix, starts its wine server to stay until
#                                 stopped (ending one that serves it already), and starts
#                                 wine's own services; a server that is never stopped (the
#                                 run was cut short) ends ten minutes after its last program
#   wine_prefix.sh stop PREFIX    ends the server and every wine process of the prefix
# Everything runs with the standard streams on /dev/null: wine's services, started by a run
# whose output is captured, would inherit its pipes and hold them open after it ends. The
# lock is the one that wine_run.sh takes, so a run that starts meanwhile waits for the start.
set -e
command=$1
prefix=$2
WINEPREFIX=$prefix
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
case $command in
start)
  mkdir -p "$prefix"
  (
    flock 9
    # Whatever serves the prefix already (a server that wine_run.sh started, which stays
    # only a while, or one that an interrupted run left) is ended first, until a server of
    # the fixture's own starts.
    tries=0
    until wineserver -p600 </dev/null >/dev/null 2>&1 9>&-; do
      tries=$((tries + 1))
      if [ "$tries" -gt 10 ]; then
        echo "wine_prefix.sh: no wine server of its own for $prefix" >&2
        exit 1
      fi
      wineserver -k </dev/null >/dev/null 2>&1 9>&- || true
      wineserver -w </dev/null >/dev/null 2>&1 9>&- || true
      sleep 0.2
    done
    wineboot -i </dev/null >/dev/null 2>&1 9>&-
  ) 9>"$prefix.lock"
  ;;
stop)
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
  ;;
*)
  echo "usage: wine_prefix.sh start|stop PREFIX" >&2
  exit 2
  ;;
esac

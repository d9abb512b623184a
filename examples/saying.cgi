#!/bin/sh
# The next saying as a web page: a CGI program that answers each request with the next saying
# of the file QUIPDEX_SAYINGS in the directory QUIPDEX_DIR, as text/plain.
# The request runs in QUIPDEX_DIR, which holds the saying file (QUIPDEX_SAYINGS names it from
# there), QUIPDEX.LIN and ERROR.LOG, and in which the web server's user may write. With
# lighttpd, for instance:
#   server.modules += ("mod_cgi", "mod_setenv")
#   cgi.assign = (".cgi" => "")
#   setenv.add-environment = ("QUIPDEX_DIR" => "/srv/quipdex", "QUIPDEX_SAYINGS" => "SAYINGS.TXT")
#   server.breakagelog = "/var/log/lighttpd/cgi.log"
# The recipient is W and the script's process id, which no other request on this machine has
# while it runs; the reply is sent and removed. A request that fails gets status 503 and no
# saying; the failure is in QUIPDEX_DIR/ERROR.LOG and, with the program's report, on standard
# error, which the web server keeps in a log (lighttpd: server.breakagelog).
# The program is the one QUIPDEX names; else the clone's build, or the one beside this folder
# in the tarball; else quipdex on PATH, where the package installs it.
set -u
unavailable() {
  echo "saying.cgi: $*" >&2
  printf 'Status: 503 Service Unavailable\nContent-Type: text/plain\nCache-Control: no-store\n\n'
  printf 'No saying can be delivered now.\n'
  exit 0
}

here=$(cd "$(dirname "$0")" && pwd)
. "$here/program.sh"
find_quipdex || unavailable "$failure"

[ -n "${QUIPDEX_DIR-}" ] && [ -n "${QUIPDEX_SAYINGS-}" ] ||
  unavailable "QUIPDEX_DIR and QUIPDEX_SAYINGS must name the directory and the saying file"
cd -- "$QUIPDEX_DIR" 2>/dev/null || unavailable "no directory $QUIPDEX_DIR"
run_request "W$$" "$QUIPDEX_SAYINGS" || unavailable "in $QUIPDEX_DIR: $failure"
printf 'Content-Type: text/plain\nCache-Control: no-store\n\n'
cat "$reply"

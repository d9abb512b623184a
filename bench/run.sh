#!/usr/bin/env bash
# Runs the quipdex benchmark and prints its table.
#
#   bench/run.sh [BINARY] [--against OTHER] [--quick] [--skip-memory] [--skip-instructions]
#                [--tmpfs DIR]
#
# Without BINARY it builds the default (Release) preset into build-bench/ (or
# $QUIPDEX_BENCH_BUILD) and measures that. --against times a second build beside it. Data files go to bench/data/, which git ignores;
# the 1 GB file is made once and kept there.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")

binary=
if [[ $# -gt 0 && $1 != --* ]]; then
  binary=$(realpath "$1")
  shift
  [[ -x $binary ]] || { echo "run.sh: $binary is not an executable" >&2; exit 2; }
else
  build=${QUIPDEX_BENCH_BUILD:-$repo/build-bench}
  echo "building quipdex (default preset) in $build ..." >&2
  cmake --preset default -S "$repo" -B "$build" >/dev/null
  cmake --build "$build" -j8 --target quipdex >/dev/null
  binary=$build/quipdex
fi

# The helpers: the timer (interleave.cpp) and the peak-memory one, small and static, so that
# the peak-memory helper's own image does not show in the child's peak (see peak_rss.cpp);
# the start case's reference, a static C program (start_floor.c); and the host's runs
# (hosts.c), static too.
tools=$here/data/tools
mkdir -p "$tools"
for helper in peak_rss interleave; do
  if [[ ! -x $tools/$helper || $here/$helper.cpp -nt $tools/$helper ]]; then
    "${CXX:-g++}" -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -static \
      "$here/$helper.cpp" -o "$tools/$helper"
  fi
done
for helper in start_floor hosts; do
  if [[ ! -x $tools/$helper || $here/$helper.c -nt $tools/$helper ]]; then
    "${CC:-gcc}" -std=c11 -O2 -Wall -Wextra -Wpedantic -Werror -static \
      "$here/$helper.c" -o "$tools/$helper"
  fi
done

exec python3 "$here/quipdex_bench.py" --binary "$binary" --floor "$tools/start_floor" \
  --peak-rss "$tools/peak_rss" --interleave "$tools/interleave" --hosts "$tools/hosts" "$@"

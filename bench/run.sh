#!/usr/bin/env bash
# Runs the quipdex benchmark and prints its table.
#
#   bench/run.sh [BINARY] [--quick] [--skip-memory] [--skip-instructions]
#
# Without BINARY it builds the default (Release) preset into build-bench/ (or
# $QUIPDEX_BENCH_BUILD) and measures that. Data files go to bench/data/, which git ignores;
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

# The peak-memory helper: small and static, so that its own image does not show in the
# child's peak (see the comment in peak_rss.cpp).
tools=$here/data/tools
helper=$tools/peak_rss
mkdir -p "$tools"
if [[ ! -x $helper || $here/peak_rss.cpp -nt $helper ]]; then
  "${CXX:-g++}" -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -static \
    "$here/peak_rss.cpp" -o "$helper"
fi

exec python3 "$here/quipdex_bench.py" --binary "$binary" --peak-rss "$helper" "$@"

#!/usr/bin/env bash
# Builds the packages of the last commit twice, from two clean clones in folders of different
# path lengths, the first under umask 022 and the second under 077, and compares them byte for
# byte: the Debian package and the tarball (preset default), the Windows zip (preset windows)
# and the ARM packages (presets arm64 and armhf), each of the last three when its cross
# compiler is installed. The first clone is configured with its tests, the second without:
# cpack builds only the program either way, and the check fails when it built a test. Prints
# what differs and exits 1 then; exits 0 when every package is the same.
#   tests/reproducible/check.sh
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
commit=$(git -C "$repo" rev-parse HEAD)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-6}

presets=(default)
# The cross builds: preset, compiler, what is not compared without it.
cross=("windows x86_64-w64-mingw32-g++-posix the Windows zip"
  "arm64 aarch64-linux-gnu-g++ the arm64 packages"
  "armhf arm-linux-gnueabihf-g++ the armhf packages")
for build in "${cross[@]}"; do
  read -r preset compiler packages <<<"$build"
  if command -v "$compiler" >/dev/null; then
    presets+=("$preset")
  else
    echo "check.sh: no $compiler, $packages not compared" >&2
  fi
done

clones=("$scratch/a" "$scratch/second-clone-in-a-longer-folder/b")
options=("" -DQUIPDEX_TESTS=OFF)
# The package's modes are its own, not those of the builder's umask.
umasks=(022 077)
for i in 0 1; do
  clone=${clones[i]}
  (
    umask "${umasks[i]}"
    git clone -q --no-checkout "$repo" "$clone"
    git -C "$clone" checkout -q --detach "$commit"
    cd "$clone"
    for preset in "${presets[@]}"; do
      cmake --preset "$preset" ${options[i]} >/dev/null && cpack --preset "$preset" >/dev/null ||
        { echo "check.sh: the $preset packages failed to build in $clone" >&2; exit 1; }
    done
  )
done
built_tests=$(find "${clones[0]}" -name 'unit_tests*' -type f ! -name '*.cmake')
if [[ -n $built_tests ]]; then
  echo "check.sh: cpack built the tests: ${built_tests//"${clones[0]}/"/}" >&2
  exit 1
fi

status=0
compared=0
cd "${clones[0]}"
for artifact in build*/*.deb build*/*.tar.gz build*/*.zip; do
  [[ -e $artifact ]] || continue
  compared=$((compared + 1))
  if cmp -s "$artifact" "${clones[1]}/$artifact"; then
    echo "same:    $artifact"
  else
    echo "DIFFERS: $artifact"
    status=1
  fi
done
if ((compared == 0)); then
  echo "check.sh: no package was made" >&2
  exit 1
fi
# No clone's path in a program, not even in the unstripped ones of the build folders.
for clone in "${clones[@]}"; do
  for program in "$clone"/build*/quipdex "$clone"/build-windows/quipdex.exe; do
    [[ -e $program ]] || continue
    if strings -a "$program" | grep -qF "$scratch"; then
      echo "DIFFERS: ${program#"$clone"/} holds the path of its build folder"
      status=1
    fi
  done
done
exit $status

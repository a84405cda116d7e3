#!/usr/bin/env bash
# The demo over built programs: draws three 320x200 sources (a sunset, flat shapes, a
# plasma) and converts them with kelvat in each video mode, one folder per mode with the
# pictures beside their sources; zorvel takes kelvat's pictures back to Targa and
# converts one generated picture of every format it reads; then the summary (a table of
# every file made and PNG previews). It prints the programs' own console lines and what
# it made, not the commands it runs.
# Usage: demo/run.sh BUILD_DIR DEMO_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:?usage: demo/run.sh BUILD_DIR DEMO_DIR}" && pwd)
dir=${2:?usage: demo/run.sh BUILD_DIR DEMO_DIR}
for p in kelvat zorvel make_sources make_zorvel_samples; do
  if [ ! -x "$build/$p" ]; then
    echo "demo: $build/$p is not built" >&2
    exit 1
  fi
done

rm -rf "$dir"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
# The summary previews only the Targa files made after this mark.
touch "$dir/.demo-start"

for mode in L M G; do
  mkdir -p "$dir/$mode"
  "$build/make_sources" "$dir/$mode"
  (cd "$dir/$mode" && "$build/kelvat" /v:$mode '*.tga')
  echo
done
echo "Demo sources and pictures: $dir/L (256 colours), $dir/M (16, VGA), $dir/G (16, EGA)"
echo

# Each mode's pictures go back to Targa in a folder of their own, so that the .tga files
# do not replace kelvat's sources.
for mode in L M G; do
  mkdir -p "$dir/back/$mode"
  cp "$dir/$mode"/*.pic "$dir/back/$mode/"
  (cd "$dir/back/$mode" && "$build/zorvel" '*.pic')
  echo
done
mkdir -p "$dir/formats"
"$build/make_zorvel_samples" "$dir/formats"
(cd "$dir/formats" && "$build/zorvel" '*.gif' '*.pcx' '*.bsv' '*.blk' '*.pic')
echo
echo "Back to Targa: $dir/back/L, M and G; every input format: $dir/formats"
echo

bash "$here/summary.sh" "$dir"

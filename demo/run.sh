#!/usr/bin/env bash
# The demo over built programs: draws three 320x200 sources (a sunset, flat shapes, a
# plasma) and converts them with kelvat in each video mode, one folder per mode with the
# pictures beside their sources; zorvel takes copies of kelvat's pictures back to Targa
# and converts one generated picture of every format it reads; then the summary (a
# table of every file made, source or result, and PNG previews). Before each run a
# line says what it converts and where; then come the programs' own console lines.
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
# What each file is, for the summary: "role<TAB>path under the demo folder", one line
# per file, in the order made. Kept outside the demo folder, which holds only pictures.
roles=$(mktemp)
trap 'rm -f "$roles"' EXIT
record() {
  local role=$1 f
  shift
  for f in "$@"; do printf '%s\t%s\n' "$role" "${f#"$dir"/}" >>"$roles"; done
}

echo "The demo writes into $dir, one folder for each step."
echo
declare -A colours=([L]="256 colours, VGA" [M]="16 colours, VGA" [G]="16 colours, EGA")
for mode in L M G; do
  mkdir -p "$dir/$mode"
  "$build/make_sources" "$dir/$mode" >/dev/null
  record source "$dir/$mode"/*.tga
  echo "== $mode/: kelvat /v:$mode turns three drawn Targa files into Vendal pictures" \
    "(${colours[$mode]})"
  (cd "$dir/$mode" && "$build/kelvat" /v:$mode '*.tga')
  record result "$dir/$mode"/*.pic
  echo
done

# Each mode's pictures go back to Targa in a folder of their own, so that the .tga files
# do not replace kelvat's sources.
for mode in L M G; do
  mkdir -p "$dir/back/$mode"
  cp "$dir/$mode"/*.pic "$dir/back/$mode/"
  record source "$dir/back/$mode"/*.pic
  echo "== back/$mode/: zorvel turns copies of kelvat's mode $mode pictures back into Targa files"
  (cd "$dir/back/$mode" && "$build/zorvel" '*.pic')
  record result "$dir/back/$mode"/*.tga
  echo
done
mkdir -p "$dir/formats"
"$build/make_zorvel_samples" "$dir/formats" >/dev/null
record source "$dir/formats"/*
echo "== formats/: zorvel turns a generated picture of every format it reads into Targa files"
(cd "$dir/formats" && "$build/zorvel" '*.gif' '*.pcx' '*.bsv' '*.blk' '*.pic')
record result "$dir/formats"/*.tga
echo

bash "$here/summary.sh" "$dir" <"$roles"

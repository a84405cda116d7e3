#!/usr/bin/env bash
# The README's Examples as a new user meets them: after the demo, with the programs on
# the PATH, the block's lines run as they stand (from the folder that holds build/demo),
# each with exit code 0, and they write what their comments say. The block is read from
# the README itself, so an example that stops working fails here. Also: the README's
# commands for making a KELVAT source are the ones KELVAT's refusal names.
# Usage: readme_examples_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
for p in zorvel kelvat make_sources make_zorvel_samples; do
  if [ ! -x "$build/$p" ]; then
    echo "SKIP: $build/$p is not built"
    exit 77
  fi
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The first sh block after "## Examples".
awk '/^## Examples/ { on = 1; next }
     on && /^```sh$/ { block = 1; next }
     block && /^```$/ { exit }
     block { print }' "$src/README.md" >"$tmp/examples.sh"
[ -s "$tmp/examples.sh" ] || fail "no sh block under '## Examples' in README.md"
head -n 1 "$tmp/examples.sh" | grep -qx 'cd build/demo' || fail "the Examples no longer start in build/demo"

mkdir -p "$tmp/zk/build"
DEMO_PREVIEWER=none bash "$src/demo/run.sh" "$build" "$tmp/zk/build/demo" >/dev/null
rm -f "$tmp/zk/build/demo"/formats/*.tga "$tmp/zk/build/demo"/L/*.pic
# Each line on its own, so that a failure names it.
cd "$tmp/zk"
while IFS= read -r line; do
  command=${line%%#*}
  [ -n "${command// /}" ] || continue
  (cd "$PWD" && PATH="$build:$PATH" bash -euo pipefail -c "$command" >"$tmp/out" 2>&1) ||
    fail "the example '$command' failed: $(cat "$tmp/out")"
  # The cd of the first line holds for the lines after it.
  case $command in "cd "*) cd "${command#cd }" ;; esac
done <"$tmp/examples.sh"

demo=$tmp/zk/build/demo
for f in formats/clouds.tga formats/vendal.tga formats/rings.tga formats/screen.tga \
  L/sunset.pic L/shapes.pic walk/frame01.pic walk/frame02.pic walk/frame03.pic \
  walk/back/frame01.tga walk/back/frame02.tga walk/back/frame03.tga; do
  [ -f "$demo/$f" ] || fail "the Examples did not write $f"
done
# The three frames share one palette: the palette type, its length N (at byte 15) and
# its N bytes, from byte 13 on.
palette() {
  local n
  n=$(od -An -tu2 -j 15 -N 2 "$1" | tr -d ' ')
  tail -c +14 "$1" | head -c $((4 + n)) | od -An -tx1
}
for n in 2 3; do
  [ "$(palette "$demo/walk/frame01.pic")" = "$(palette "$demo/walk/frame0$n.pic")" ] ||
    fail "frame0$n has another palette"
done
# "Making a source for KELVAT" gives the commands KELVAT's refusal names (which the
# interop tests run against their tools), one per line, each with its tool's name.
awk '/^## Making a source for KELVAT/ { on = 1; next }
     on && /^```sh$/ { block = 1; next }
     block && /^```$/ { exit }
     block { sub(/ +#.*/, ""); print }' "$src/README.md" >"$tmp/readme_commands"
printf '\0\0\12\0\0\0\0\0\0\0\0\0\2\0\1\0\30\0' >"$tmp/packed.tga"
(cd "$tmp" && "$build/kelvat" packed.tga >/dev/null 2>"$tmp/refusal") && fail "kelvat read a packed file"
grep -o '`[^`]*`' "$tmp/refusal" | tr -d '`' >"$tmp/hint_commands"
[ "$(wc -l <"$tmp/hint_commands")" = 4 ] || fail "the refusal names no four commands: $(cat "$tmp/refusal")"
diff "$tmp/hint_commands" "$tmp/readme_commands" >/dev/null ||
  fail "README's commands for a KELVAT source are not the refusal's: $(diff "$tmp/hint_commands" "$tmp/readme_commands")"
echo "README Examples: every line ran and wrote what it says; its source commands are KELVAT's"

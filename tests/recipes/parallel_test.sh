#!/usr/bin/env bash
# The README's recipes with GNU parallel ("Many pictures at once"), run as they stand
# there on small folders, each result compared with that of one plain run:
#   - one machine: quoted patterns shared among a few runs (-X), and names that the
#     program's wildcards do not see, as many a run as DOS passes (-s 134 -N 28);
#   - a folder of its own for each run;
#   - a shared folder (--workdir), here over --sshlogin : (this machine);
#   - the copying form (--transferfile {} --return {.}.tga --cleanup) over
#     --sshlogin :, where parallel copies nothing, and over two stand-in machines
#     (an ssh stand-in that runs each command in a home folder of its own on this
#     machine, rsync copying there and back): the results come back, the copies there
#     are removed, the sources stay;
#   - KELVAT, one run per animation: each folder's pictures as one run over the folder
#     makes them (one palette per animation), here and in a shared folder;
#   - a damaged source: parallel's exit code is not 0.
# Exit code 77 (a skip) without parallel or the built programs; the stand-in machines
# are left out, with a line saying so, without rsync.
# Usage: parallel_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
for p in zorvel kelvat make_sources make_zorvel_samples; do
  if [ ! -x "$build/$p" ]; then
    echo "SKIP: $build/$p is not built"
    exit 77
  fi
done
if ! command -v parallel >/dev/null 2>&1; then
  echo "SKIP: GNU parallel is not installed (Debian: parallel)"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
export PATH="$build:$PATH"
# parallel runs each command through $SHELL, and a machine's runs through the one there:
# a login sets it, a bare environment (env -i, some CI) may not, and then a run on
# another machine runs nothing.
SHELL=$(command -v bash)
export SHELL
# parallel's citation notice and its note of the first run stay out of the output.
export HOME=$tmp/home
mkdir -p "$HOME/.parallel"
touch "$HOME/.parallel/will-cite"

# Every .tga of folder $1 is the one of folder $2, and there are $3 of them.
same_results() {
  local count
  count=$(find "$1" -maxdepth 1 -name '*.tga' | wc -l)
  [ "$count" = "$3" ] || fail "$1 holds $count Targa files, not $3"
  for f in "$2"/*.tga; do
    cmp -s "$f" "$1/$(basename "$f")" || fail "$1/$(basename "$f") differs from one run's"
  done
}

# 40 GIFs g000.gif ... g039.gif, and their Targa files from one plain run.
mkdir -p "$tmp/ref"
make_zorvel_samples --gif 40 "$tmp/ref" >/dev/null
(cd "$tmp/ref" && zorvel /s '*.gif')
fresh() {
  rm -rf "$tmp/$1"
  mkdir -p "$tmp/$1"
  cp "$tmp/ref"/*.gif "$tmp/$1/"
}

# One machine, quoted patterns: four patterns shared among two runs at a time.
fresh patterns
(cd "$tmp/patterns" && parallel -j 2 -X zorvel /s ::: g0{0..3}'?.gif')
same_results "$tmp/patterns" "$tmp/ref" 40

# One machine, by name: names that are no 8.3 names, which a wildcard leaves out.
rm -rf "$tmp/long" "$tmp/long_ref"
mkdir -p "$tmp/long" "$tmp/long_ref"
for f in "$tmp/ref"/*.gif; do
  cp "$f" "$tmp/long/picture_of_$(basename "$f")"
  cp "$tmp/ref/$(basename "${f%.gif}").tga" "$tmp/long_ref/picture_of_$(basename "${f%.gif}").tga"
done
(cd "$tmp/long" && find . -maxdepth 1 -name '*.gif' | parallel -X -s 134 -N 28 zorvel /s)
same_results "$tmp/long" "$tmp/long_ref" 40

# A shared folder: every machine (here this one) works in it.
fresh shared
(cd "$tmp" && parallel -S : --workdir "$tmp/shared" -X zorvel /s ::: 'g00*.gif' 'g01*.gif' \
  'g02*.gif' 'g03*.gif')
same_results "$tmp/shared" "$tmp/ref" 40

# A folder of its own for each run.
rm -rf "$tmp/dirs"
for d in dir1 dir2; do
  mkdir -p "$tmp/dirs/$d"
  cp "$tmp/ref"/g00*.gif "$tmp/dirs/$d/"
done
(cd "$tmp/dirs" && parallel zorvel /s "'{}/*.gif'" ::: dir1 dir2)
for d in dir1 dir2; do
  rm -rf "$tmp/dirs_ref"
  mkdir -p "$tmp/dirs_ref"
  cp "$tmp/ref"/g00*.tga "$tmp/dirs_ref/"
  same_results "$tmp/dirs/$d" "$tmp/dirs_ref" 10
done

# The copying form over this machine: parallel copies nothing, and says so.
fresh copied
(cd "$tmp/copied" && ls *.gif | parallel -S : --transferfile {} --return {.}.tga --cleanup \
  -X -N 8 zorvel /s 2>"$tmp/copied.err")
same_results "$tmp/copied" "$tmp/ref" 40
[ "$(find "$tmp/copied" -name '*.gif' | wc -l)" = 40 ] || fail "--cleanup removed sources here"

# The copying form over two stand-in machines, each a home folder on this machine.
if command -v rsync >/dev/null 2>&1; then
  stand_in=$tmp/ssh
  cat >"$stand_in" <<'EOF'
#!/usr/bin/env bash
# ssh as parallel and rsync call it: options, the machine, then the command, which runs
# in that machine's home folder.
while [ $# -gt 0 ]; do
  case $1 in
    -o | -p | -l | -i | -S | -e) shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
machine=$1
shift
[ "${1:-}" = -- ] && shift
export HOME=$REMOTES/$machine
mkdir -p "$HOME"
cd "$HOME"
exec bash -c "$*"
EOF
  chmod +x "$stand_in"
  export REMOTES=$tmp/remotes
  fresh remote
  (cd "$tmp/remote" && ls *.gif | parallel --ssh "$stand_in" -S far1,far2 --transferfile {} \
    --return {.}.tga --cleanup -X -N 8 zorvel /s 2>"$tmp/remote.err") ||
    fail "the copying form failed: $(cat "$tmp/remote.err")"
  same_results "$tmp/remote" "$tmp/ref" 40
  [ "$(find "$tmp/remote" -name '*.gif' | wc -l)" = 40 ] || fail "sources missing after the copying form"
  left=$(find "$REMOTES" -type f \( -name '*.gif' -o -name '*.tga' \) | wc -l)
  [ "$left" = 0 ] || fail "--cleanup left $left files on the stand-in machines"
  for machine in far1 far2; do
    [ -d "$REMOTES/$machine" ] || fail "no run on $machine"
  done
else
  echo "the copying form over stand-in machines left out: rsync is not installed"
fi

# KELVAT: one run per animation, the animations side by side.
for anim in walk jump; do
  mkdir -p "$tmp/anims/$anim" "$tmp/anims_ref/$anim"
done
make_sources --batch 3 "$tmp/anims/walk" >/dev/null
make_sources --batch 5 "$tmp/anims/jump" >/dev/null
cp -r "$tmp/anims/." "$tmp/anims_ref/"
(cd "$tmp/anims_ref" && kelvat /s /v:m 'walk/*.tga' && kelvat /s /v:m 'jump/*.tga')
(cd "$tmp/anims" && parallel kelvat /s /v:m "'{}/*.tga'" ::: walk jump)
for anim in walk jump; do
  for f in "$tmp/anims_ref/$anim"/*.pic; do
    cmp -s "$f" "$tmp/anims/$anim/$(basename "$f")" ||
      fail "$anim/$(basename "$f") is not the one of one run over the animation"
  done
done
[ "$(find "$tmp/anims" -name '*.pic' | wc -l)" = 8 ] || fail "not every frame converted"
# The same in a shared folder, here over this machine.
find "$tmp/anims" -name '*.pic' -delete
(cd "$tmp" && parallel -S : --workdir "$tmp/anims" kelvat /s /v:m "'{}/*.tga'" ::: walk jump)
for anim in walk jump; do
  for f in "$tmp/anims_ref/$anim"/*.pic; do
    cmp -s "$f" "$tmp/anims/$anim/$(basename "$f")" ||
      fail "$anim/$(basename "$f") from the shared folder is not the one of one run"
  done
done

# A damaged source: its run fails, and so does parallel.
fresh damaged
head -c 100 "$tmp/ref/g017.gif" >"$tmp/damaged/g017.gif"
set +e
(cd "$tmp/damaged" && parallel -j 2 -X zorvel /s ::: g0{0..3}'?.gif')
status=$?
set -e
[ "$status" != 0 ] || fail "parallel exited 0 over a damaged source"
echo "parallel recipes: patterns, names, a shared folder, copying (here and to stand-in machines), one KELVAT run per animation"

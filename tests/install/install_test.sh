#!/usr/bin/env bash
# make install-built and make uninstall into a temporary DESTDIR: the files land where
# PREFIX says with their modes, the installed programs run (help, version, the DOS
# usage text, a conversion there and back), and uninstall leaves no file behind.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
for p in zorvel kelvat; do
  if [ ! -x "$build/$p" ]; then
    echo "SKIP: $build/$p is not built"
    exit 77
  fi
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dest="$tmp/dest dir"  # a blank in DESTDIR must not split it
prefix=/opt/zk
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

make -s -C "$src" install-built BUILD="$build" DESTDIR="$dest" PREFIX="$prefix" >/dev/null
for p in zorvel kelvat; do
  [ -x "$dest$prefix/bin/$p" ] || fail "$p not installed in bin"
  [ "$(stat -c %a "$dest$prefix/bin/$p")" = 755 ] || fail "$p not mode 755"
  [ "$(stat -c %a "$dest$prefix/share/man/man1/$p.1")" = 644 ] || fail "$p.1 not mode 644"
  cmp -s "$src/man/$p.1" "$dest$prefix/share/man/man1/$p.1" || fail "$p.1 differs"
done
[ "$(find "$dest" -type f | wc -l)" = 4 ] || fail "more than the four files installed"

bin="$dest$prefix/bin"
# The version line, then the forms of the program's hot loops on this host.
[ "$("$bin/zorvel" --version | sed -n 1p)" = "zorvel 1.0" ] || fail "zorvel --version"
[ "$("$bin/kelvat" --version | sed -n 1p)" = "kelvat 1.0" ] || fail "kelvat --version"
"$bin/zorvel" --version | grep -q '^PCX line decoding: ' || fail "zorvel --version forms"
"$bin/kelvat" --version | grep -q '^convert table search: ' || fail "kelvat --version forms"
"$bin/kelvat" --help | grep -q '^Usage: kelvat ' || fail "kelvat --help"
set +e
usage=$("$bin/zorvel")
code=$?
set -e
[ $code = 1 ] || fail "a bare zorvel exits with $code"
[[ $usage == *$'ZORVEL - Vendal Picture to AT&T TGA Picture Converter\r\n'* ]] ||
  fail "a bare zorvel prints no DOS usage text"

# There and back: four colours of a 4 x 2 Targa through kelvat (no combining, so the
# colours stay exact) and zorvel give the same pixels again.
work="$tmp/work"
mkdir -p "$work/back"
{
  printf '\0\0\2\0\0\0\0\0\0\0\0\0\4\0\2\0\20\0'                   # header: type 2, 4 x 2, 16 bits
  printf '\0\174\340\003\037\000\377\177\0\0\037\174\340\177\377\003'  # 8 pixels
} >"$work/dots.tga"
(cd "$work" && "$bin/kelvat" /s /c:0 dots) || fail "kelvat failed"
[ -s "$work/dots.pic" ] || fail "kelvat wrote no dots.pic"
mv "$work/dots.pic" "$work/back/dots.pic"
(cd "$work/back" && "$bin/zorvel" /s dots) || fail "zorvel failed"
cmp -s <(tail -c +19 "$work/dots.tga") <(tail -c +19 "$work/back/dots.tga") ||
  fail "the pixels came back changed"

make -s -C "$src" uninstall DESTDIR="$dest" PREFIX="$prefix" >/dev/null
left=$(find "$dest" -type f)
[ -z "$left" ] || fail "uninstall left $left"
echo "install, run and uninstall in $prefix: ok"

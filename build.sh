#!/usr/bin/env bash
# The README's two commands, for any Debian 12 or later, even one that has nothing but a
# shell and apt:
#   ./build.sh demo   builds zorvel and kelvat and runs the demo
#   ./build.sh test   builds everything and runs every test
#   ./build.sh        builds zorvel and kelvat
# Each first installs, through apt-get, what its step lacks and says what that is: the
# compiler, CMake and make to build; for the demo also a previewer for its PNG previews
# (netpbm, unless one is there or DEMO_PREVIEWER says otherwise); for the tests also
# GoogleTest and the third-party tools the interop and batch tests compare with or run,
# so that no test is skipped for want of one. Nothing that is there is installed again.
# tools/install-packages.sh installs (as root, or through sudo), one line a step, with
# apt-get's own output in $BUILD/install.log. Then the step itself is the Makefile's
# target of that name, so `make demo` and `make test` do the same on a machine that has
# what they need. JOBS= and BUILD= are the Makefile's, as with make.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
step=${1:-all}
case $step in
  all | demo | test) ;;
  -h | --help)
    sed -n '2,6p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  *)
    echo "usage: $0 [demo | test]" >&2
    exit 2
    ;;
esac

has() { command -v "$1" >/dev/null 2>&1; }
header() { [ -f "/usr/include/$1" ] || [ -f "/usr/local/include/$1" ]; }
# ImageMagick under Debian's own name, or as "convert" or "magick" when that is really
# ImageMagick (GraphicsMagick can answer to "convert" too).
imagemagick() {
  has convert-im6.q16 && return 0
  local tool
  for tool in magick convert; do
    has "$tool" && "$tool" -version 2>/dev/null | head -n 1 | grep -q ImageMagick && return 0
  done
  return 1
}

missing=()
has cmake || missing+=(cmake)
has make || missing+=(make)
has g++ || missing+=(g++)
if [ "$step" = demo ]; then
  # The demo's previews: the previewer DEMO_PREVIEWER names, or netpbm (the smallest)
  # when none of the three the demo knows is there.
  netpbm() { has tgatoppm && has pnmtopng; }
  case ${DEMO_PREVIEWER:-} in
    none) ;;
    imagemagick) imagemagick || missing+=(imagemagick) ;;
    graphicsmagick) has gm || missing+=(graphicsmagick) ;;
    netpbm) netpbm || missing+=(netpbm) ;;
    *) imagemagick || has gm || netpbm || missing+=(netpbm) ;;
  esac
fi
if [ "$step" = test ]; then
  header gtest/gtest.h || missing+=(libgtest-dev)
  # The manual pages are checked with groff.
  has groff || missing+=(groff-base)
  imagemagick || missing+=(imagemagick)
  has gm || missing+=(graphicsmagick)
  { has ppmtopcx && has tgatoppm && has pngtopnm && has pamtotga; } || missing+=(netpbm)
  has gifbuild || missing+=(giflib-tools)
  has ffmpeg || missing+=(ffmpeg)
  # The batch recipes of the README: GNU parallel, and rsync for its copying form.
  has parallel || missing+=(parallel)
  has rsync || missing+=(rsync)
fi

build_dir=${BUILD:-build}
case $build_dir in
  /*) ;;
  *) build_dir=$root/$build_dir ;;
esac
bash "$root/tools/install-packages.sh" --as build.sh --log "$build_dir/install.log" "${missing[@]}"

exec make -C "$root" --no-print-directory "$step"

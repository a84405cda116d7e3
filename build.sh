#!/usr/bin/env bash
# The README's two commands, for any Debian 12 or later, even one that has nothing but a
# shell and apt:
#   ./build.sh demo   builds zorvel and kelvat and runs the demo
#   ./build.sh test   builds everything and runs every test
#   ./build.sh        builds zorvel and kelvat
# Each first installs, through apt-get, what its step lacks and says what that is: the
# compiler, CMake and make to build; for the tests also GoogleTest and the third-party
# image tools the interop tests compare with, so that no test is skipped for want of
# one. Nothing that is there is installed again. apt-get runs as it is for root, through
# sudo for anyone else. Then the step itself is the Makefile's target of that name, so
# `make demo` and `make test` do the same on a machine that has what they need. JOBS=
# and BUILD= are the Makefile's, as with make.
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
if [ "$step" = test ]; then
  header gtest/gtest.h || missing+=(libgtest-dev)
  # The manual pages are checked with groff.
  has groff || missing+=(groff-base)
  imagemagick || missing+=(imagemagick)
  has gm || missing+=(graphicsmagick)
  { has ppmtopcx && has tgatoppm && has pngtopnm; } || missing+=(netpbm)
  has gifbuild || missing+=(giflib-tools)
  has ffmpeg || missing+=(ffmpeg)
fi

if [ "${#missing[@]}" -gt 0 ]; then
  if ! has apt-get; then
    echo "build.sh: this needs ${missing[*]} (Debian's package names), and there is no apt-get" \
      "here: install them and run it again" >&2
    exit 1
  fi
  if [ "$(id -u)" -eq 0 ]; then
    as_root=()
  elif has sudo; then
    as_root=(sudo)
  else
    echo "build.sh: this needs ${missing[*]}, and installing them takes root: run it as" \
      "root, or install sudo, or have them installed (apt-get install ${missing[*]})" >&2
    exit 1
  fi
  echo "build.sh: installing with apt-get${as_root:+ through sudo}: ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

exec make -C "$root" --no-print-directory "$step"

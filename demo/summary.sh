#!/usr/bin/env bash
# After the demo's conversions (demo/run.sh): a short table of the pictures the demo made
# (file, format, size, colours) and, where ImageMagick, GraphicsMagick or netpbm is
# installed, a PNG preview beside every Targa result, the right way up, so that a person
# can look at it.
set -euo pipefail
dir=${1:?usage: demo/summary.sh DEMO_DIR}

# Little-endian words and bytes of a file's header.
byte() { od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' '; }
word() { od -An -tu2 -j "$2" -N 2 "$1" | tr -d ' '; }

describe() {
  local f=$1 size format colours
  case "$f" in
    *.pic)
      local mode planes bits
      mode=$(printf "\\$(printf '%03o' "$(byte "$f" 12)")")
      bits=$(($(byte "$f" 10) & 15))
      planes=$((($(byte "$f" 10) >> 4) + 1))
      size="$(word "$f" 2)x$(word "$f" 4)"
      format="Vendal, mode $mode"
      colours=$((1 << (bits * planes)))
      ;;
    *.tga)
      size="$(word "$f" 12)x$(word "$f" 14)"
      format="Targa, 16-bit"
      # The colours the pixels use: distinct 15-bit values after the 18-byte header.
      colours=$(od -An -tu2 -v -j 18 "$f" | tr -s ' ' '\n' | grep -v '^$' | sort -u | wc -l)
      ;;
    *) return ;;
  esac
  printf '%-40s %-18s %9s %8s\n' "${f#"$dir"/}" "$format" "$size" "$colours"
}

# The previewer: ImageMagick, GraphicsMagick or netpbm, whichever is installed first in
# that order (DEMO_PREVIEWER=imagemagick, graphicsmagick, netpbm or none chooses). Each
# has its own way with a Targa file's bottom-left origin (descriptor bit 5 clear, the
# rows stored bottom row first): ImageMagick 6 and 7 keep the rows as stored and only
# tag the picture "BottomLeft", which a PNG cannot carry, so -auto-orient turns the
# rows over before writing; GraphicsMagick and netpbm's tgatoppm turn them over while
# reading. A "convert" on the path may be ImageMagick's, GraphicsMagick's or something
# else: it is used only when its -version names ImageMagick.
imagemagick=""
for tool in magick convert-im6.q16 convert-im6 convert; do
  if command -v "$tool" >/dev/null 2>&1 && "$tool" -version 2>/dev/null | head -n 1 | grep -q ImageMagick; then
    imagemagick=$tool
    break
  fi
done
available() {
  case $1 in
    imagemagick) [ -n "$imagemagick" ] ;;
    graphicsmagick) command -v gm >/dev/null 2>&1 ;;
    netpbm) command -v tgatoppm >/dev/null 2>&1 && command -v pnmtopng >/dev/null 2>&1 ;;
    *) return 1 ;;
  esac
}
previewer=${DEMO_PREVIEWER:-}
case $previewer in
  "")
    for kind in imagemagick graphicsmagick netpbm; do
      if available "$kind"; then
        previewer=$kind
        break
      fi
    done
    ;;
  imagemagick | graphicsmagick | netpbm)
    if ! available "$previewer"; then
      echo "demo: DEMO_PREVIEWER=$previewer, but $previewer is not installed" >&2
      exit 1
    fi
    ;;
  none) ;;
  *)
    echo "demo: DEMO_PREVIEWER is imagemagick, graphicsmagick, netpbm or none, not '$previewer'" >&2
    exit 1
    ;;
esac
printf '%-40s %-18s %9s %8s\n' file format size colours
while IFS= read -r f; do describe "$f"; done < <(find "$dir" -type f \( -name '*.pic' -o -name '*.tga' \) | sort)

if [ "$previewer" = none ]; then
  exit 0
elif [ -z "$previewer" ]; then
  echo
  echo "No PNG previews: none of ImageMagick, GraphicsMagick or netpbm is installed"
  echo "(Debian: apt-get install netpbm)."
  exit 0
fi
preview() {
  case $previewer in
    imagemagick) "$imagemagick" "$1" -auto-orient "$2" ;;
    graphicsmagick) gm convert "$1" "$2" ;;
    netpbm) tgatoppm "$1" 2>/dev/null | pnmtopng >"$2" 2>/dev/null ;;
  esac
}
made=0
while IFS= read -r f; do
  preview "$f" "${f%.tga}.png"
  made=$((made + 1))
done < <(find "$dir" -type f -name '*.tga' -newer "$dir/.demo-start" | sort)
echo
echo "$made PNG previews (by $previewer) beside the Targa results, for example:"
find "$dir" -name '*.png' | sort | head -3

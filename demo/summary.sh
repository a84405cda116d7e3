#!/usr/bin/env bash
# After the demo's conversions (demo/run.sh): a table of every file the demo made, each
# marked as a source (what a program read) or a result (what it wrote), and, where
# ImageMagick, GraphicsMagick or netpbm is installed, a PNG preview beside every Targa
# file, the right way up, so that a person can look at it; the closing lines point at
# previews of results.
# Usage: demo/summary.sh DEMO_DIR < ROLES, one "source|result<TAB>path" line per file,
# the path under DEMO_DIR.
set -euo pipefail
dir=${1:?usage: demo/summary.sh DEMO_DIR < ROLES}

# Little-endian words and bytes of a file's header.
byte() { od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' '; }
word() { od -An -tu2 -j "$2" -N 2 "$1" | tr -d ' '; }

# One row: the file, its role, its format, its size in pixels, the entries of the
# palette it carries and the colours its pixels use; "-" where the file does not say
# (the colours are counted for Targa files, whose pixels are colours themselves).
describe() {
  local role=$1 name=$2 f=$dir/$2 format size=- palette=- colours=- preview=-
  case "$f" in
    *.pic)
      local bits planes
      bits=$(($(byte "$f" 10) & 15))
      planes=$((($(byte "$f" 10) >> 4) + 1))
      format="Vendal, mode $(printf "\\$(printf '%03o' "$(byte "$f" 12)")")"
      size="$(word "$f" 2)x$(word "$f" 4)"
      palette=$((1 << (bits * planes)))
      ;;
    *.tga)
      format="Targa, 16-bit"
      size="$(word "$f" 12)x$(word "$f" 14)"
      # Distinct 15-bit values after the 18-byte header.
      colours=$(od -An -tu2 -v -j 18 "$f" | tr -s ' ' '\n' | grep -v '^$' | sort -u | wc -l)
      [ -f "${f%.tga}.png" ] && preview=yes
      ;;
    *.gif)
      format=GIF
      size="$(word "$f" 6)x$(word "$f" 8)"
      local flags
      flags=$(byte "$f" 10)
      ((flags & 128)) && palette=$((2 << (flags & 7)))
      ;;
    *.pcx)
      local pixel_bits
      format=PCX
      size="$(($(word "$f" 8) - $(word "$f" 4) + 1))x$(($(word "$f" 10) - $(word "$f" 6) + 1))"
      pixel_bits=$(($(byte "$f" 3) * $(byte "$f" 65)))
      case $pixel_bits in 3 | 4) palette=16 ;; 8) palette=256 ;; esac
      ;;
    *.bsv) format="BSAVE image" ;;
    *.blk)
      format="block picture"
      size="$(word "$f" 2)x$(word "$f" 4)"
      ;;
    *) format="?" ;;
  esac
  printf '%-20s %-6s %-15s %7s %7s %7s %7s\n' "$name" "$role" "$format" "$size" "$palette" \
    "$colours" "$preview"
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
preview() {
  case $previewer in
    imagemagick) "$imagemagick" "$1" -auto-orient "$2" ;;
    graphicsmagick) gm convert "$1" "$2" ;;
    netpbm) tgatoppm "$1" 2>/dev/null | pnmtopng >"$2" 2>/dev/null ;;
  esac
}

roles=()
names=()
while IFS=$'\t' read -r role name; do
  roles+=("$role")
  names+=("$name")
done
made=0
if [ -n "$previewer" ] && [ "$previewer" != none ]; then
  for name in "${names[@]}"; do
    case $name in
      *.tga)
        preview "$dir/$name" "$dir/${name%.tga}.png"
        made=$((made + 1))
        ;;
    esac
  done
fi

echo "What the demo made, each file a source (what a program read) or a result (what it"
echo "wrote); palette: the entries the file carries; colours: the colours its pixels use;"
echo "preview: a PNG of the same name beside it."
printf '%-20s %-6s %-15s %7s %7s %7s %7s\n' file role format size palette colours preview
for i in "${!names[@]}"; do describe "${roles[$i]}" "${names[$i]}"; done
echo

if [ "$previewer" = none ]; then
  exit 0
elif [ -z "$previewer" ]; then
  echo "No PNG previews: none of ImageMagick, GraphicsMagick or netpbm is installed."
  echo "Install one (sudo apt-get install netpbm) and run the demo again;"
  echo "./build.sh demo installs netpbm itself unless DEMO_PREVIEWER=none."
  exit 0
fi
# Results to look at first: a picture of each mode back as Targa beside the drawn one,
# and a GIF's conversion.
echo "$made PNG previews (by $previewer), the right way up. Results to open, in $dir:"
pointer() {
  [ -f "$dir/$1" ] && printf '  %-19s %s\n' "$1" "$2"
  return 0
}
pointer back/L/sunset.png "kelvat's 256-colour picture of L/sunset.tga, back as Targa"
pointer back/G/sunset.png "the same in the EGA's 16 colours (L/sunset.png: the source)"
pointer formats/clouds.png "a GIF converted by zorvel"

#!/usr/bin/env bash
# After `make demo`: a short table of the pictures the demo made (file, format, size,
# colours) and, where ImageMagick or netpbm is installed, a PNG preview beside every
# Targa result so that a person can look at it.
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

printf '%-40s %-18s %9s %8s\n' file format size colours
while IFS= read -r f; do describe "$f"; done < <(find "$dir" -type f \( -name '*.pic' -o -name '*.tga' \) | sort)

previewer=""
if command -v convert >/dev/null 2>&1; then
  previewer=imagemagick
elif command -v tgatoppm >/dev/null 2>&1 && command -v pnmtopng >/dev/null 2>&1; then
  previewer=netpbm
fi
if [ -z "$previewer" ]; then
  echo
  echo "No PNG previews: neither ImageMagick (convert) nor netpbm (tgatoppm, pnmtopng) is installed."
  exit 0
fi
made=0
while IFS= read -r f; do
  case $previewer in
    imagemagick) convert "$f" "${f%.tga}.png" ;;
    netpbm) tgatoppm "$f" 2>/dev/null | pnmtopng > "${f%.tga}.png" 2>/dev/null ;;
  esac
  made=$((made + 1))
done < <(find "$dir" -type f -name '*.tga' -newer "$dir/.demo-start" | sort)
echo
echo "$made PNG previews (by $previewer) beside the Targa results, for example:"
find "$dir" -name '*.png' | sort | head -3

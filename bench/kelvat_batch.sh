#!/bin/bash
# Times the whole kelvat process on a batch of 20 different 320x200 16-bit Targa
# sources converted in one run (one shared palette, mode L, the default switches)
# against ImageMagick doing the same job in the same script run: reading the 20
# sources, choosing one 256-colour palette for all of them without dithering and
# writing 20 run-length packed palette pictures (BMP, RLE8).
#   bench/kelvat_batch.sh [runs]
# BUILD (default build) is the build folder holding kelvat and make_sources. runs
# (default 9) is how many times each is timed; the runs alternate, so both see the same
# machine load, and the medians are compared. Outputs are removed before every run, so
# each run creates its files afresh. kelvat's 20 pictures must come out byte for byte
# the same in every run. IMAGEMAGICK names ImageMagick's convert (default
# /usr/bin/convert, Debian's imagemagick); without it the comparison is skipped. With
# MIN_RATIO set (for example MIN_RATIO=30) the script fails when kelvat is not that
# many times faster. Beside the ratio of the medians the script prints the median of
# the runs' own ratios (the two runs of a round follow each other within a second, so
# this holds better while the machine's load comes and goes), and for each program the
# runs whose wall time exceeded their CPU time by more than 6 ms: a run that waits for
# the host (a stall at exit, say) shows there even when the medians hide it.
#
# The ImageMagick command is `convert batch*.tga +dither +map out_%02d.bmp`: +map alone
# quantises all pictures together to one colour map. Adding -colors 240 would first
# quantise every picture on its own (in this ImageMagick -colors is an operator, not a
# setting for +map), and building a 240-colour palette image for -remap classifies
# every picture twice; both are slower, so the comparison uses the fastest equivalent.
set -euo pipefail

build=${BUILD:-build}
runs=${1:-9}
count=20
kelvat=$(realpath -e "$build/kelvat" 2>/dev/null || true)
make_sources=$build/make_sources
imagemagick=${IMAGEMAGICK:-/usr/bin/convert}

for program in "$kelvat" "$make_sources"; do
  if [[ -z $program || ! -x $program ]]; then
    echo "kelvat_batch.sh: $build/kelvat and $build/make_sources must be built first (make)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" "$work/im"
"$make_sources" --batch "$count" "$work/src"

# The two clocks: stamp (wall) and child_cpu (CPU of the runs so far).
source "$(dirname "${BASH_SOURCE[0]}")/batch_clocks.sh"
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# How many of the runs (nanoseconds of wall time over CPU time, one a line) waited
# more than 6 ms, as "N of M runs".
waits() { awk '$1 > 6000000 { n++ } END { printf "%d of %d runs", n, NR }'; }

have_imagemagick=0
if [[ -x $imagemagick ]] && "$imagemagick" -version 2>/dev/null | grep -q ImageMagick; then
  have_imagemagick=1
else
  echo "ImageMagick's convert is not installed ($imagemagick; Debian: apt-get install imagemagick):"
  echo "timing kelvat alone, without the comparison."
fi

kelvat_times=() kelvat_idle=()
imagemagick_times=() imagemagick_idle=()
first_sums=
for ((r = 0; r < runs; r++)); do
  rm -f "$work"/src/*.pic
  # kelvat expands the wildcard itself, as on DOS: 20 names would not fit the
  # 127-character command tail.
  cd "$work/src"
  status=0
  child_cpu c0
  stamp t0
  "$kelvat" 'batch*.tga' >"$work/console.txt" || status=$?
  stamp t1
  child_cpu c1
  cd "$OLDPWD"
  if ((status != 0)); then
    echo "kelvat_batch.sh: kelvat failed:" >&2
    tr -d '\r' <"$work/console.txt" >&2
    exit 1
  fi
  kelvat_times+=($((t1 - t0)))
  kelvat_idle+=($((t1 - t0 - (c1 - c0))))
  pictures=("$work"/src/*.pic)
  if ((${#pictures[@]} != count)); then
    echo "kelvat_batch.sh: kelvat wrote ${#pictures[@]} pictures, not $count" >&2
    exit 1
  fi
  sums=$(cd "$work/src" && sha256sum -- *.pic)
  if [[ -z $first_sums ]]; then
    first_sums=$sums
  elif [[ $sums != "$first_sums" ]]; then
    echo "kelvat_batch.sh: run $((r + 1)) wrote pictures that differ from the first run's:" >&2
    diff <(echo "$first_sums") <(echo "$sums") >&2 || true
    exit 1
  fi

  if ((have_imagemagick)); then
    rm -f "$work"/im/*
    child_cpu c0
    stamp t0
    "$imagemagick" "$work"/src/batch*.tga +dither +map "$work/im/out_%02d.bmp"
    stamp t1
    child_cpu c1
    imagemagick_times+=($((t1 - t0)))
    imagemagick_idle+=($((t1 - t0 - (c1 - c0))))
    written=("$work"/im/out_*.bmp)
    if ((${#written[@]} != count)); then
      echo "kelvat_batch.sh: ImageMagick wrote ${#written[@]} pictures, not $count" >&2
      exit 1
    fi
  fi
done

colours=$(tr -d '\r' <"$work/console.txt" | grep -m1 'total colors$' || true)
kelvat_ms=$(printf '%s\n' "${kelvat_times[@]}" | median | awk '{ printf "%.1f", $1 / 1e6 }')
echo "batch: $count sources of 320x200, one shared palette (kelvat: ${colours:-?}); $runs runs each"
printf '%-34s %8s ms (median)\n' "kelvat, mode L" "$kelvat_ms"
printf '%-34s %s\n' "  wall over CPU time by > 6 ms" "$(printf '%s\n' "${kelvat_idle[@]}" | waits)"
echo "kelvat's $count pictures: byte for byte the same in all $runs runs"
if ((have_imagemagick)); then
  im_ms=$(printf '%s\n' "${imagemagick_times[@]}" | median | awk '{ printf "%.1f", $1 / 1e6 }')
  printf '%-34s %8s ms (median)\n' "ImageMagick convert +dither +map" "$im_ms"
  printf '%-34s %s\n' "  wall over CPU time by > 6 ms" "$(printf '%s\n' "${imagemagick_idle[@]}" | waits)"
  paired=$(for ((i = 0; i < runs; i++)); do
    awk -v m="${imagemagick_times[i]}" -v k="${kelvat_times[i]}" 'BEGIN { print m / k }'
  done | median)
  awk -v k="$kelvat_ms" -v m="$im_ms" -v p="$paired" -v min="${MIN_RATIO:-}" 'BEGIN {
    ratio = m / k
    printf "%-34s %8.1f times faster (run by run %.1f)\n", "kelvat", ratio, p
    if (min != "" && ratio < min + 0) {
      printf "kelvat_batch.sh: ratio %.1f is below %s\n", ratio, min > "/dev/stderr"
      exit 1
    }
  }'
fi

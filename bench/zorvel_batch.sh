#!/bin/bash
# Whole runs of zorvel against peers doing the same conversion, side by side in one
# run (the contenders alternate in rounds, so all see the same machine load):
#   a) 100 different 320x200 256-colour GIFs, converted by one zorvel run through its
#      own quoted wildcard ('*.gif'), against GraphicsMagick (gm mogrify -format tga)
#      and against the I/O floor: cat of the inputs plus cp of the expected outputs;
#   b) 20 different 640x480 16-colour planar PCX files, against ffmpeg's image2 reader
#      writing TGA (one ffmpeg run over the numbered sequence).
#   bench/zorvel_batch.sh [build dir] [rounds]
# The inputs come from build/make_zorvel_samples. A peer that is not installed is
# skipped with a message (apt-get install graphicsmagick ffmpeg). Every zorvel run's
# outputs are compared with the first run's, byte for byte. Each contender's time is
# the median of its rounds (the mean is shown beside it): on a shared machine a round
# now and then waits for the disk's writeback of the rounds before, and the median
# keeps that from deciding the comparison, the same way for every contender. Beside
# each ratio of medians stands the median of the rounds' own ratios, and beside each
# contender the rounds whose wall time exceeded the CPU time they took by more than
# 6 ms: a run that waits for the host (a stall at exit, say) shows there even when the
# medians hide it.
set -euo pipefail

build=${1:-build}
rounds=${2:-11}
zorvel=$(realpath "$build/zorvel")
samples=$(realpath "$build/make_zorvel_samples")
for p in "$zorvel" "$samples"; do
  [[ -x $p ]] || { echo "zorvel_batch.sh: $p is missing; build it first (make bench)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/gif" "$work/pcx"
"$samples" --gif 100 "$work/gif"
"$samples" --pcx 20 "$work/pcx"

# The two clocks: stamp (wall) and child_cpu (CPU of the runs so far).
source "$(dirname "${BASH_SOURCE[0]}")/batch_clocks.sh"
have() { command -v "$1" >/dev/null 2>&1; }
# Runs "$@" in a fresh copy of the inputs of $1 (a folder under $work) and appends the
# elapsed nanoseconds to the array named by $2, and the nanoseconds by which they
# exceeded the CPU time the run took to the array named by $2_idle. The copy is made
# before the clock starts and removed after it stops.
timed() {
  local inputs=$1 pattern=$3
  local -n samples=$2 idle=${2}_idle
  shift 3
  rm -rf "$work/run" && mkdir "$work/run" && cp "$work/$inputs"/$pattern "$work/run/"
  local t0 t1 c0 c1
  cd "$work/run"
  child_cpu c0
  stamp t0
  "$@" >/dev/null
  stamp t1
  child_cpu c1
  cd "$OLDPWD"
  samples+=($((t1 - t0)))
  idle+=($((t1 - t0 - (c1 - c0))))
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mean() { printf '%s\n' "$@" | awk '{ s += $1 } END { print s / NR }'; }

# The outputs of the first zorvel run are the expected files of the I/O floor.
first_outputs() {
  local name=$1
  if [[ ! -d $work/$name.expected ]]; then
    mkdir "$work/$name.expected" && cp "$work/run"/*.tga "$work/$name.expected/"
  else
    for f in "$work/$name.expected"/*.tga; do
      cmp -s "$f" "$work/run/$(basename "$f")" || { echo "zorvel_batch.sh: $f changed between runs" >&2; exit 1; }
    done
  fi
}

report() {  # label samples...
  local label=$1
  shift
  printf '  %-44s %9.1f ms  (mean %.1f)\n' "$label" "$(awk -v t="$(median "$@")" 'BEGIN { print t / 1e6 }')" \
    "$(awk -v t="$(mean "$@")" 'BEGIN { print t / 1e6 }')"
}
# The rounds of the array named $1 whose wall time exceeded their CPU time by more
# than 6 ms (from $1_idle), as a count and a share.
report_waits() {  # label name
  local -n waits=${2}_idle
  local n=0 w
  for w in "${waits[@]}"; do ((w > 6000000)) && n=$((n + 1)); done
  printf '  %-44s %5d of %d rounds (%.0f%%)\n' "$1" "$n" "${#waits[@]}" "$(awk -v n=$n -v t=${#waits[@]} 'BEGIN { print 100 * n / t }')"
}
# The median of the rounds' own ratios (round r of the array named $1 over round r of
# $2): the two runs of a round follow each other within a fraction of a second, so
# this holds better than the ratio of the medians when the machine's load comes and
# goes during the script. Printed beside the ratio of the medians, which decides.
paired() {  # name-a name-b
  local -n a=$1 b=$2
  local i out=()
  for ((i = 0; i < ${#a[@]}; i++)); do out+=("$(awk -v x="${a[i]}" -v y="${b[i]}" 'BEGIN { print x / y }')"); done
  median "${out[@]}"
}
ratio_and_paired() {  # label name-a name-b goal-text
  local -n ra=$2 rb=$3
  printf '  %-44s %9.2f  (%s; round by round %.2f)\n' "$1" \
    "$(awk -v a="$(median "${ra[@]}")" -v b="$(median "${rb[@]}")" 'BEGIN { print a / b }')" "$4" \
    "$(paired "$2" "$3")"
}

# One round of the I/O floor for the inputs of folder $1: cat of the inputs and cp of
# the first zorvel run's outputs, appended to `floor`.
floor_round() {
  mkdir -p "$work/floor" && rm -f "$work/floor"/*
  local t0 t1
  stamp t0
  cat "$work/$1"/*."$1" >/dev/null
  cp "$work/$1.expected"/*.tga "$work/floor/"
  stamp t1
  floor+=($((t1 - t0)))
}

report_against_floor() {  # extension goal-text
  report "zorvel '*.$1' (one run)" "${z[@]}"
  report_waits "zorvel: wall time over CPU time by > 6 ms" z
  report "I/O floor (cat inputs, cp expected outputs)" "${floor[@]}"
  ratio_and_paired "zorvel / I/O floor" z floor "$2"
}

echo "a) 100 GIFs, 320x200, 256 colours ($rounds rounds, median time per round)"
z=() gm=() floor=() z_idle=() gm_idle=()
have gm || echo "  GraphicsMagick (gm) is not installed: skipped (apt-get install graphicsmagick)"
for ((r = 0; r < rounds; r++)); do
  timed gif z '*.gif' "$zorvel" /s '*.gif'
  first_outputs gif
  if have gm; then timed gif gm '*.gif' gm mogrify -format tga '*.gif'; fi
  floor_round gif
done
report_against_floor gif "for comparison; the 1.5 goal is retired, see bench/RESULTS.md"
if have gm; then
  report "gm mogrify -format tga" "${gm[@]}"
  report_waits "gm: wall time over CPU time by > 6 ms" gm
  ratio_and_paired "GraphicsMagick / zorvel" gm z "goal: at least 3"
fi

echo "b) 20 PCX files, 640x480, 16 colours in four planes ($rounds rounds, median time per round)"
z=() ff=() floor=() z_idle=() ff_idle=()
have ffmpeg || echo "  ffmpeg is not installed: skipped (apt-get install ffmpeg)"
for ((r = 0; r < rounds; r++)); do
  timed pcx z '*.pcx' "$zorvel" /s '*.pcx'
  first_outputs pcx
  if have ffmpeg; then
    timed pcx ff '*.pcx' ffmpeg -nostdin -loglevel error -y -i p%03d.pcx -f image2 q%03d.tga
  fi
  floor_round pcx
done
report_against_floor pcx "for comparison"
if have ffmpeg; then
  report "ffmpeg image2 sequence to TGA (one run)" "${ff[@]}"
  report_waits "ffmpeg: wall time over CPU time by > 6 ms" ff
  ratio_and_paired "ffmpeg / zorvel" ff z "goal: at least 10"
fi

#!/bin/bash
# Times a program that returns at once against /bin/true, side by side in one run:
# the runs alternate in rounds, so both see the same machine load.
#   bench/startup.sh [program] [runs]
# program defaults to build/empty_program, runs to 500. With MAX_RATIO set (for
# example MAX_RATIO=1.5) the script fails when the program costs more than that
# many times /bin/true.
set -euo pipefail

program=${1:-build/empty_program}
runs=${2:-500}
rounds=10
per_round=$(((runs + rounds - 1) / rounds))
runs=$((per_round * rounds))
true_program=/bin/true

if [[ ! -x $program ]]; then
  echo "startup.sh: $program is not an executable; build it first (make bench)" >&2
  exit 1
fi
"$program" >/dev/null || {
  echo "startup.sh: $program does not exit with 0" >&2
  exit 1
}

now_ns() { date +%s%N; }

batch() {
  local p=$1 i
  for ((i = 0; i < per_round; i++)); do "$p" >/dev/null; done
}

total_program=0
total_true=0
for ((r = 0; r < rounds; r++)); do
  t0=$(now_ns)
  batch "$true_program"
  t1=$(now_ns)
  batch "$program"
  t2=$(now_ns)
  total_true=$((total_true + t1 - t0))
  total_program=$((total_program + t2 - t1))
done

awk -v p="$total_program" -v t="$total_true" -v n="$runs" -v name="$program" \
  -v max="${MAX_RATIO:-}" 'BEGIN {
  printf "%-28s %8.3f ms per run\n", "/bin/true", t / n / 1e6
  printf "%-28s %8.3f ms per run\n", name, p / n / 1e6
  ratio = p / t
  printf "%-28s %8.2f\n", "ratio", ratio
  if (max != "" && ratio > max + 0) {
    printf "startup.sh: ratio %.2f is above %s\n", ratio, max > "/dev/stderr"
    exit 1
  }
}'

#!/bin/bash
# Counts the host calls of `zorvel /s '*.gif'` (strace -c -f) over 100 and over 200
# different 320x200 GIFs, names spelled as on disk, first with every output new and
# then with every output replacing the one the first run wrote, and fails when the
# calls per converted GIF rise above what they are:
#   bench/host_calls.sh [build dir]
# A GIF's own calls are the difference between the two batches over the 100 GIFs more
# (so that starting the process, the wildcard's listing and the directory's watch,
# paid once a run, are left out): its open, fstat, one read (the picture; the two DOS
# reads that then meet the end of the file, the decoder's and the look for a further
# image, find it in what was read ahead) and close; the output's file (unnamed when
# new, else under a temporary name), one write at its close (its bytes are held until
# then), the close, and the link or the rename; the search's stat of it; and one call
# each for the two names the run's check of outputs against sources resolves and for
# the output's name at its create (the kept listing's reports, or a stat where the name
# is there): 12, a little less for new outputs since the 200-GIF folder is watched
# after fewer listings. The calls per GIF
# of the 100-GIF batch as a whole, and its calls by kind, are printed beside them.
# MAX_NEW and MAX_REPLACED (defaults 11.75 and 12.25, what they are and a quarter of a
# call, so that one call more a GIF fails) set the limits. Without strace the script
# says so and exits with 77 (a skipped test for CTest).
set -euo pipefail

build=${1:-build}
max_new=${MAX_NEW:-11.75}
max_replaced=${MAX_REPLACED:-12.25}
zorvel=$(realpath "$build/zorvel")
samples=$(realpath "$build/make_zorvel_samples")
for p in "$zorvel" "$samples"; do
  [[ -x $p ]] || { echo "host_calls.sh: $p is missing; build it first (make)" >&2; exit 1; }
done
if ! command -v strace >/dev/null 2>&1; then
  echo "host_calls.sh: strace is not installed (apt-get install strace): nothing counted"
  exit 77
fi

# Under the build folder rather than /tmp: the folders on the way to the run's folder
# are watched, and a busy /tmp reports other programs' files all the time.
work=$(mktemp -d "$(realpath "$build")/host-calls.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The folder's listing is kept only on a file system that reports every change; on
# another (a network file system, say) every name is looked for afresh, as it must be,
# and the counts here do not apply.
case $(stat -f -c %T "$work") in
  ext2/ext3 | tmpfs | ramfs | xfs | btrfs | f2fs | overlayfs) ;;
  *)
    echo "host_calls.sh: $work is on a $(stat -f -c %T "$work") file system, whose listings are not kept: nothing counted"
    exit 77
    ;;
esac
mkdir "$work/all"
"$samples" --gif 200 "$work/all" >/dev/null

total() { awk '$NF == "total" { print $(NF - 2) + 0 }' "$1"; }

# count N: the batch of the first N GIFs, new then replaced; sets new_N and replaced_N
# and keeps the tables.
count() {
  local n=$1
  rm -rf "$work/run" && mkdir "$work/run"
  local i=0 f
  for f in "$work"/all/*.gif; do
    ((i++ < n)) || break
    cp "$f" "$work/run/"
  done
  (cd "$work/run" && strace -c -f -o "$work/new.$n" "$zorvel" /s '*.gif' >/dev/null)
  (cd "$work/run" && strace -c -f -o "$work/replaced.$n" "$zorvel" /s '*.gif' >/dev/null)
  printf -v "new_$n" '%s' "$(total "$work/new.$n")"
  printf -v "replaced_$n" '%s' "$(total "$work/replaced.$n")"
}
count 100
count 200

table() {  # the calls of a strace -c table by kind, failing ones in brackets
  awk 'NR > 2 && $1 !~ /^-/ && $NF != "total" {
         calls = $4; errors = (NF == 6) ? $5 : 0
         printf "%s %d%s\n", $NF, calls, errors ? " (" errors " failing)" : ""
       }' "$1" | sort -k2,2nr | head -n 12 | paste -sd, | sed 's/,/, /g'
}
echo "host calls of zorvel /s '*.gif', names spelled as on disk"
for kind in new replaced; do
  a=${kind}_100 b=${kind}_200
  awk -v kind="$kind" -v a="${!a}" -v b="${!b}" 'BEGIN {
    printf "  %-9s outputs: %6.2f a GIF (%d calls for 100, %d for 200); %.2f a GIF of the 100-GIF batch as a whole\n",
      kind, (b - a) / 100, a, b, a / 100 }'
  echo "            100 GIFs by kind: $(table "$work/$kind.100")"
done
status=0
check() {  # kind calls-100 calls-200 limit
  awk -v kind="$1" -v a="$2" -v b="$3" -v max="$4" 'BEGIN {
    if ((b - a) / 100 <= max) exit 0
    printf "host_calls.sh: %s outputs take %.2f host calls a GIF, more than %s\n", kind, (b - a) / 100, max > "/dev/stderr"
    exit 1 }'
}
check new "$new_100" "$new_200" "$max_new" || status=1
check replaced "$replaced_100" "$replaced_200" "$max_replaced" || status=1
exit $status

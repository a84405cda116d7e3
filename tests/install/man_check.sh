#!/usr/bin/env bash
# The manual pages format without a warning (groff -man -ww), have the sections a
# reader looks for, and name every switch of the program's own usage text.
# Usage: man_check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
if ! command -v groff >/dev/null; then
  echo "SKIP: groff is not installed (Debian: groff-base)"
  exit 77
fi
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for p in zorvel kelvat; do
  page="$src/man/$p.1"
  [ -f "$page" ] || fail "no $page"
  warnings=$(groff -man -Tutf8 -ww -t -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$p.1: $warnings"
  text=$(groff -man -Tutf8 -t -P -cbou "$page" 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "LIMITS OF THE PC" "EXIT STATUS" \
    DIAGNOSTICS EXAMPLES "DECISIONS AND MENDS" "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || fail "$p.1 has no $section section"
  done
  # Every switch the usage text names, as in "KELVAT {/s /b:begcolor ...}".
  if [ -x "$build/$p" ]; then
    usage=$("$build/$p" | tr -d '\r' || true)
    for switch in $(grep -o '/[a-z]:\?' <<<"$usage" | sort -u); do
      grep -q -- "$switch" <<<"$text" || fail "$p.1 does not describe $switch"
    done
  fi
done
echo "manual pages: no warnings, every section and switch"

#!/usr/bin/env bash
# ./build.sh's set-up on a machine that lacks what its step needs, with stand-ins for
# apt-get, sudo, id and make on a PATH of its own: what each step asks apt-get for (the
# previewer with the demo unless DEMO_PREVIEWER=none, GNU parallel and rsync with the
# tests), that the terminal gets one line per install step while apt-get's output and
# debconf's warnings go to the log, what a failing apt-get shows, and the message when
# there is neither root nor sudo. Nothing is installed.
# Usage: setup_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

bin=$tmp/bin
mkdir -p "$bin"
# The few real tools the scripts use; nothing else is on the PATH, so cmake, g++ and
# every image tool count as missing.
for tool in bash env dirname mkdir tail sed grep head cat printf tr rm; do
  real=$(command -v "$tool") || fail "no $tool here"
  ln -s "$real" "$bin/$tool"
done
# apt-get: notes each call, writes what apt writes to both streams (a debconf warning
# on standard error), and fails when APT_FAILS is set.
cat >"$bin/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $*" >>"$CALLS"
echo "Reading package lists..."
echo "debconf: delaying package configuration, since apt-utils is not installed" >&2
[ -z "${APT_FAILS:-}" ] || { echo "E: Unable to locate package nothere"; exit 100; }
echo "DEBIAN_FRONTEND=$DEBIAN_FRONTEND DEBCONF_NOWARNINGS=$DEBCONF_NOWARNINGS" >>"$CALLS"
EOF
# make: the step build.sh hands over to.
cat >"$bin/make" <<'EOF'
#!/bin/bash
echo "make $*" >>"$CALLS"
EOF
# id: root unless NOT_ROOT is set.
cat >"$bin/id" <<'EOF'
#!/bin/bash
[ -n "${NOT_ROOT:-}" ] && echo 1000 || echo 0
EOF
chmod +x "$bin"/apt-get "$bin"/make "$bin"/id

export CALLS=$tmp/calls
# Runs build.sh STEP with the stand-ins; its standard output and error apart.
setup() {
  : >"$CALLS"
  rm -f "$tmp/build/install.log"
  set +e
  env -i PATH="$bin" CALLS="$CALLS" HOME="$tmp" BUILD="$tmp/build" "$@" \
    bash "$src/build.sh" "$step" >"$tmp/out" 2>"$tmp/err"
  status=$?
  set -e
}
installed() { grep '^apt-get .* install ' "$CALLS" | sed 's/.* --no-install-recommends //'; }

step=demo
setup
[ "$status" = 0 ] || fail "build.sh demo: exit $status: $(cat "$tmp/err")"
[ "$(installed)" = "cmake g++ netpbm" ] || fail "build.sh demo installed: $(installed)"
grep -q "^make -C $src --no-print-directory demo$" "$CALLS" || fail "no make demo after the install"
grep -q "^DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes$" "$CALLS" ||
  fail "apt-get ran without DEBIAN_FRONTEND=noninteractive and DEBCONF_NOWARNINGS=yes"
# One line for what is installed and where apt-get's output goes, one per step.
expected="build.sh: installing with apt-get as root: cmake g++ netpbm (apt-get's output: $tmp/build/install.log)
build.sh: updating the package lists ... done in N s
build.sh: installing 3 packages and what they need ... done in N s"
[ "$(sed 's/done in [0-9]* s$/done in N s/' "$tmp/out")" = "$expected" ] ||
  fail "the set-up printed: $(cat "$tmp/out")"
[ ! -s "$tmp/err" ] || fail "the set-up wrote on standard error: $(cat "$tmp/err")"
grep -q "^debconf: delaying package configuration" "$tmp/build/install.log" ||
  fail "debconf's warning is not in the log"
grep -q "^Reading package lists" "$tmp/build/install.log" || fail "apt-get's output is not in the log"

step=demo
setup DEMO_PREVIEWER=none
[ "$(installed)" = "cmake g++" ] || fail "DEMO_PREVIEWER=none installed: $(installed)"
setup DEMO_PREVIEWER=graphicsmagick
[ "$(installed)" = "cmake g++ graphicsmagick" ] || fail "DEMO_PREVIEWER=graphicsmagick: $(installed)"

# The build alone takes no previewer; the tests take everything their checks run.
step=all
setup
[ "$(installed)" = "cmake g++" ] || fail "build.sh installed: $(installed)"
step=test
setup
# GoogleTest is looked for by its header, which the stand-ins cannot hide.
gtest=" libgtest-dev"
[ ! -f /usr/include/gtest/gtest.h ] && [ ! -f /usr/local/include/gtest/gtest.h ] || gtest=""
[ "$(installed)" = "cmake g++$gtest groff-base imagemagick graphicsmagick netpbm giflib-tools ffmpeg parallel rsync" ] ||
  fail "build.sh test installed: $(installed)"

# apt-get fails: the step says so, the end of the log follows on standard error, and
# the build does not start.
step=demo
setup APT_FAILS=1
[ "$status" = 1 ] || fail "a failing apt-get gave exit $status"
[ "$(tail -n 1 "$tmp/out")" = "build.sh: updating the package lists ... failed" ] ||
  fail "a failing step printed: $(cat "$tmp/out")"
grep -q "build.sh: the end of apt-get's output ($tmp/build/install.log has all of it):" "$tmp/err" ||
  fail "no pointer to the log: $(cat "$tmp/err")"
grep -q "E: Unable to locate package" "$tmp/err" || fail "the log's end is not shown"
! grep -q '^make ' "$CALLS" || fail "make ran after a failed install"

# Neither root nor sudo: a message naming the packages, nothing run.
setup NOT_ROOT=1
[ "$status" = 1 ] || fail "without root or sudo: exit $status"
grep -q "installing them takes root" "$tmp/err" || fail "without root or sudo: $(cat "$tmp/err")"
grep -q "cmake g++ netpbm" "$tmp/err" || fail "the message does not name the packages"
[ ! -s "$CALLS" ] || fail "something ran without root: $(cat "$CALLS")"

# Through sudo: the same steps, each apt-get call behind sudo.
cat >"$bin/sudo" <<'EOF'
#!/bin/bash
echo "sudo $1" >>"$CALLS"
[ "$1" = -n ] && exit 0
exec "$@"
EOF
chmod +x "$bin/sudo"
setup NOT_ROOT=1
[ "$status" = 0 ] || fail "through sudo: exit $status: $(cat "$tmp/err")"
grep -q "^build.sh: installing with apt-get through sudo: cmake g++ netpbm" "$tmp/out" ||
  fail "through sudo printed: $(cat "$tmp/out")"
[ "$(grep -c '^sudo env' "$CALLS")" = 2 ] || fail "apt-get did not run through sudo: $(cat "$CALLS")"
echo "set-up: the packages of each step, one line a step, apt-get's output in the log"

#!/bin/bash
# The clocks the batch scripts read, sourced by zorvel_batch.sh and kelvat_batch.sh.
# child_cpu writes its scratch file into $work, which the script has made.

# The clock is read without starting a process (bash's EPOCHREALTIME), so that what is
# timed is the command alone: a `date` for each reading, or a subshell around the
# command, would add a millisecond or more to every run, most of a fast program's time.
stamp() {
  local t=$EPOCHREALTIME
  printf -v "$1" '%s' "$((10#${t/./} * 1000))"
}

# The CPU time, user and system, that the children of this shell have taken so far, in
# nanoseconds (to the millisecond the shell reports), into the variable named $1.
# `times` is a builtin and the sums are the shell's own, so nothing is started; its
# output goes through a file, since a command substitution would run it in a
# subshell, whose children have taken none (and would count as a child itself).
child_cpu() {
  times >"$work/times"
  local _ t total=0
  local -a c
  { read -r _; read -r -a c; } <"$work/times"
  for t in "${c[@]}"; do  # 0m1.234s
    t=${t%s}
    local m=${t%%m*} s=${t#*m}
    total=$((total + 10#$m * 60000 + 10#${s%.*} * 1000 + 10#${s#*.}))
  done
  printf -v "$1" '%s' "$((total * 1000000))"
}

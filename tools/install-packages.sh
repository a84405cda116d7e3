#!/usr/bin/env bash
# Installs Debian packages with apt-get, for ./build.sh and .ci/run: directly as root,
# through sudo for anyone else. It prints one line per step (the package lists, then
# the packages) and keeps apt-get's own output, debconf's warnings included, in a log
# file; when a step fails it shows the end of that log and says where the rest is.
#
# Usage: tools/install-packages.sh [--log FILE] [--as NAME] PACKAGE...
#   --log FILE  apt-get's output (default: build/install.log beside this script's
#               folder); the folder is made, an older log is replaced
#   --as NAME   the word that starts each line (default: install-packages.sh)
#   --with-recommends  what the packages recommend too (by default only what they need)
# Nothing is done without a package. Exit code 1, with a message naming the packages,
# when there is no apt-get, or neither root nor sudo.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
log=$root/build/install.log
as=install-packages.sh
recommends=--no-install-recommends
while [ $# -gt 0 ]; do
  case $1 in
    --log)
      log=${2:?--log needs a file}
      shift 2
      ;;
    --as)
      as=${2:?--as needs a name}
      shift 2
      ;;
    --with-recommends)
      recommends=--install-recommends
      shift
      ;;
    --)
      shift
      break
      ;;
    -*)
      echo "install-packages.sh: unknown option '$1'" >&2
      exit 2
      ;;
    *) break ;;
  esac
done
packages=("$@")
[ "${#packages[@]}" -gt 0 ] || exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "$as: this needs ${packages[*]} (Debian's package names), and there is no apt-get" \
    "here: install them and run it again" >&2
  exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
  how="as root"
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
  how="through sudo"
  # sudo's password prompt, if it has one, comes now and not behind a redirection.
  if ! sudo -n true 2>/dev/null; then
    sudo -v || {
      echo "$as: sudo refused; install ${packages[*]} and run it again" >&2
      exit 1
    }
  fi
else
  echo "$as: this needs ${packages[*]}, and installing them takes root: run it as root," \
    "or install sudo, or have them installed (apt-get install ${packages[*]})" >&2
  exit 1
fi

mkdir -p "$(dirname "$log")"
: >"$log"
shown_log=${log#"$PWD"/}
echo "$as: installing with apt-get $how: ${packages[*]} (apt-get's output: $shown_log)"

# No questions, and none of debconf's warnings about the dialog frontends or apt-utils
# it cannot find on a minimal system: they go to the log with the rest.
apt_env=(env DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes)
apt_options=(-q -y -o Dpkg::Use-Pty=0 -o APT::Color=0)

# One step: its line, apt-get into the log, then "done in N s" or the end of the log.
step() {
  local what=$1 start=$SECONDS
  shift
  printf '%s: %s ... ' "$as" "$what"
  {
    echo "=== $what: $*"
    "${as_root[@]}" "${apt_env[@]}" "$@"
  } >>"$log" 2>&1 || {
    echo "failed"
    echo "$as: the end of apt-get's output ($shown_log has all of it):" >&2
    tail -n 15 "$log" | sed 's/^/  /' >&2
    exit 1
  }
  echo "done in $((SECONDS - start)) s"
}

step "updating the package lists" apt-get "${apt_options[@]}" update
step "installing ${#packages[@]} package$([ "${#packages[@]}" -eq 1 ] || echo s) and what they need" \
  apt-get "${apt_options[@]}" install "$recommends" "${packages[@]}"

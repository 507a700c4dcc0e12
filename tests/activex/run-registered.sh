#!/usr/bin/env bash
# run-registered.sh <wine> <work folder> <COM server>... -- <program> [args...]
# Registers each COM server for the wine session's user, copies the user's classes to the
# machine's (wine resolves classes there only), then runs the program under wine in the work
# folder. The adapter's classes point at the copy registered last.
set -uo pipefail
wine=$1 work=$2
shift 2

# Each step runs quietly; one that fails shows what wine said, its errors included, which the
# session's WINEDEBUG=-all would hide (the loader's own, for one). A file, not a pipe: wine's
# background processes may keep the descriptor open.
step() { # message, command...
  local message=$1 log
  shift
  log=$(mktemp) || exit 1
  if ! WINEDEBUG=-all,err+all "$@" </dev/null >"$log" 2>&1; then
    echo "$message"
    cat "$log"
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
}

while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  step "cannot register $1" "$wine" regsvr32 "$1"
  shift
done
shift
step "cannot copy the user's classes" "$wine" reg copy 'HKCU\Software\Classes' 'HKLM\Software\Classes' /s /f
cd "$work" && exec "$wine" "$@"

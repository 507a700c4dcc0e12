#!/usr/bin/env bash
# run-registered.sh <wine> <work folder> <COM server>... -- <program> [args...]
# Registers each COM server for the wine session's user, copies the user's classes to the
# machine's (wine resolves classes there only), then runs the program under wine in the work
# folder. The adapter's classes point at the copy registered last.
set -uo pipefail
wine=$1 work=$2
shift 2
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  "$wine" regsvr32 /s "$1" </dev/null >/dev/null 2>&1 || { echo "cannot register $1"; exit 1; }
  shift
done
shift
"$wine" reg copy 'HKCU\Software\Classes' 'HKLM\Software\Classes' /s /f </dev/null >/dev/null 2>&1 ||
  { echo "cannot copy the user's classes"; exit 1; }
cd "$work" && exec "$wine" "$@"

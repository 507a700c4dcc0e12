#!/usr/bin/env bash
# exit_and_output.sh PATTERN PROGRAM [ARGS...]: passes only when the program exits with 0 and its
# output (standard output and error) matches PATTERN, an extended regular expression read across
# lines; the program's 77 (a skip) is passed on. ctest's PASS_REGULAR_EXPRESSION alone ignores the
# exit status: a crash or a leak report after the awaited lines would pass.
set -uo pipefail
pattern=$1
shift
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" >"$out" 2>&1
rc=$?
cat "$out"
if [ $rc -eq 77 ]; then
  exit 77
elif [ $rc -ne 0 ]; then
  echo "exit_and_output: the program ended with status $rc"
  exit 1
fi
grep -zqE -- "$pattern" "$out" || { echo "exit_and_output: the output does not show: $pattern"; exit 1; }

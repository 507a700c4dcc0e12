#!/usr/bin/env bash
# exit_and_output.sh: a test that waits for lines passes only on them and a clean exit; a
# failing exit after them (a crash, a leak reported at exit) fails, and a skip stays a skip.
set -uo pipefail
check=$1
failures=0
# program | expected status of the check
while IFS='|' read -r program expected; do
  bash "$check" 'first.*last' bash -c "$program" >/dev/null 2>&1
  status=$?
  if [ $status -ne "$expected" ]; then
    echo "'$program': the check ended with $status, expected $expected"
    failures=$((failures + 1))
  fi
done <<'CASES'
echo first; echo last|0
echo first; echo last; exit 23|1
echo first; echo last; kill -SEGV $$|1
echo first; exit 0|1
echo last; echo first|1
echo skipped; exit 77|77
CASES
[ $failures -eq 0 ] && echo "every case ended as expected"
exit $((failures != 0))

#!/usr/bin/env bash
# CtestLog_test.sh <scripts/ctest-log.sh>: a real ctest run with test.sh's retries, read as
# test.sh reads it: every test whose first run failed and whose second did not is named, a second
# run that skipped as much as one that passed; the counts leave out neither, and count a test
# ctest could not run as failed.
set -uo pipefail
# shellcheck source=../../scripts/ctest-log.sh
source "$1"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

# A failing test's output that holds another ctest run's lines, as a failing test of these
# functions prints: none of them is this run's.
cat >"$work/another-run.txt" <<'EOF2'
      Start  1: fails_then_passes
1/3 Test  #1: fails_then_passes ................***Failed    0.01 sec
2/3 Test  #2: lonely .........................***Timeout   1.00 sec
    Test  #1: fails_then_passes ................   Passed    0.01 sec
67% tests passed, 1 tests failed out of 3

The following tests did not run:
	  2 - lonely (Skipped)
	  3 - another_runs_skip (Skipped)
EOF2

# test (a parameterised test's name has spaces) | first run | second run | notice ("" for none)
cases='fails_then_skips|exit 1|exit 77|failed, then skipped on its second run
times_out_then_skips|sleep 60|exit 77|failed, then skipped on its second run
prints_another_runs_log_then_passes|cat '"$work"'/another-run.txt; exit 1|exit 0|passed only on its second run
crashes_then_skips|kill -SEGV $$|exit 77|failed, then skipped on its second run
aborts_then_passes|kill -ABRT $$|exit 0|passed only on its second run
killed_then_passes|kill -KILL $$|exit 0|passed only on its second run
Back\slash\n.FailsTwice|exit 1|exit 1|
fails_then_passes|exit 1|exit 0|passed only on its second run
fails_twice|exit 1|exit 1|
skips|exit 77|exit 77|
passes|exit 0|exit 0|
Cases/Shape.FailsThenSkips/0  # GetParam() = (1, [a-z]*)|exit 1|exit 77|failed, then skipped on its second run
Cases/Shape.FailsTwice/0  # GetParam() = 0|exit 1|exit 1|'

expected_notices=
index=0
while IFS='|' read -r test first second notice; do
  # The first run leaves a mark that the second finds.
  index=$((index + 1))
  # Long enough for a start on a loaded machine, but for the test meant to time out.
  timeout=60
  [ "$test" = times_out_then_skips ] && timeout=2
  # A backslash and a quote stand for themselves in the CMake string.
  quoted=${test//\\/\\\\}
  quoted=${quoted//\"/\\\"}
  cat >>"$work/CTestTestfile.cmake" <<EOF
add_test("$quoted" bash -c "if [ -e $work/$index.ran ]; then $second; else touch $work/$index.ran; $first; fi")
set_tests_properties("$quoted" PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT $timeout)
EOF
  [ -n "$notice" ] && expected_notices+="== probe: $test $notice"$'\n'
done <<<"$cases"

# Tests ctest could not run count as failed, as its summary lists them; a disabled one not at all.
cat >>"$work/CTestTestfile.cmake" <<EOF
add_test(fixture_setup_fails bash -c "exit 1")
set_tests_properties(fixture_setup_fails PROPERTIES FIXTURES_SETUP made)
add_test(needs_the_failed_fixture bash -c "exit 0")
set_tests_properties(needs_the_failed_fixture PROPERTIES FIXTURES_REQUIRED made)
add_test(program_missing $work/no-such-program)
add_test(disabled bash -c "exit 0")
set_tests_properties(disabled PROPERTIES DISABLED TRUE)
EOF

(cd "$work" && ctest -j 8 --repeat until-pass:2 --output-on-failure --output-junit "$work/junit.xml") >"$work/log" 2>&1
(cd "$work" && ctest -N) >"$work/listed" 2>&1
ctest_tests "$work/listed" >"$work/tests"

failures=0
notices=$(ctest_retry_notices probe "$work/log" "$work/tests" | sort)
expected_notices=$(sort <<<"${expected_notices%$'\n'}")
if [ "$notices" != "$expected_notices" ]; then
  echo "the notices:"$'\n'"$notices"$'\n'"expected:"$'\n'"$expected_notices"
  failures=$((failures + 1))
fi
counts=$(ctest_counts "$work/junit.xml")
# passed, failed, skipped
if [ "$counts" != "5 6 5" ]; then
  echo "the counts: '$counts', expected '5 6 5'"
  failures=$((failures + 1))
fi
# A run that ended before its summary, whose log then ends in another run's: no counts.
counts=$(ctest_counts "$work/no-junit.xml")
if [ -n "$counts" ]; then
  echo "the counts of a run without a summary: '$counts', expected none"
  failures=$((failures + 1))
fi
if [ $failures -eq 0 ]; then
  echo "every retried test named, the counts right"
else
  cat "$work/log"
fi
exit $((failures != 0))

# shellcheck shell=bash
# Reading a ctest run made with --repeat until-pass:2 and --output-junit (test.sh); sourced, with
# the functions below. tests/cmake/CtestLog_test.sh feeds them a real ctest run. A test's output,
# which --output-on-failure puts in the log, may hold lines of another ctest run (a test of these
# functions does): only the run's own tests, as `ctest -N` lists them, and its own summary are
# read. ctest writes the JUnit file once the run has ended, after its summary, the last lines of
# the log: without that file there is no summary of the run to read.

# ctest_tests <ctest -N output>: "<number>: <name>" for each test the run has.
ctest_tests() {
  sed -nE 's/^ *Test +#([0-9]+): (.*)$/\1: \2/p' "$1"
}

# ctest_summary <log>: the lines after the run's last summary line, each without its indent: its
# lists of skipped and failed tests ("<number> - <name> (Skipped)").
ctest_summary() {
  awk '/^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+/ { n = 0; found = 1; next }
       found { sub(/^[[:space:]]+/, ""); kept[n++] = $0 }
       END { for (i = 0; i < n; ++i) print kept[i] }' "$1"
}

# ctest_retry_notices <config> <log> <tests>: names each test whose first run failed (failed,
# timed out, crashed, aborted or killed) and whose second did not: one that then passed and one
# that then skipped alike, so that it is looked into; ctest's summary lists the second as skipped
# only, the first not at all. <tests> is ctest_tests's list of the run's tests. Only for a run
# that reached its summary.
ctest_retry_notices() {
  local name=$1 log=$2 tests=$3 summary line number test
  summary=$(ctest_summary "$log")
  # The whole name, up to the dots that pad it (a parameterised test's has spaces), and what
  # ctest says of the end between the dots and the stars ("Subprocess aborted").
  grep -E '^ *([0-9]+/[0-9]+ )?Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)' "$log" |
    sed -E 's/^ *([0-9]+\/[0-9]+ )?Test +#([0-9]+): (.*) \.+ *[^*.]*\*\*\*(Failed|Timeout|Exception).*/\2: \3/' |
    sort -u |
    while IFS= read -r line; do
      # A line of another run, in a test's output.
      grep -qxF -- "$line" "$tests" || continue
      number=${line%%: *} test=${line#*: }
      if grep -qxF -- "$number - $test (Skipped)" <<<"$summary"; then
        echo "== $name: $test failed, then skipped on its second run"
      elif ! listed="$number - $test (" awk 'index($0, ENVIRON["listed"]) == 1 { found = 1 } END { exit !found }' \
        <<<"$summary"; then
        echo "== $name: $test passed only on its second run"
      fi
    done
}

# ctest_counts <junit>: "<passed> <failed> <skipped>" from the run's JUnit file, nothing without
# one. A test ctest could not run (its program missing, a fixture it needs failed) is "notrun" as a
# skip is: it counts as failed, as ctest's summary lists it; a disabled test counts nowhere.
ctest_counts() {
  [ -s "$1" ] || return 0
  # A name's quotes are escaped, so the first status="..." of a line is the test's.
  awk 'BEGIN { run = fail = skip = 0 }
       /^[[:space:]]*<testsuite/ { suite = 1 }
       /^[[:space:]]*<testcase / {
         status = ""; if (match($0, / status="[a-z]+"/)) status = substr($0, RSTART + 9, RLENGTH - 10)
         if (status == "run") ++run; else if (status == "fail") ++fail; else if (status == "notrun") pending = 1
         next
       }
       pending && /^[[:space:]]*<skipped message="(SKIP_RETURN_CODE=[0-9]+|SKIP_REGULAR_EXPRESSION_MATCHED)"/ { ++skip; pending = 0 }
       pending && /^[[:space:]]*<\/testcase>/ { ++fail; pending = 0 }
       END { if (suite) print run, fail, skip }' "$1"
}

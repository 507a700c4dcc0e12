# shellcheck shell=bash
# Reading the log of a ctest run made with --repeat until-pass:2 (test.sh); sourced, with the
# functions below. tests/cmake/CtestLog_test.sh feeds them the log of a real ctest run. A test's
# output, which --output-on-failure puts in the log, may hold lines of another ctest run (a test
# of these functions does): only the run's own tests, as `ctest -N` lists them, and its own
# summary, the lines after its last "% tests passed" line, are read.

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
# timed out or crashed) and whose second did not: one that then passed and one that then skipped
# alike, so that it is looked into; ctest's summary lists the second as skipped only, the first
# not at all. <tests> is ctest_tests's list of the run's tests.
ctest_retry_notices() {
  local name=$1 log=$2 tests=$3 summary line number test
  summary=$(ctest_summary "$log")
  # The whole name, up to the dots that pad it: a parameterised test's has spaces.
  grep -E '^ *([0-9]+/[0-9]+ )?Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)' "$log" |
    sed -E 's/^ *([0-9]+\/[0-9]+ )?Test +#([0-9]+): (.*) \.+ *\*\*\*(Failed|Timeout|Exception).*/\2: \3/' | sort -u |
    while IFS= read -r line; do
      # A line of another run, in a test's output.
      grep -qxF -- "$line" "$tests" || continue
      number=${line%%: *} test=${line#*: }
      if grep -qxF -- "$number - $test (Skipped)" <<<"$summary"; then
        echo "== $name: $test failed, then skipped on its second run"
      elif ! awk -v listed="$number - $test (" 'index($0, listed) == 1 { found = 1 } END { exit !found }' <<<"$summary"; then
        echo "== $name: $test passed only on its second run"
      fi
    done
}

# ctest_counts <log>: "<passed> <failed> <skipped>" from ctest's summary, nothing without one.
# ctest counts a skipped test among the passed ones; it lists it as "(Skipped)".
ctest_counts() {
  local log=$1 line total f s
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  [ -n "$line" ] || return 0
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  f=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  s=$(ctest_summary "$log" | grep -cE '^[0-9]+ - .* \(Skipped\)$')
  echo "$((total - f - s)) $f $s"
}

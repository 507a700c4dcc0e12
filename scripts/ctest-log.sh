# shellcheck shell=bash
# Reading the log of a ctest run made with --repeat until-pass:2 (test.sh); sourced, with the
# functions below. tests/cmake/CtestLog_test.sh feeds them the log of a real ctest run.

# ctest_retry_notices <config> <log>: names each test whose first run failed (failed, timed out
# or crashed) and whose second did not: one that then passed and one that then skipped alike, so
# that it is looked into; ctest's summary lists the second as skipped only, the first not at all.
ctest_retry_notices() {
  local name=$1 log=$2 t
  # The whole name, up to the dots that pad it: a parameterised test's has spaces.
  grep -E '^ *([0-9]+/[0-9]+ )?Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)' "$log" |
    sed -E 's/^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: (.*) \.+ *\*\*\*(Failed|Timeout|Exception).*/\2/' | sort -u |
    while IFS= read -r t; do
      if grep -qF -- " - $t (Skipped)" "$log"; then
        echo "== $name: $t failed, then skipped on its second run"
      elif ! grep -qF -- " - $t (" "$log"; then
        echo "== $name: $t passed only on its second run"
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
  s=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$log")
  echo "$((total - f - s)) $f $s"
}

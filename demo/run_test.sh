#!/usr/bin/env bash
# run_test.sh <run.sh>: run.sh's standard output carries the demo's lines only, so that
# "./run.sh | head -5" shows them and no reader's end stops the build. The installation, the
# build and the demo are stand-ins here that write to both streams; nothing is built.
set -u
run=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  sed 's/^/stdout: /' "$work/out"
  sed 's/^/stderr: /' "$work/err"
  exit 1
}

mkdir -p "$work/scripts" "$work/build/demo/demo"
cp "$run" "$work/run.sh"
stand_in() { # path, name
  printf '#!/usr/bin/env bash\necho "%s out $*"\necho "%s err" >&2\n' "$2" "$2" >"$1"
  chmod +x "$1"
}
stand_in "$work/scripts/install-deps.sh" install
stand_in "$work/scripts/build.sh" build
stand_in "$work/build/demo/demo/kestrune-demo" demo

bash "$work/run.sh" --port ttyX >"$work/out" 2>"$work/err" || fail "run.sh failed ($?)"
[ "$(cat "$work/out")" = "demo out --port ttyX" ] || fail "standard output holds more than the demo's"
# The steps still report, on standard error.
grep -qx "install out demo" "$work/err" || fail "the installation's report is lost"
grep -q "^build out .*/build/demo -DBUILD_TESTING=OFF$" "$work/err" || fail "the build's report is lost"
echo "PASS: only the demo writes to run.sh's standard output"

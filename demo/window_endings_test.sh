#!/usr/bin/env bash
# window_endings_test.sh <demo> <device-test|autoconf> <TERM|INT>: the signal ends a window mode of
# the demo while its window is on screen: the window is closed, the demo prints the answer of the
# closed window and exits with 128 + the signal's number. On an Xvfb of the test's own.
set -u
demo=$1 mode=$2 ending=$3
case $mode in
  device-test) size=800x600 answer="DeviceTest: " ;;
  autoconf) size=400x300 answer="EquipmentAutoSetup: " ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac

work=$(mktemp -d) || exit 1
xvfb_pid= pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL ($mode, $ending): $*"
  sed 's/^/demo: /' "$work/out" "$work/err" 2>/dev/null
  exit 1
}
# Polls for up to the seconds given.
wait_for() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.02
  done
}
# A window of the dialog's size that the server shows.
shown() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | awk -v size=" $size+" 'index($0, size) { print $1 }'); do
    xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && return 0
  done
  return 1
}
gone() { ! kill -0 "$pid" 2>/dev/null; }

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" \
  </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
wait_for 20 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

"$demo" "--$mode" </dev/null >"$work/out" 2>"$work/err" &
pid=$!
wait_for 60 shown || fail "no window was shown"
kill -"$ending" "$pid"
wait_for 10 gone || fail "the demo still runs 10 s after SIG$ending"
wait "$pid"
status=$?
pid=
expected=$((128 + $(kill -l "$ending")))
[ "$status" = "$expected" ] || fail "status $status, not $expected"
grep -q "^$answer" "$work/out" || fail "no answer of the closed window"
echo "PASS ($mode, $ending): the window closed and the demo ended with status $status"

#!/usr/bin/env bash
# endings_test.sh <demo> <pipe|TERM|HUP|INT>: the simulated scanner's link, /dev/ttyVSCAN0, is
# gone once the demo has ended: when the reader of its output went away (pipe), or on the
# signal, after which it exits with 128 + the signal's number. The demo is caught with its link
# in place: its output is a pipe kept full, so it waits in its first write, which comes right
# after the link.
set -u
demo=$1 ending=$2
link=/dev/ttyVSCAN0
if [ "$(id -u)" != 0 ]; then
  echo "skipped: linking $link needs root"
  exit 77
fi

work=$(mktemp -d) || exit 1
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL ($ending): $*"
  [ -s "$work/err" ] && sed 's/^/demo: /' "$work/err"
  exit 1
}
# Polls for up to ten seconds.
wait_for() {
  local i
  for i in $(seq 1 1000); do
    "$@" && return 0
    sleep 0.01
  done
  return 1
}
alive() { kill -0 "$pid" 2>/dev/null; }
gone() { ! alive; }

# A link an earlier run left behind would pass for the demo's own.
[ -L "$link" ] && rm -f "$link"

mkfifo "$work/out" || exit 1
# Read and write: the open waits for no peer, and the test fills the pipe itself, to the last
# byte, so that the demo's first line cannot go in.
exec 3<>"$work/out"
dd if=/dev/zero of="$work/out" bs=65536 count=16 oflag=nonblock 2>/dev/null
dd if=/dev/zero of="$work/out" bs=1 count=65536 oflag=nonblock 2>/dev/null

"$demo" >"$work/out" 2>"$work/err" 3>&- &
pid=$!
wait_for test -L "$link" || fail "the demo made no link"

if [ "$ending" = pipe ]; then
  # The only reader goes: the waiting write fails with EPIPE, and SIGPIPE is sent.
  exec 3>&-
else
  kill -"$ending" "$pid"
  # The interrupted write fails, or is tried again once the pipe drains.
  exec 4<"$work/out"
  exec 3>&-
  cat <&4 >/dev/null &
  exec 4<&-
fi
wait_for gone || fail "the demo did not end"
wait "$pid"
status=$?
pid=
# The link gone shows that the demo ended by itself, not by the signal's default action.
[ -L "$link" ] && fail "$link was left behind (demo status $status)"
if [ "$ending" = pipe ]; then
  [ "$status" -lt 128 ] || fail "the demo was killed (status $status)"
else
  expected=$((128 + $(kill -l "$ending")))
  [ "$status" = "$expected" ] || fail "status $status, not $expected"
fi
wait
echo "PASS ($ending): the demo ended with status $status and removed $link"

#!/usr/bin/env bash
# WineSession_test.sh <wine-session.sh>: a wine session whose command is still running, ended by
# SIGTERM sent to the session alone, ends at once with 143 and leaves nothing; one ended by SIGKILL
# (which runs no trap) leaves its folder and wine's processes only until the next session, which
# ends by itself and leaves nothing either. Runs in a PID and mount namespace of its own with a /tmp
# of its own, so that what is left is the session's; without root it skips (77).
set -uo pipefail
script=$1

if [ "${2:-}" != inside ]; then
  [ "$(id -u)" = 0 ] || { echo "needs root for a PID and mount namespace of its own"; exit 77; }
  exec unshare --mount --pid --fork --mount-proc --propagation private bash "$0" "$script" inside
fi

mount -t tmpfs tmpfs /tmp || { echo "no /tmp of its own"; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# What is left: the folders in /tmp and the processes of this namespace but this shell's own.
leftovers() {
  local entry
  for entry in /tmp/* /tmp/.[!.]*; do
    [ -e "$entry" ] && [ "$entry" != /tmp/.X11-unix ] && echo "file $entry"
  done
  # This test's shells (their arguments are its own) and ps aside.
  ps -eo pid=,comm=,args= | while read -r pid comm args; do
    [ "$comm" = ps ] || [[ "$args" == *WineSession_test.sh* ]] || echo "process $pid $args"
  done
}

# Starts a session whose command writes its number to $marker and waits; answers once it runs.
marker=/tmp/command
start_session() {
  rm -f "$marker"
  bash "$script" bash -c "echo \$\$ > $marker.new && mv $marker.new $marker; exec sleep 600" &
  session=$!
  local i
  for i in $(seq 1 1200); do
    [ -s "$marker" ] && { command=$(cat "$marker"); rm -f "$marker"; return 0; }
    kill -0 "$session" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}

# Waits up to 20 s for the session to end; its exit status in $status.
ended() {
  local i
  for i in $(seq 1 200); do
    kill -0 "$session" 2>/dev/null || { wait "$session"; status=$?; return 0; }
    sleep 0.1
  done
  return 1
}

if start_session; then
  kill -TERM "$session"
  if ended; then
    [ "$status" = 143 ] || fail "SIGTERM: exit status $status, not 143"
  else
    fail "SIGTERM: the session was still running 20 s later"
    kill "$command" 2>/dev/null
    ended
  fi
  left=$(leftovers)
  [ -z "$left" ] || fail "SIGTERM left:"$'\n'"$left"
else
  fail "the first session never ran its command"
fi

if start_session; then
  kill -KILL "$session"
  wait "$session" 2>/dev/null
  # The command is the test's to end: no session is there to end it.
  kill "$command" 2>/dev/null
  bash "$script" true
  status=$?
  [ "$status" = 0 ] || fail "the session after the killed one: exit status $status"
  left=$(leftovers)
  [ -z "$left" ] || fail "a session after one killed by SIGKILL left:"$'\n'"$left"
else
  fail "the second session never ran its command"
fi

[ "$failures" = 0 ] && echo "PASS"
exit $((failures > 0))

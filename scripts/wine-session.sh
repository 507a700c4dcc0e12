#!/usr/bin/env bash
# wine-session.sh <command> [args...]: runs the command inside one wine session and removes the
# session afterwards, whatever the command's outcome; exits with the command's status.
#
# The session: Xvfb on a free display, a fresh WINEPREFIX in a temporary folder with a persistent
# wineserver, and two null-modem cables: COM1-COM2 and COM3-COM4, each the two ends of a socat
# pty pair. Exported to the command: WINEPREFIX, WINEDEBUG=-all, DISPLAY and
# KESTRUNE_WINE_COM_PAIRS ("COM1:COM2 COM3:COM4"), and TMPDIR, a folder of the session's own. No
# other COM port leads to a device: the machine's serial ports stay out of the session, and it does
# not start if one is still linked.
#
# Wine's background processes keep inherited descriptors open, so every start-up step writes to
# /dev/null: a pipe left open would hang the caller.
#
# INT, TERM or HUP ends the session at once, whatever the command does: the command gets the
# signal (and SIGKILL if it is still there 10 s later), the session is removed, and the exit status
# is 128 + the signal's number. A session killed by SIGKILL runs no trap: its Xvfb and cables end
# with it, and the next session started here removes its folder and ends its wineserver.
set -uo pipefail

wine=/usr/lib/wine/wine64
xvfb_pid=
socat_pids=()
command_pid=

# A process's start time (field 22 of its stat), empty where there is no such process.
started() {
  local stat fields
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  read -ra fields <<<"${stat##*) }"
  echo "${fields[19]}"
}
pid_namespace=$(readlink /proc/self/ns/pid)

# The sessions of this user that a SIGKILL left, each told by its owner: a shell of this PID
# namespace (a number of another means nothing here) that is gone. A session without its owner's
# line yet is still starting.
for old in /tmp/kestrune-wine-*; do
  [ -d "$old" ] && [ -O "$old" ] && [ -f "$old/owner" ] || continue
  read -r pid start namespace <"$old/owner" || continue
  [ "$namespace" = "$pid_namespace" ] && [ -n "$start" ] || continue
  [ "$(started "$pid")" = "$start" ] && continue
  if [ -d "$old/prefix" ]; then
    TMPDIR="$old/tmp" WINEPREFIX="$old/prefix" wineserver -k >/dev/null 2>&1
  fi
  rm -rf -- "$old"
done

session=$(mktemp -d /tmp/kestrune-wine-XXXXXX) || exit 1
echo "$$ $(started $$) $pid_namespace" >"$session/owner"

stop_session() {
  if [ -d "$session/prefix" ]; then
    WINEPREFIX="$session/prefix" wineserver -k >/dev/null 2>&1
    WINEPREFIX="$session/prefix" wineserver -w >/dev/null 2>&1
  fi
  for pid in "${socat_pids[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$session"
}
trap stop_session EXIT
# The command runs apart, so that a signal's trap runs at once, not once the command has ended.
on_signal() { # the signal's number
  trap '' INT TERM HUP
  if [ -n "$command_pid" ]; then
    kill -"$1" "$command_pid" 2>/dev/null
    local i
    for i in $(seq 1 200); do
      kill -0 "$command_pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -KILL "$command_pid" 2>/dev/null
    wait "$command_pid" 2>/dev/null
  fi
  exit $((128 + $1))
}
trap 'on_signal 2' INT
trap 'on_signal 15' TERM
trap 'on_signal 1' HUP

# Waits up to five seconds for a condition.
wait_for() {
  local i
  for i in $(seq 1 100); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

fail() { echo "wine session: $*" >&2; exit 1; }

# Debian's wineserver makes the folder of its socket (wine-XXXXXX/server-*/) under TMPDIR and
# leaves its lock file there when it ends; every wine process finds the server through the same
# TMPDIR. In the session's folder it goes with the session, and a session beside it has its own.
mkdir "$session/tmp" || fail "cannot make $session/tmp"
export TMPDIR="$session/tmp"

# Xvfb and the cables end with this shell, a SIGKILL too.
setpriv --pdeathsig KILL Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$session/display" \
  </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
wait_for test -s "$session/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$session/display")"

for pair in 1:2 3:4; do
  near=${pair%:*} far=${pair#*:}
  setpriv --pdeathsig KILL socat pty,raw,echo=0,link="$session/com$near" pty,raw,echo=0,link="$session/com$far" \
    </dev/null >/dev/null 2>&1 &
  socat_pids+=($!)
  wait_for test -e "$session/com$far" || fail "socat did not make the pty pair COM$near-COM$far"
done

export WINEPREFIX="$session/prefix" WINEDEBUG=-all
"$wine" wineboot -i </dev/null >/dev/null 2>&1 || fail "wineboot failed"
for port in 1 2 3 4; do
  "$wine" reg add 'HKLM\Software\Wine\Ports' /v "COM$port" /t REG_SZ /d "$session/com$port" /f \
    </dev/null >/dev/null 2>&1 || fail "cannot map COM$port"
done
# The names the component lists beyond the cables, COM5 to COM64, named empty: the device manager
# then links the machine's serial devices above them, also where it links them anew (a wineserver
# that starts again), and the tests' programs open none of them.
{
  echo 'REGEDIT4'
  echo
  echo '[HKEY_LOCAL_MACHINE\Software\Wine\Ports]'
  for port in $(seq 5 64); do echo "\"COM$port\"=\"\""; done
} >"$session/unnamed.reg"
"$wine" regedit /S "$session/unnamed.reg" </dev/null >/dev/null 2>&1 || fail "cannot name COM5 to COM64 empty"
# A crash ends the program at once. Without a debugger named, wine starts its own, which waits:
# a debugger that cannot start lets the program end.
aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
"$wine" reg add "$aedebug" /v Debugger /t REG_SZ /d 'kestrune-no-debugger %ld %ld' /f </dev/null >/dev/null 2>&1 &&
  "$wine" reg add "$aedebug" /v Auto /t REG_SZ /d 1 /f </dev/null >/dev/null 2>&1 ||
  fail "cannot name the debugger"
# The port mapping is read when the server starts; a persistent one spares each test its start.
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1
wineserver -p </dev/null >/dev/null 2>&1 || fail "wineserver did not start"
# The first program starts the device manager, which links the mapped ports.
"$wine" cmd /c exit </dev/null >/dev/null 2>&1

# Whether a link leads to one of the session's cables.
own_cable() {
  local target cable
  target=$(readlink -f -- "$1") || return 1
  for cable in "$session"/com[0-9]*; do
    [ "$target" = "$(readlink -f -- "$cable")" ] && return 0
  done
  return 1
}
# A program opens as COMn what the prefix's link comn leads to. The device manager also links
# every serial device of the machine it finds (/dev/ttyS*, ttyUSB*, ttyACM*) under the first COM
# name the registry leaves free, and under COM256 once the registry names them all: an empty
# value hides a name, not a device. Without its link, such a name opens a device of wine's own
# that reads and writes nothing.
for link in "$WINEPREFIX"/dosdevices/[cC][oO][mM]*; do
  [ -L "$link" ] && ! own_cable "$link" && rm -f -- "$link"
done
# The COM names that lead elsewhere than the session's cables, each with where it leads.
strays() {
  local link name found=
  for link in "$WINEPREFIX"/dosdevices/[cC][oO][mM]*; do
    name=$(basename "$link")
    [ -L "$link" ] && ! own_cable "$link" && found+=" ${name^^} leads to $(readlink -f -- "$link");"
  done
  echo "${found%;}"
}
found=$(strays)
[ -z "$found" ] || fail "COM ports not of the session's own:$found"
export KESTRUNE_WINE_COM_PAIRS="COM1:COM2 COM3:COM4"

# A command started apart has SIGINT and SIGQUIT ignored: they get back what they had here.
ignored=$(awk '/^SigIgn:/ { print $2 }' /proc/$$/status)
defaults=()
for n in 2 3; do
  (( (16#$ignored >> (n - 1)) & 1 )) || defaults+=("--default-signal=$n")
done
env "${defaults[@]}" "$@" <&0 &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=
# A link the device manager made again while the tests ran may have let them open a port of the
# machine: the run fails, naming it.
found=$(strays)
[ -z "$found" ] || { echo "wine session: COM ports not of the session's own at its end:$found" >&2; exit 1; }
exit $status

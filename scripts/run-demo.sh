#!/usr/bin/env bash
# The demonstration, run by scripts/demo.sh once everything is built: an emulated 65-inch frame plays two
# fingers drawing, a pinch and a tap (tools/demo/demo-65inch.scenario); SkyPlateService runs as a
# service with this script as its service manager (it reads the service's NOTIFY_SOCKET and stops it
# with SIGTERM); oscdump (liblo-tools) receives the touches as TUIO on UDP 3333 and they are shown as
# they arrive. About 15 seconds, under two minutes even when something hangs; every process it starts,
# it stops, also when interrupted.
#
# As root it runs in a network namespace of its own, so that the service's fixed ports (TCP 3000 and
# 28875, UDP 3333) never meet an installed service; otherwise those ports must be free.
# Environment: SKYPLATE_BUILD (default build/), DEMO_KEEP=1 keeps the work folder with every log.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${SKYPLATE_BUILD:-$ROOT/build}

if [ -z "${SKYPLATE_DEMO_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  export SKYPLATE_DEMO_NETNS=1
  exec unshare --net bash -c 'ip link set lo up && exec bash "$@"' bash "$0" "$@"
fi

say() { printf 'demo: %s\n' "$*"; }
fail() { say "$*" >&2; FAILED=1; exit 1; }

for program in "$BUILD/install/SkyPlateService" "$BUILD/install/SkyPlateFrameEmulator" \
               "$BUILD/demo/SkyPlateNotifyListener"; do
  [ -x "$program" ] || fail "$program is missing: build first (bash scripts/demo.sh does)"
done
command -v oscdump >/dev/null || fail "oscdump is missing: bash scripts/setup.sh installs liblo-tools"

WORK=$(mktemp -d /tmp/skyplate-demo.XXXXXX)
DEVICES=$WORK/dev
CONTROL=$WORK/emulator.ctl
NOTIFY=$WORK/notify
FAILED=0 INTERRUPTED=0
SERVICE_PID="" EMULATOR_PID="" LISTENER_PID="" OSCDUMP_PID="" TRACE_PID="" CLIENT_PID=""

running() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }

# Ends one process: SIGTERM, up to `patience` tenths of a second, then SIGKILL; reaps it.
end_process() {  # pid patience
  local pid=$1 patience=$2
  running "$pid" || { wait "$pid" 2>/dev/null || true; return 0; }
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq "$patience"); do running "$pid" || break; sleep 0.1; done
  running "$pid" && kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  trap - EXIT INT TERM
  end_process "$CLIENT_PID" 10
  end_process "$SERVICE_PID" 150
  end_process "$OSCDUMP_PID" 10
  end_process "$TRACE_PID" 10
  end_process "$EMULATOR_PID" 30
  end_process "$LISTENER_PID" 10
  [ "$INTERRUPTED" -eq 0 ] || say "interrupted; everything it started has stopped"
  if [ "$FAILED" -ne 0 ] || [ -n "${DEMO_KEEP:-}" ]; then
    say "logs kept in $WORK (service.log, emulator.log, notify.log, driver.log)"
  else
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT
trap 'INTERRUPTED=1; exit 130' INT TERM

wait_for() {  # seconds description command...: polls every 0.1 s
  local limit=$(( $1 * 10 )) what=$2; shift 2
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
  fail "$what did not happen within $(( limit / 10 )) s"
}
# One exchange with the emulator's control channel. It runs in the background and is waited for, so
# that an interrupt is handled at once rather than when a long "wait" command returns.
emulate() {
  "$BUILD/install/SkyPlateFrameEmulator" --send "$CONTROL" "$@" >/dev/null &
  CLIENT_PID=$!
  local status=0
  wait "$CLIENT_PID" || status=$?
  CLIENT_PID=""
  return "$status"
}

# The service from a copy of the install folder: it writes Data/Configuration.xml beside itself.
mkdir -p "$WORK/install/Data" "$DEVICES"
cp "$BUILD/install/SkyPlateService" "$BUILD"/install/lib*.so "$WORK/install/"

say "the service manager's side: NOTIFY_SOCKET=$NOTIFY"
"$BUILD/demo/SkyPlateNotifyListener" "$NOTIFY" > "$WORK/notify.log" 2>&1 &
LISTENER_PID=$!
wait_for 5 "the notification socket" grep -q '^listening' "$WORK/notify.log"

say "an emulated 65-inch frame (E65-7) and the virtual driver device in $DEVICES"
"$BUILD/install/SkyPlateFrameEmulator" --dir "$DEVICES" --frame preset=E65-7 --driver \
  --driver-log "$WORK/driver.log" --control "$CONTROL" --quiet > "$WORK/emulator.log" 2>&1 &
EMULATOR_PID=$!
wait_for 10 "the frame emulator's start" test -S "$CONTROL"

mkfifo "$WORK/tuio"
AWK_OPTIONS=()
if awk -W version 2>&1 | grep -q mawk; then AWK_OPTIONS=(-W interactive); fi
awk "${AWK_OPTIONS[@]}" -f "$ROOT/tools/demo/tuio-trace.awk" < "$WORK/tuio" &
TRACE_PID=$!
oscdump -L 3333 > "$WORK/tuio" 2> "$WORK/oscdump.err" &
OSCDUMP_PID=$!

say "starting SkyPlateService as a service"
NOTIFY_SOCKET=$NOTIFY SKYPLATE_DEVICE_DIR=$DEVICES SKYPLATE_EVENT_LOG=$WORK/events.log \
  "$WORK/install/SkyPlateService" > "$WORK/service.out" 2> "$WORK/service.log" &
SERVICE_PID=$!
wait_for 15 "the service's READY=1" grep -q 'READY=1' "$WORK/notify.log"
say "service running (pid $SERVICE_PID): $(grep -c . "$WORK/notify.log") notifications so far"

# The session puts the frame into software mode; a few seconds of scans let background learning settle.
emulate 'wait-scans 150 10' || fail "the frame never got to scanning: the service did not take it"
say "touches as TUIO through oscdump (every \"set\" message at touch-down and each 0.04 of movement):"
emulate "scenario $ROOT/tools/demo/demo-65inch.scenario" 'wait 20' || fail "the scenario did not play"
sleep 0.5

say "stopping the service with SIGTERM"
kill -TERM "$SERVICE_PID"
wait_for 15 "the service's STATUS=STOPPED" grep -q 'STATUS=STOPPED' "$WORK/notify.log"
service_status=0
wait "$SERVICE_PID" || service_status=$?
SERVICE_PID=""
end_process "$OSCDUMP_PID" 10
OSCDUMP_PID=""
wait "$TRACE_PID" 2>/dev/null || true
TRACE_PID=""
say "notifications: $(tr '\n' '|' < "$WORK/notify.log" | sed 's/^listening|//; s/|$//; s/|/ | /g')"
say "the virtual driver device received $(grep -c '^contacts' "$WORK/driver.log" || true) contact reports"
[ "$service_status" -eq 0 ] || fail "the service ended with status $service_status"
say "done: the service stopped cleanly"

#!/usr/bin/env bash
# Try the configuration program: the service with two emulated frames (a 65-inch and a 24-inch one) in a
# network namespace of its own, and SkyPlateConfig on your display. Switch a frame to Mouse and press
# Done or Apply: each time the frame receives a new software mode block, this script prints it.
#
#   bash scripts/config-demo.sh      # as root, after a build (build/ or $SKYPLATE_BUILD), with DISPLAY set
#
# Without a display of your own: xvfb-run -a bash scripts/config-demo.sh (then nothing is seen, but the
# program runs). DEMO_KEEP=1 keeps the work folder with the logs.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${SKYPLATE_BUILD:-$ROOT/build}

say() { printf 'config-demo: %s\n' "$*"; }
fail() { say "$*" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY: run it on your desktop, or under xvfb-run -a"
if [ -z "${SKYPLATE_CONFIG_DEMO_NETNS:-}" ]; then
  export SKYPLATE_CONFIG_DEMO_NETNS=1
  # The X server's socket file stays reachable from the namespace; its abstract socket does not, which
  # X clients do without.
  exec unshare --net sh -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi

WORK=$(mktemp -d /tmp/skyplate-config-demo.XXXXXX)
# shellcheck source=scripts/config-rig.sh
. "$ROOT/scripts/config-rig.sh"
WATCH_PID=""
cleanup() {
  [ -z "$WATCH_PID" ] || { kill "$WATCH_PID" 2>/dev/null || true; wait "$WATCH_PID" 2>/dev/null || true; }
  rig_stop
  if [ -n "${DEMO_KEEP:-}" ]; then say "logs kept in $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

say "starting the service with two emulated frames"
rig_start preset=E65-7 preset=D24
say "frames: $(emulate frames)"

# What the frames receive: every new software mode block (packet 27), its two mode switches decoded.
watch_frames() {
  local seen=(0 0) frame reply count payload
  while sleep 0.5; do
    for frame in 0 1; do
      reply=$(emulate "@$frame sent 27") || return 0
      count=$(echo "$reply" | cut -d' ' -f2)
      [ "$count" -gt "${seen[$frame]}" ] || continue
      seen[$frame]=$count
      payload=$(echo "$reply" | awk '{print $NF}' | cut -d: -f2)
      payload=$(printf '%-62s' "$payload" | tr ' ' 0)  # the emulator drops trailing zero bytes
      say "frame $frame received a software mode block: mouse emulation ${payload:47:1}, Windows touch ${payload:55:1}"
    done
  done
}
watch_frames &
WATCH_PID=$!

say "SkyPlateConfig is starting on $DISPLAY; close it to end the demo"
"$BUILD/install/SkyPlateConfig" 2> "$WORK/config.log" || true
sleep 1  # the watcher reports what the last Done sent
say "SkyPlateConfig ended"

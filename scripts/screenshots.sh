#!/usr/bin/env bash
# Pictures of the configuration program's windows for docs/screenshots/: the service with two emulated
# frames in a network namespace of its own (fixed ports), an X server of its own (Xvfb), SkyPlateConfig
# in English, German and Simplified Chinese, one PNG per window and language.
#
#   bash scripts/screenshots.sh            # after a build (build/ or $SKYPLATE_BUILD)
#
# Needs root for the namespace (or run it inside one: SKYPLATE_SCREENSHOTS_NETNS=1), Xvfb, xdotool and
# ImageMagick's import (scripts/setup.sh installs them). SHOTS_KEEP=1 keeps the work folder with the logs.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${SKYPLATE_BUILD:-$ROOT/build}
OUT=${SHOTS_OUT:-$ROOT/docs/screenshots}

if [ -z "${SKYPLATE_SCREENSHOTS_NETNS:-}" ]; then
  export SKYPLATE_SCREENSHOTS_NETNS=1
  exec unshare --net sh -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi

say() { printf 'screenshots: %s\n' "$*"; }
fail() { say "$*" >&2; exit 1; }
for tool in Xvfb xdotool import localedef; do command -v "$tool" >/dev/null || fail "$tool is missing: bash scripts/setup.sh"; done

WORK=$(mktemp -d /tmp/skyplate-shots.XXXXXX)
# shellcheck source=scripts/config-rig.sh
. "$ROOT/scripts/config-rig.sh"
cleanup() {
  rig_stop
  if [ -n "${SHOTS_KEEP:-}" ]; then say "logs kept in $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

mkdir -p "$WORK/runtime" "$WORK/home" "$WORK/locales"
chmod 700 "$WORK/runtime"
rig_start preset=E65-7 preset=D24

# The desktop languages, compiled into the work folder (LOCPATH): the machine's own locales stay as they
# are, and the toolkit's stock texts (GTK's) are translated as on a desktop set up for that language.
for locale in de_DE zh_CN; do
  localedef -i "$locale" -f UTF-8 "$WORK/locales/$locale.UTF-8" 2>/dev/null ||
    [ -d "$WORK/locales/$locale.UTF-8" ] || fail "localedef could not compile $locale (package locales)"
done
export LOCPATH=$WORK/locales

exec 5> "$WORK/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp > "$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
wait_for 50 "the X server" test -s "$WORK/display"
export DISPLAY=:$(head -n1 "$WORK/display")

# shot <file> <LANG> [xdotool key after the window appears]
shot() {
  local file=$1 lang=$2
  HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/runtime LANG=$lang LANGUAGE= LC_ALL= \
    "$BUILD/install/SkyPlateConfig" > "$WORK/config-$lang.log" 2>&1 &
  local pid=$!
  local window=""
  for _ in $(seq 100); do
    window=$(xdotool search --sync --onlyvisible --pid "$pid" --name 'SkyPlate' 2>/dev/null | head -n1) && break
    sleep 0.1
  done
  [ -n "$window" ] || fail "no window of SkyPlateConfig ($lang)"
  sleep 4  # the first poll has filled the values
  import -window "$window" "$OUT/$file"
  say "$OUT/$file"
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

mkdir -p "$OUT"
shot main-window.png C.UTF-8
shot main-window-de.png de_DE.UTF-8
shot main-window-zh_CN.png zh_CN.UTF-8

# The advanced settings dialog, opened as a user opens it: the main window's Advanced Setting button.
# dialog_shot <file> <LANG>
dialog_shot() {
  local file=$1 lang=$2
  HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/runtime LANG=$lang LANGUAGE= LC_ALL= \
    "$BUILD/install/SkyPlateConfig" > "$WORK/config-advanced-$lang.log" 2>&1 &
  local pid=$! main="" dialog=""
  for _ in $(seq 100); do
    main=$(xdotool search --onlyvisible --pid "$pid" --name 'SkyPlate' 2>/dev/null | head -n1) && break
    sleep 0.1
  done
  [ -n "$main" ] || fail "no window of SkyPlateConfig ($lang)"
  sleep 4  # the first poll is done, so the dialog opens at once
  xdotool mousemove --window "$main" 230 353 click 1  # inside the Advanced Setting button (190, 340)
  for _ in $(seq 100); do
    dialog=$(xdotool search --onlyvisible --pid "$pid" --name '.' 2>/dev/null | grep -vx "$main" | head -n1) &&
      [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "the Advanced Setting button opened no dialog ($lang)"
  sleep 1
  import -window "$dialog" "$OUT/$file"
  say "$OUT/$file"
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

dialog_shot advanced-setting.png C.UTF-8
dialog_shot advanced-setting-de.png de_DE.UTF-8
dialog_shot advanced-setting-zh_CN.png zh_CN.UTF-8

# The full-screen windows: the calibration dialog (started as the service starts it, --calibrate) with four
# of its nine targets tapped on the emulated frame, its confirmation box once all nine are taken, and the
# live touch view with three fingers. Taps and fingers are the emulator's, on frame 0 (the selected one).
tap() {  # x y in screen pixels of the 1024 x 768 screen
  emulate "put 1 $(awk "BEGIN { printf \"%.6f %.6f\", $1 / 1024, $2 / 768 }")" "wait-scans 25" "lift 1" \
    "wait-scans 10" > /dev/null
  sleep 0.3
}
# The nine targets: the screen shrunk by 4 % at each edge, corners and middles, row by row.
TARGETS=("40 30" "511 30" "983 30" "40 383" "511 383" "983 383" "40 737" "511 737" "983 737")

# fullscreen_start <LANG> <option>: the program started with the option; waits for its window.
fullscreen_start() {
  local lang=$1 option=$2
  HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/runtime LANG=$lang LANGUAGE= LC_ALL= \
    "$BUILD/install/SkyPlateConfig" "$option" > "$WORK/config$option-$lang.log" 2>&1 &
  FULLSCREEN_PID=$!
  # Calibration shows its window once the frame is prepared, which waits while the service re-reads it.
  for _ in $(seq 250); do
    xdotool search --onlyvisible --pid "$FULLSCREEN_PID" --name '.' >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "SkyPlateConfig $option showed no window ($lang)"
}
fullscreen_end() {
  emulate "lift all" > /dev/null || true
  kill -TERM "$FULLSCREEN_PID" 2>/dev/null || true
  wait "$FULLSCREEN_PID" 2>/dev/null || true
  sleep 2  # the frame's switches and table put back, the service has read them again
}

# calibration_shots <suffix> <LANG>
calibration_shots() {
  local suffix=$1 lang=$2
  fullscreen_start "$lang" --calibrate
  sleep 3  # the table is cleared and the service has read the frame again: taps count from here
  for i in 0 1 2 3; do tap ${TARGETS[$i]}; done
  sleep 1
  import -window root "$OUT/calibration-dialog$suffix.png"
  say "$OUT/calibration-dialog$suffix.png"
  for i in 4 5 6 7 8; do tap ${TARGETS[$i]}; done
  sleep 2  # the box is up and has counted down a little
  import -window root "$OUT/calibration-confirm$suffix.png"
  say "$OUT/calibration-confirm$suffix.png"
  fullscreen_end
}

# touch_view_shot <suffix> <LANG>
touch_view_shot() {
  local suffix=$1 lang=$2
  fullscreen_start "$lang" --touch-view
  sleep 2  # connected to the touch stream
  emulate "put 1 0.25 0.40 12" "put 2 0.50 0.60 16" "put 3 0.75 0.35 10" "glide 1 0.35 0.55 40" \
    "glide 3 0.65 0.30 40" "wait-scans 35" > /dev/null
  import -window root "$OUT/touch-view-three-fingers$suffix.png"
  say "$OUT/touch-view-three-fingers$suffix.png"
  fullscreen_end
}

calibration_shots "" C.UTF-8
calibration_shots -de de_DE.UTF-8
calibration_shots -zh_CN zh_CN.UTF-8
touch_view_shot "" C.UTF-8
touch_view_shot -de de_DE.UTF-8
touch_view_shot -zh_CN zh_CN.UTF-8

# Frame Health (SkyPlateConfig --health) of frame 0 with a strip of its receivers covered and one LED dead,
# as the emulator makes them; the frame is whole again afterwards.
# health_shot <suffix> <LANG>
health_shot() {
  local suffix=$1 lang=$2 pid window=""
  HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/runtime LANG=$lang LANGUAGE= LC_ALL= \
    "$BUILD/install/SkyPlateConfig" --health > "$WORK/config-health-$lang.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --pid "$pid" --name '.' 2>/dev/null | head -n1) && [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || fail "SkyPlateConfig --health showed no window ($lang)"
  sleep 2  # a few refreshes
  import -window "$window" "$OUT/frame-health-covered-strip$suffix.png"
  say "$OUT/frame-health-covered-strip$suffix.png"
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Plugged in again with the faults, as a frame that came with them: the service learns them from its first scans.
# Frame 1 goes out and in as well, so that frame 0 is listed (and shown) first again.
emulate "set cover=x:100-104 dead=x:40" "replug" "@1 replug" "wait-scans 400 20" > /dev/null
health_shot "" C.UTF-8
health_shot -de de_DE.UTF-8
health_shot -zh_CN zh_CN.UTF-8
emulate "set cover=none dead=none" "replug" "wait-scans 100 20" > /dev/null

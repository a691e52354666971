# Sourced by the configuration program's scripts (screenshots.sh, config-demo.sh): the service with
# emulated frames, run from a copy of the install folder with the calling script as its service manager,
# inside the network namespace the script runs in. Needs BUILD, WORK, say and fail from the caller;
# fills PIDS (stopped in order by rig_stop) and leaves the emulator's control socket at $WORK/emulator.ctl.

PIDS=()

rig_stop() {
  for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
}

wait_for() {  # tenths-of-a-second description command...
  local limit=$1 what=$2; shift 2
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
  fail "$what did not happen in time (logs in $WORK)"
}

emulate() { "$BUILD/install/SkyPlateFrameEmulator" --send "$WORK/emulator.ctl" "$@"; }

rig_start() {  # --frame values of the emulated frames...
  local program frame_args=() count=0
  for program in install/SkyPlateService install/SkyPlateFrameEmulator install/SkyPlateConfig \
                 demo/SkyPlateNotifyListener; do
    [ -x "$BUILD/$program" ] || fail "$BUILD/$program is missing: build first"
  done
  for frame in "$@"; do frame_args+=(--frame "$frame"); count=$((count + 1)); done
  # The service writes Data/Configuration.xml beside itself: a copy of the install folder.
  mkdir -p "$WORK/install/Data" "$WORK/dev"
  cp "$BUILD/install/SkyPlateService" "$BUILD"/install/lib*.so "$WORK/install/"
  "$BUILD/install/SkyPlateFrameEmulator" --dir "$WORK/dev" "${frame_args[@]}" \
    --control "$WORK/emulator.ctl" --quiet > "$WORK/emulator.log" 2>&1 &
  PIDS+=($!)
  wait_for 100 "the emulator's start" test -S "$WORK/emulator.ctl"
  "$BUILD/demo/SkyPlateNotifyListener" "$WORK/notify" > "$WORK/notify.log" 2>&1 &
  PIDS+=($!)
  wait_for 50 "the notification socket" grep -q '^listening' "$WORK/notify.log"
  NOTIFY_SOCKET=$WORK/notify SKYPLATE_DEVICE_DIR=$WORK/dev SKYPLATE_EVENT_LOG=$WORK/events.log \
    "$WORK/install/SkyPlateService" > "$WORK/service.out" 2> "$WORK/service.log" &
  PIDS=("$!" "${PIDS[@]}")  # stopped first
  wait_for 150 "the service's READY=1" grep -q 'READY=1' "$WORK/notify.log"
  for ((frame = 0; frame < count; frame++)); do
    emulate "@$frame wait-scans 100 15" >/dev/null || fail "frame $frame never got to scanning"
  done
}

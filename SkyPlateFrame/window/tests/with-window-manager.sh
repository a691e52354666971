#!/bin/sh
# Runs a display test program once more with a window manager (openbox) on the X display: the
# full-screen dialogs must take Escape from a real key press with one as without one.
# Usage: with-window-manager.sh PROGRAM [ARGUMENTS...]; exits 77 (skipped) without openbox.
command -v openbox >/dev/null 2>&1 || { echo "openbox is not installed"; exit 77; }
[ -n "$DISPLAY" ] || { echo "needs an X display"; exit 77; }
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# Until the window manager has taken the screen.
i=0
while [ $i -lt 50 ] && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  sleep 0.1
  i=$((i + 1))
done
"$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $status

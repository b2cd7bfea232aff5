#!/usr/bin/env bash
# Runs a command with an X display: the current one if there is one, otherwise
# a virtual display (Xvfb) with a small window manager, which JUCE's windows
# need for the atoms a window manager defines.
set -euo pipefail

if [ -n "${DISPLAY:-}" ] && xdpyinfo > /dev/null 2>&1; then
    exec "$@"
fi

exec xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
    openbox > /dev/null 2>&1 &
    wm=$!
    # xprop succeeds even while the property is missing, so look for its value.
    for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id" && break; sleep 0.1; done
    "$@"
    status=$?
    kill "$wm" 2> /dev/null || true
    exit "$status"
' bash "$@"

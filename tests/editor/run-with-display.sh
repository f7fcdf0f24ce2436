#!/usr/bin/env bash
# run-with-display.sh COMMAND [ARGS...]
# Runs COMMAND on a private X display: Xvfb at 1920x1200x24 with openbox as the window
# manager (JUCE windows need one), then stops both and exits with COMMAND's status.
# Each call gets its own display, so tests that move the pointer never share one.
set -u

if [ "$#" -eq 0 ]; then
    echo "usage: run-with-display.sh COMMAND [ARGS...]" >&2
    exit 2
fi

for tool in Xvfb openbox xprop; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "run-with-display: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done

work="$(mktemp -d)"
xvfb_pid=""
wm_pid=""

stop_display() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap stop_display EXIT

# A display number far above the ones in everyday use: a JUCE program started without
# DISPLAY (the host tool, another test's process) falls back to display 0, and must never
# reach this server and lose its connection when the server stops. Xvfb writes the number
# to descriptor 3 once it is ready, and fails at once when the number is taken. Without
# -noreset the server resets whenever its last client leaves, and a client connecting
# meanwhile fails.
for _ in $(seq 50); do
    number=$((100 + RANDOM % 900))
    : >"$work/display"
    Xvfb ":$number" -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!

    for _ in $(seq 200); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done

    [ -s "$work/display" ] && break
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
done

if [ ! -s "$work/display" ]; then
    echo "run-with-display: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi

export DISPLAY=":$(head -n 1 "$work/display")"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!

for _ in $(seq 400); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.05
done

if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
    echo "run-with-display: openbox did not start" >&2
    cat "$work/openbox.log" >&2
    exit 1
fi

"$@"
status=$?
exit "$status"

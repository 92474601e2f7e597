#!/bin/sh
# Runs a test beside a Secret Service whose keyring does not exist yet, so the
# first store shows the keyring's prompt (choose a password) on a display of
# its own, as on a new Linux account. Throwaway folders: the user's own keyring
# is never touched. Without the tools the test is told so and skips.
set -eu
for tool in dbus-run-session gnome-keyring-daemon Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        RUVANTA_PROMPTING_KEYRING=missing exec "$@"
    fi
done
scratch=$(mktemp -d)
mkdir -m 700 "$scratch/runtime" "$scratch/data" "$scratch/cache"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$scratch/display" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$scratch"' EXIT
tries=0
until [ -s "$scratch/display" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 300 ] || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
export DISPLAY=":$(cat "$scratch/display")"
export HOME="$scratch" XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache"
export RUVANTA_PROMPTING_KEYRING=running
# Not unlocked: the first store creates the keyring, behind the prompt.
dbus-run-session -- sh -c 'gnome-keyring-daemon --start --components=secrets >/dev/null && exec "$@"' sh "$@"

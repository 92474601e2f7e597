#!/bin/sh
# Runs a test in a D-Bus session of its own with an unlocked GNOME keyring as
# the Secret Service, in throwaway folders: the user's own keyring is never
# touched. Without the tools the test is told so and skips.
set -eu
if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
    RUVANTA_SECRET_SERVICE=missing exec "$@"
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime" "$scratch/data" "$scratch/cache" "$scratch/config"
export HOME="$scratch" XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache"
export XDG_CONFIG_HOME="$scratch/config"
export RUVANTA_SECRET_SERVICE=running
# The keyring's password only guards this throwaway keyring.
dbus-run-session -- sh -c 'printf %s throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' sh "$@"

#!/bin/sh
# Runs a test on a D-Bus session bus of its own that starts no services: the
# test alone decides what answers there, and the desktop's own notification
# server never sees it. Without the tools the test is told so and skips.
set -eu
if ! command -v dbus-run-session >/dev/null 2>&1; then
    RUVANTA_SESSION_BUS=missing exec "$@"
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
export RUVANTA_SESSION_BUS=running
dbus-run-session --config-file="$scratch/bus.conf" -- "$@"

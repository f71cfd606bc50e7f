#!/usr/bin/env bash
# Inside Xvfb: a private session bus and a window manager, then the command.
# The bus daemon's notices go to e2e/artifacts/session-bus.log, not the run's output.
set -euo pipefail
artifacts="$(dirname "$0")/artifacts"
mkdir -p "$artifacts"
bus_log="$artifacts/session-bus.log"
address_file="$(mktemp)"
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$address_file" >"$bus_log" 2>&1 &
bus=$!
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm $bus 2>/dev/null || true; rm -f "$address_file"' EXIT
for _ in $(seq 50); do [ -s "$address_file" ] && break; sleep 0.1; done
DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$address_file")"
export DBUS_SESSION_BUS_ADDRESS
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
"$@"

#!/usr/bin/env bash
# Runs tray_e2e.py on its own: a private Xvfb display and session bus around it (the bus of
# lib/session_bus.conf, as run.sh starts it).
#   tests/e2e/tray_headless.sh <vond-tray program> <vond-sim program>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export VOND_APP="${1:-${VOND_APP:?program path}}"
export VOND_SIM="${2:-${VOND_SIM:?sim path}}"

. "$here/../../scripts/xvfb.sh"
xvfb_start || { echo "Xvfb did not start"; exit 1; }
trap xvfb_stop EXIT
DISPLAY="$xvfb_display" dbus-run-session --config-file="$here/lib/session_bus.conf" -- /usr/bin/python3 "$here/tray_e2e.py"

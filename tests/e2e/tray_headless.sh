#!/usr/bin/env bash
# Runs tray_e2e.py on its own: a private Xvfb display and session bus around it.
#   tests/e2e/tray_headless.sh <vond-tray program> <vond-sim program>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export VOND_APP="${1:-${VOND_APP:?program path}}"
export VOND_SIM="${2:-${VOND_SIM:?sim path}}"

display=""
for n in $(seq 140 199); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "no free display"; exit 1; }
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
DISPLAY=":$display" dbus-run-session -- /usr/bin/python3 "$here/tray_e2e.py"

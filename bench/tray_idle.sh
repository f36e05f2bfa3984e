#!/usr/bin/env bash
# CPU and memory of the idle program: window hidden (--background), the simulated service
# answering the tray's and the page's polls, measured over a period (60 s unless given).
#   bench/tray_idle.sh <vond-tray program> <vond-sim program> [seconds]
set -euo pipefail
app="$(realpath "$1")"; sim="$(realpath "$2")"; secs="${3:-60}"

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../scripts/xvfb.sh"
tmp="$(mktemp -d /tmp/vond-idle-XXXXXX)"
trap 'xvfb_stop; rm -rf "$tmp"' EXIT
xvfb_start || { echo "Xvfb did not start"; exit 1; }

mkdir -p "$tmp/home" "$tmp/run" "$tmp/sim" && chmod 700 "$tmp/run"
DISPLAY="$xvfb_display" dbus-run-session -- bash -s "$app" "$sim" "$secs" "$tmp" <<'INNER'
set -euo pipefail
app="$1"; sim="$2"; secs="$3"; tmp="$4"
"$sim" --home "$tmp/sim" >/dev/null 2>&1 &
simpid=$!
for _ in $(seq 100); do [ -S "$tmp/sim/vond.sock" ] && break; sleep 0.1; done
HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/home/.config" VOND_HOME="$tmp/sim" \
  VOND_LANG=en "$app" --background >/dev/null 2>&1 &
pid=$!
sleep 5  # start-up and the page's first load are not idle time
hz=$(getconf CLK_TCK)
# The program and its web-view helper processes.
family() { local p; for p in "$@"; do echo "$p"; family $(pgrep -P "$p" || true); done; }
# User + system ticks of every thread (fields 14 and 15 of /proc/PID/stat), and resident memory.
ticks() { local t=0 p; for p in $(family "$pid"); do t=$((t + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0))); done; echo "$t"; }
rss_kib() { local r=0 p; for p in "$@"; do r=$((r + $(awk '/^VmRSS/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0))); done; echo "$r"; }
own0=$(awk '{print $14 + $15}' "/proc/$pid/stat"); t0=$(ticks); start=$(date +%s.%N)
max=0; sum=0; n=0; allmax=0; allsum=0
for _ in $(seq "$secs"); do
  sleep 1
  r=$(rss_kib "$pid"); sum=$((sum + r)); n=$((n + 1)); [ "$r" -gt "$max" ] && max=$r
  a=$(rss_kib $(family "$pid")); allsum=$((allsum + a)); [ "$a" -gt "$allmax" ] && allmax=$a
done
own1=$(awk '{print $14 + $15}' "/proc/$pid/stat"); t1=$(ticks); end=$(date +%s.%N)
helpers=$(($(family "$pid" | wc -l) - 1))
threads=$(awk '/^Threads/ {print $2}' "/proc/$pid/status")
polls=$(grep -c '"cmd":"status"' "$tmp/sim/requests.log" || true)
kill "$pid" "$simpid" 2>/dev/null || true
wait "$pid" "$simpid" 2>/dev/null || true
awk -v t0="$t0" -v t1="$t1" -v o0="$own0" -v o1="$own1" -v hz="$hz" -v s="$start" -v e="$end" \
    -v max="$max" -v sum="$sum" -v n="$n" -v amax="$allmax" -v asum="$allsum" -v th="$threads" \
    -v polls="$polls" -v helpers="$helpers" 'BEGIN {
  wall = e - s; own = (o1 - o0) / hz; all = (t1 - t0) / hz
  printf "idle %.1f s, %d samples\n", wall, n
  printf "  program:              cpu %.2f s (%.2f%% of one core), rss avg %.1f MiB, max %.1f MiB, threads %d\n",
         own, 100 * own / wall, sum / n / 1024, max / 1024, th
  printf "  with %d web helpers:   cpu %.2f s (%.2f%% of one core), rss avg %.1f MiB, max %.1f MiB\n",
         helpers, all, 100 * all / wall, asum / n / 1024, amax / 1024
  printf "  status requests seen by the service (tray and page): %d\n", polls }'
INNER

#!/usr/bin/env bash
# CPU and memory of the idle program: window hidden (--background), the simulated service
# answering the tray's and the page's polls, measured over a period (60 s unless given).
#   bench/tray_idle.sh <vond-tray program> <vond-sim program> [seconds]
set -euo pipefail
app="$(realpath "$1")"; sim="$(realpath "$2")"; secs="${3:-60}"

display=""
for n in $(seq 200 259); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "no free display"; exit 1; }
tmp="$(mktemp -d /tmp/vond-idle-XXXXXX)"
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

mkdir -p "$tmp/home" "$tmp/run" "$tmp/sim" && chmod 700 "$tmp/run"
DISPLAY=":$display" dbus-run-session -- bash -s "$app" "$sim" "$secs" "$tmp" <<'INNER'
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
# Every thread of the process: user + system ticks (fields 14 and 15 of /proc/PID/stat).
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$pid/status"; }
t0=$(ticks); start=$(date +%s.%N)
max=0; sum=0; n=0
for _ in $(seq "$secs"); do
  sleep 1
  r=$(rss_kib); sum=$((sum + r)); n=$((n + 1)); [ "$r" -gt "$max" ] && max=$r
done
t1=$(ticks); end=$(date +%s.%N)
threads=$(awk '/^Threads/ {print $2}' "/proc/$pid/status")
polls=$(grep -c '"cmd":"status"' "$tmp/sim/requests.log" || true)
kill "$pid" "$simpid" 2>/dev/null || true
wait "$pid" "$simpid" 2>/dev/null || true
awk -v t0="$t0" -v t1="$t1" -v hz="$hz" -v s="$start" -v e="$end" -v max="$max" -v sum="$sum" -v n="$n" \
    -v th="$threads" -v polls="$polls" 'BEGIN {
  wall = e - s; cpu = (t1 - t0) / hz
  printf "idle %.1f s: cpu %.2f s (%.2f%% of one core), rss avg %.1f MiB, max %.1f MiB, threads %d, status requests (tray and page) %d\n",
         wall, cpu, 100 * cpu / wall, sum / n / 1024, max / 1024, th, polls }'
INNER

#!/usr/bin/env bash
# The program against the floor of its stack, side by side in one run, as ratios of paired runs
# (medians): a minimal WebKitGTK window (minimal_window.c) for idle CPU shown and hidden, memory
# and start-up to first paint; a getdents64 + fstatat loop (walk_ref.c), `du -sb` and
# `find -size` for the tool walks on a generated tree. Runs its own Xvfb and session bus.
#   bench/perf.sh [build-dir] [runs] [idle-seconds] [files]
# The build folder needs vond-tray, vond-sim and tools_bench (ninja vond-tray vond-sim tools_bench).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "${1:-build}")"; runs="${2:-5}"; secs="${3:-20}"; files="${4:-300000}"
app="$build/app/vond-tray"; sim="$build/tests/sim/vond-sim"; tb="$build/bench/tools_bench"
for f in "$app" "$sim" "$tb"; do [ -x "$f" ] || { echo "missing $f" >&2; exit 1; }; done

tmp="$(mktemp -d "${TMPDIR:-/tmp}/vond-perf-XXXXXX")"
. "$here/../scripts/xvfb.sh"
cleanup() {
  xvfb_stop
  rm -rf "$tmp"
}
trap cleanup EXIT

# The reference programs, built here from their C source.
cc -O2 -Wall -o "$tmp/walk_ref" "$here/walk_ref.c"
cc -O2 -Wall -o "$tmp/paint_probe" "$here/paint_probe.c" $(pkg-config --cflags --libs x11)
cc -O2 -Wall -o "$tmp/minimal_window" "$here/minimal_window.c" $(pkg-config --cflags --libs webkit2gtk-4.1)
# The page's first paint shows the side bar's colour; the minimal page is all of it.
paint=1b2130
printf '<!doctype html><html><head><meta charset="utf-8"><title>m</title></head><body style="margin:0;background:#%s;color:#fff;font:14px sans-serif"><p>Minimal page</p></body></html>\n' \
  "$paint" > "$tmp/minimal.html"

median() { sort -g | awk '{a[NR]=$1} END {if (NR == 0) print "nan"; else if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a/b; else print "inf"}'; }
row() { printf '%-44s %12s %12s %8sx   %s\n' "$@"; }

# ---------------------------------------------------------------------------------------------
# Walks: CPU seconds (user + system) of one run, after a warm-up run that fills the caches.
tree="$tmp/tree"
"$tb" --generate "$tree" "$files"
echo "tree: $(find "$tree" -type f | wc -l) files, $(find "$tree" -type d | wc -l) folders"
cpu_of() {
  "$@" >/dev/null 2>&1 || true
  /usr/bin/time -f '%U %S' -o "$tmp/time" "$@" >/dev/null 2>&1 || true
  awk '{printf "%.3f", $1 + $2}' "$tmp/time"
}
declare -A walk
walk_pairs() {  # name ours-command... -- reference-command...
  local name="$1"; shift
  local ours=() ref=()
  while [ "$1" != "--" ]; do ours+=("$1"); shift; done; shift; ref=("$@")
  : > "$tmp/w_o"; : > "$tmp/w_r"; : > "$tmp/w_x"
  for _ in $(seq "$runs"); do
    local o r
    o=$(cpu_of "${ours[@]}"); r=$(cpu_of "${ref[@]}")
    echo "$o" >> "$tmp/w_o"; echo "$r" >> "$tmp/w_r"; ratio "$o" "$r" >> "$tmp/w_x"; echo >> "$tmp/w_x"
  done
  row "$name" "$(median < "$tmp/w_o") s" "$(median < "$tmp/w_r") s" "$(median < "$tmp/w_x")" "${ref[0]##*/} ${ref[*]:1}"
}
echo "measure_path: $("$tb" --measure "$tree")   walk_ref: $("$tmp/walk_ref" "$tree")   du -sb: $(du -sb "$tree" | cut -f1)"
echo "large files:  $("$tb" --large "$tree")   walk_ref: $("$tmp/walk_ref" "$tree" --large)   find: $(find "$tree" -size +51200k | wc -l)"
echo
row "walks (CPU, medians of $runs pairs)" "ours" "reference" "ratio" "reference"
walk_pairs "measure_path" "$tb" --measure "$tree" -- "$tmp/walk_ref" "$tree"
walk_pairs "measure_path" "$tb" --measure "$tree" -- du -sb "$tree"
walk_pairs "large-file walk" "$tb" --large "$tree" -- "$tmp/walk_ref" "$tree" --large
walk_pairs "large-file walk" "$tb" --large "$tree" -- find "$tree" -size +51200k
rm -rf "$tree"

# ---------------------------------------------------------------------------------------------
# The window rows, under Xvfb with a session bus and the simulated service answering.
xvfb_start || { echo "Xvfb did not start" >&2; exit 1; }

echo
DISPLAY="$xvfb_display" dbus-run-session -- bash -s "$app" "$sim" "$tmp" "$runs" "$secs" "$paint" <<'INNER'
set -euo pipefail
app="$1"; sim="$2"; tmp="$3"; runs="$4"; secs="$5"; paint="$6"
mini="$tmp/minimal_window"; page="$tmp/minimal.html"
mkdir -p "$tmp/sim"
"$sim" --home "$tmp/sim" >/dev/null 2>&1 &
simpid=$!
trap 'kill "$simpid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -S "$tmp/sim/vond.sock" ] && break; sleep 0.1; done

hz=$(getconf CLK_TCK)
settle=10  # seconds after a start that are not idle time: start-up and the page's first load
median() { sort -g | awk '{a[NR]=$1} END {if (NR == 0) print "nan"; else if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a/b; else print "inf"}'; }
row() { printf '%-44s %12s %12s %8sx   %s\n' "$@"; }
family() { local p; for p in "$@"; do echo "$p"; family $(pgrep -P "$p" || true); done; }
ticks_of() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
pss_kib() { local s=0 p; for p in "$@"; do s=$((s + $(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0))); done; echo "$s"; }

# Each start gets a home of its own: a first start, and no running copy to hand over to.
fresh() {
  local d; d=$(mktemp -d "$tmp/run-XXXXXX"); mkdir -p "$d/home" "$d/run"; chmod 700 "$d/run"; echo "$d"
}
launch_env() {  # dir
  echo HOME="$1/home" XDG_RUNTIME_DIR="$1/run" XDG_CONFIG_HOME="$1/home/.config" XDG_DATA_HOME="$1/home/.local/share" \
    XDG_CACHE_HOME="$1/home/.cache" VOND_HOME="$tmp/sim" VOND_LANG=en
}

# Idle: starts the program, waits for start-up to pass, then samples the CPU ticks of it and its
# web processes over $secs seconds and their PSS at the end. Prints "cpu% pss_mib" and writes
# the split by process (and the program's busiest threads) to $tmp/split.
idle() {  # program args...
  local d pid; d=$(fresh)
  env $(launch_env "$d") "$@" >/dev/null 2>&1 &
  pid=$!
  sleep "$settle"
  local procs; procs=$(family "$pid")
  declare -A t0
  local p t
  for p in $procs; do t0[$p]=$(ticks_of "$p"); done
  for t in /proc/"$pid"/task/*; do t0[${t##*/}]=$(ticks_of "$pid/task/${t##*/}"); done
  local start end; start=$(date +%s.%N)
  sleep "$secs"
  end=$(date +%s.%N)
  local total=0
  : > "$tmp/split"
  for p in $procs; do
    local dt=$(( $(ticks_of "$p") - ${t0[$p]:-0} ))
    total=$((total + dt))
    printf '    %-24s %6.2f%%\n' "$(cat "/proc/$p/comm" 2>/dev/null || echo "$p")" \
      "$(awk -v t="$dt" -v hz="$hz" -v s="$start" -v e="$end" 'BEGIN {print 100 * t / hz / (e - s)}')" >> "$tmp/split"
  done
  for t in /proc/"$pid"/task/*; do
    local id=${t##*/} dt
    dt=$(( $(ticks_of "$pid/task/$id") - ${t0[$id]:-0} ))
    [ "$dt" -gt 0 ] && printf '      thread %-15s %6.2f%%\n' "$(cat "$t/comm" 2>/dev/null)" \
      "$(awk -v t="$dt" -v hz="$hz" -v s="$start" -v e="$end" 'BEGIN {print 100 * t / hz / (e - s)}')" >> "$tmp/split"
  done
  local pss; pss=$(pss_kib $procs)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  for p in $procs; do kill "$p" 2>/dev/null || true; done
  awk -v t="$total" -v hz="$hz" -v s="$start" -v e="$end" -v pss="$pss" 'BEGIN {printf "%.3f %.1f\n", 100 * t / hz / (e - s), pss / 1024}'
}

first_paint() {  # program args...
  local d; d=$(fresh)
  env $(launch_env "$d") "$tmp/paint_probe" "$paint" 30000 "$@" 2>/dev/null || echo nan
}

for f in shown_o shown_r shown_x hidden_o hidden_r hidden_x mem_o mem_r mem_x paint_o paint_r paint_x; do : > "$tmp/$f"; done
for i in $(seq "$runs"); do
  po=$(first_paint "$app"); pr=$(first_paint "$mini" "$page")
  echo "$po" >> "$tmp/paint_o"; echo "$pr" >> "$tmp/paint_r"; echo "$(ratio "$po" "$pr")" >> "$tmp/paint_x"
  read -r co mo < <(idle "$app"); cp "$tmp/split" "$tmp/split_shown_o"
  read -r cr mr < <(idle "$mini" "$page"); cp "$tmp/split" "$tmp/split_shown_r"
  echo "$co" >> "$tmp/shown_o"; echo "$cr" >> "$tmp/shown_r"; echo "$(ratio "$co" "$cr")" >> "$tmp/shown_x"
  echo "$mo" >> "$tmp/mem_o"; echo "$mr" >> "$tmp/mem_r"; echo "$(ratio "$mo" "$mr")" >> "$tmp/mem_x"
  read -r ho _ < <(idle "$app" --background); cp "$tmp/split" "$tmp/split_hidden_o"
  read -r hr _ < <(idle "$mini" "$page" --hidden); cp "$tmp/split" "$tmp/split_hidden_r"
  echo "$ho" >> "$tmp/hidden_o"; echo "$hr" >> "$tmp/hidden_r"; echo "$(ratio "$ho" "$hr")" >> "$tmp/hidden_x"
  echo "  pair $i: paint $po/$pr ms, shown $co/$cr %, hidden $ho/$hr %, pss $mo/$mr MiB" >&2
done

row "window (medians of $runs pairs, ${secs} s idle)" "ours" "minimal" "ratio" ""
row "idle CPU, window shown, service answering" "$(median < "$tmp/shown_o") %" "$(median < "$tmp/shown_r") %" "$(median < "$tmp/shown_x")" "of one core"
row "idle CPU, window hidden (login start)" "$(median < "$tmp/hidden_o") %" "$(median < "$tmp/hidden_r") %" "$(median < "$tmp/hidden_x")" "of one core"
row "memory, PSS with web processes, shown" "$(median < "$tmp/mem_o") MiB" "$(median < "$tmp/mem_r") MiB" "$(median < "$tmp/mem_x")" ""
row "start-up to first paint" "$(median < "$tmp/paint_o") ms" "$(median < "$tmp/paint_r") ms" "$(median < "$tmp/paint_x")" ""
echo
echo "where the idle CPU went in the last pair (per process; the program's threads):"
for k in shown_o shown_r hidden_o hidden_r; do echo "  $k:"; cat "$tmp/split_$k"; done
INNER

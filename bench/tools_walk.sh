#!/usr/bin/env bash
# Times the tools' walks against the system's own tools on one generated home-like tree:
# measure_path against `du -s`, the large-file walk against `find HOME -size +50M`.
# Usage: bench/tools_walk.sh [build-dir] [files] [runs]   (prints median times and ratios)
set -euo pipefail
build=${1:-build}
files=${2:-120000}
runs=${3:-7}
bin="$build/bench/tools_bench"
[ -x "$bin" ] || { echo "build $bin first (ninja -C $build tools_bench)" >&2; exit 1; }

tree=$(mktemp -d "${TMPDIR:-/tmp}/vond-walk-XXXXXX")
trap 'rm -rf "$tree"' EXIT
home="$tree/home"
"$bin" --generate "$home" "$files"
echo "tree: $(find "$home" -type f | wc -l) files, $(find "$home" -type d | wc -l) folders"

now_ns() { date +%s%N; }
# Median wall time in milliseconds of running "$@" $runs times (after one warm-up run).
median_ms() {
  "$@" >/dev/null 2>&1 || true
  local times=()
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(now_ns)
    "$@" >/dev/null 2>&1 || true
    t1=$(now_ns)
    times+=($(( (t1 - t0) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'
}

ours_measure=$(median_ms "$bin" --measure "$home")
ref_measure=$(median_ms du -s "$home")
ours_large=$(median_ms "$bin" --large "$home")
ref_large=$(median_ms find "$home" -size +50M)

echo "measure_path: $("$bin" --measure "$home")  (bytes files)"
echo "large walk:   $("$bin" --large "$home") files; find: $(find "$home" -size +50M | wc -l) files"
printf '%-28s %10s ms   %-22s %10s ms   ratio %s\n' \
  "measure_path" "$ours_measure" "du -s" "$ref_measure" "$(awk -v a="$ours_measure" -v b="$ref_measure" 'BEGIN{printf "%.2f", a/b}')" \
  "large-file walk" "$ours_large" "find -size +50M" "$ref_large" "$(awk -v a="$ours_large" -v b="$ref_large" 'BEGIN{printf "%.2f", a/b}')"

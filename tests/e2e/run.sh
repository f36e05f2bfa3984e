#!/usr/bin/env bash
# End-to-end runs of the real program: tests/e2e/run.sh <app binary> <sim binary>
#
# Contract for the test files in this folder:
# - One X server (Xvfb on a free display), one D-Bus session (dbus-run-session) and its
#   accessibility bus (at-spi-bus-launcher, started here, through which the window's
#   accessibility tree is read) serve the whole run; every file runs inside them. The session bus
#   has a configuration of its own (lib/session_bus.conf) that starts nothing of the machine on
#   demand: every service on it is one the run or a file started.
# - Each test file gets a fresh temporary tree and a simulated service of its own, and runs with:
#     VOND_APP      the application program (absolute path)
#     VOND_SIM      the vond-sim program (absolute path)
#     VOND_HOME     the sim's folder: vond.sock, control.sock, requests.log
#                   (script it with: "$VOND_SIM" --control "$VOND_HOME" '{"order":...}')
#     HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR  inside the tree
#     E2E_TMP       a scratch folder inside the tree
#     E2E_ARTIFACTS a folder for screenshots and logs (tests/e2e/artifacts/<file>, or
#                   <file>-<tag> when E2E_ARTIFACTS_TAG is set, so that two runs of one file side
#                   by side do not clear each other's)
#     DISPLAY, DBUS_SESSION_BUS_ADDRESS  of the run; VOND_LANG=en
# - Test files are the *.mjs files (run with `node --test`) and *.py files (/usr/bin/python3) at the
#   top of this folder, and *_test.sh files (bash); other shell scripts and lib/ are helpers. Each
#   runs within 300 s (unless E2E_FILE_TIMEOUT says otherwise) and passes when it exits with
#   status 0.
# - A file ends every process it started, by its id. This script ends only Xvfb, the
#   accessibility bus and the sims it started, by their ids.
# E2E_FILTER (a regular expression) runs only the files whose names match, E2E_EXCLUDE leaves out
# those that match; E2E_FILE_TIMEOUT (seconds, default 300) is each file's limit.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 <app binary> <sim binary>" >&2
  exit 2
fi
APP=$(realpath "$1")
SIM=$(realpath "$2")
HERE=$(cd "$(dirname "$0")" && pwd)

if [ "${VOND_E2E_INNER:-}" != 1 ]; then
  for tool in Xvfb dbus-run-session node WebKitWebDriver gdbus /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (run scripts/install-deps)" >&2; exit 1; }
  done
  # Tests never install: scripts/install-deps alone writes node_modules, which other tests read.
  if [ ! -f "$HERE/../../node_modules/selenium-webdriver/package.json" ]; then
    echo "e2e: node_modules/selenium-webdriver is missing (run scripts/install-deps)" >&2
    exit 1
  fi
  # shellcheck source=../../scripts/xvfb.sh
  . "$HERE/../../scripts/xvfb.sh"
  xvfb_start || { echo "e2e: Xvfb did not start" >&2; exit 1; }
  trap xvfb_stop EXIT
  status=0
  VOND_E2E_INNER=1 DISPLAY="$xvfb_display" dbus-run-session --config-file="$HERE/lib/session_bus.conf" -- \
    bash "$0" "$APP" "$SIM" || status=$?
  exit "$status"
fi

# Inside the session: one file at a time.
mkdir -p "$HERE/artifacts"
run_root=$(mktemp -d "${TMPDIR:-/tmp}/vond-e2e-XXXXXX")
sim_pid=""
a11y_pid=""
cleanup() {
  for pid in "$sim_pid" "$a11y_pid"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$run_root"
}
trap cleanup EXIT

# The session's accessibility bus, started here rather than by whatever the machine would start
# on the first program's request; the programs reach it through the session bus alone.
unset NO_AT_BRIDGE AT_SPI_BUS_ADDRESS
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$run_root/a11y-bus.log" 2>&1 &
a11y_pid=$!
a11y_owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.a11y.Bus 2>/dev/null | grep -q true
}
for _ in $(seq 100); do
  a11y_owned && break
  sleep 0.1
done
if ! a11y_owned; then
  echo "e2e: the accessibility bus did not start:" >&2
  cat "$run_root/a11y-bus.log" >&2
  exit 1
fi

failed=()
passed=0
shopt -s nullglob
for file in "$HERE"/*.mjs "$HERE"/*.py "$HERE"/*_test.sh; do
  name=$(basename "$file")
  if [ -n "${E2E_FILTER:-}" ] && ! [[ "$name" =~ $E2E_FILTER ]]; then continue; fi
  if [ -n "${E2E_EXCLUDE:-}" ] && [[ "$name" =~ $E2E_EXCLUDE ]]; then continue; fi
  tree="$run_root/${name%.*}"
  mkdir -p "$tree/home" "$tree/config" "$tree/data" "$tree/cache" "$tree/runtime" "$tree/tmp" "$tree/service"
  chmod 700 "$tree/runtime"
  artifacts="$HERE/artifacts/${name%.*}${E2E_ARTIFACTS_TAG:+-$E2E_ARTIFACTS_TAG}"
  rm -rf "$artifacts"
  mkdir -p "$artifacts"

  "$SIM" --home "$tree/service" --parent $$ >"$artifacts/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    [ -S "$tree/service/vond.sock" ] && [ -S "$tree/service/control.sock" ] && break
    sleep 0.1
  done

  case "$file" in
    *.mjs) runner=(node --test --test-reporter=spec "$file") ;;
    *.py) runner=(/usr/bin/python3 "$file") ;;
    *.sh) runner=(bash "$file") ;;
  esac
  echo "=== $name"
  status=0
  (
    cd "$tree/tmp"
    export VOND_APP="$APP" VOND_SIM="$SIM" VOND_HOME="$tree/service" HOME="$tree/home" \
      XDG_CONFIG_HOME="$tree/config" XDG_DATA_HOME="$tree/data" XDG_CACHE_HOME="$tree/cache" \
      XDG_RUNTIME_DIR="$tree/runtime" E2E_TMP="$tree/tmp" E2E_ARTIFACTS="$artifacts" VOND_LANG=en
    exec timeout --kill-after=10 "${E2E_FILE_TIMEOUT:-300}" "${runner[@]}"
  ) || status=$?
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=""
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
  else
    echo "=== $name failed (status $status)"
    failed+=("$name")
  fi
done

echo "e2e: $passed passed, ${#failed[@]} failed ${failed[*]:-}"
[ ${#failed[@]} -eq 0 ]

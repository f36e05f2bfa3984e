#!/usr/bin/env bash
# Browser tests of the page: headless Debian Chromium driven by playwright-core under node --test.
#   tests/page/run.sh        the checks
#   tests/page/run.sh look   the tests that write pictures of the views for review, into
#                            tests/page/screenshots/ (the languages, widths and schemes of LOOK in
#                            harness.js)
# VOND_PAGE_JOBS sets how many test files run at once; by default one more than the processors
# this run may use (nproc follows taskset), at most six. A file's node and its browser wait on each
# other, so one file keeps less than a processor busy: on two processors three files at once took
# two thirds of the time one did, and beyond six the files at once only queue for processors.
set -euo pipefail
cd "$(dirname "$0")/../.."
only=()
case "${1:-}" in
  '') ;;
  look)
    export VOND_PAGE_PICTURES=1
    only=(--test-name-pattern=picture)
    ;;
  *)
    echo "usage: tests/page/run.sh [look]" >&2
    exit 2
    ;;
esac

if [ ! -x /usr/bin/chromium ]; then
  echo "page tests: /usr/bin/chromium is missing (scripts/install-deps installs it)" >&2
  exit 1
fi
# Tests never install: scripts/install-deps alone writes node_modules, which other tests read.
for module in playwright-core axe-core; do
  if [ ! -f "node_modules/$module/package.json" ]; then
    echo "page tests: node_modules/$module is missing (run scripts/install-deps)" >&2
    exit 1
  fi
done
# The page script is joined from frontend/js/ at build time. ctest names the build's folder in
# VOND_PAGE_BUILD; by hand, the same join writes one into a temporary folder.
if [ -z "${VOND_PAGE_BUILD:-}" ]; then
  VOND_PAGE_BUILD=$(mktemp -d "${TMPDIR:-/tmp}/vond-page-XXXXXX")
  trap 'rm -rf "$VOND_PAGE_BUILD"' EXIT
  cmake -DOUT="$VOND_PAGE_BUILD/app.js" -P frontend/join.cmake
fi
if [ ! -f "$VOND_PAGE_BUILD/app.js" ]; then
  echo "page tests: $VOND_PAGE_BUILD/app.js is missing (build the vond_page_script target)" >&2
  exit 1
fi
export VOND_PAGE_BUILD
[ -n "${VOND_PAGE_PICTURES:-}" ] && mkdir -p tests/page/screenshots
jobs=${VOND_PAGE_JOBS:-}
if [ -z "$jobs" ]; then
  jobs=$(( $(nproc) + 1 ))
  [ "$jobs" -gt 6 ] && jobs=6
fi
status=0
node --test --test-concurrency="$jobs" "${only[@]}" tests/page/ || status=$?
exit "$status"

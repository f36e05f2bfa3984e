#!/usr/bin/env bash
# Browser tests of the page: headless Debian Chromium driven by playwright-core under node --test.
# VOND_PAGE_JOBS sets how many test files run at once (node's default: one less than the cores).
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ ! -x /usr/bin/chromium ]; then
  echo "page tests: /usr/bin/chromium is missing (scripts/install-deps installs it)" >&2
  exit 1
fi
# Tests never install: scripts/install-deps alone writes node_modules, which other tests read.
if [ ! -f node_modules/playwright-core/package.json ]; then
  echo "page tests: node_modules/playwright-core is missing (run scripts/install-deps)" >&2
  exit 1
fi
mkdir -p tests/page/screenshots
jobs=()
[ -n "${VOND_PAGE_JOBS:-}" ] && jobs=(--test-concurrency="$VOND_PAGE_JOBS")
exec node --test "${jobs[@]}" tests/page/

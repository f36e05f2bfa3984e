#!/usr/bin/env bash
# Test scripts never install anything: node_modules belongs to scripts/install-deps, and tests that
# run at the same time read it. A test whose driver is missing fails and says what to run.
#   tests/scripts/no_install_test.sh
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vond-no-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() {  # check NAME CONDITION-STATUS [DETAIL]
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1)); echo "ok   $1"
  else
    failed=$((failed + 1)); echo "FAIL $1${3:+: $3}"
  fi
}

# Installers that leave a trace and fail, first on PATH.
mkdir -p "$work/bin"
for tool in npm npx pip pip3 apt-get; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/installs.log"\nexit 1\n' "$tool" "$work" > "$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done

# A tree with the package files but no node_modules.
tree="$work/tree"
mkdir -p "$tree/tests/page" "$tree/tests/e2e"
cp "$src/package.json" "$src/package-lock.json" "$tree/"
cp "$src/tests/page/run.sh" "$tree/tests/page/"
cp "$src/tests/e2e/run.sh" "$tree/tests/e2e/"

# Each runner: the script, its arguments, and the missing driver its message names.
runners=(
  "page|tests/page/run.sh||playwright-core"
  "e2e|tests/e2e/run.sh|/bin/true /bin/true|selenium-webdriver"
)
for row in "${runners[@]}"; do
  IFS='|' read -r name script args driver <<<"$row"
  rm -f "$work/installs.log"
  # shellcheck disable=SC2086  # the arguments are words
  out=$(cd "$tree" && PATH="$work/bin:$PATH" timeout 60 bash "$script" $args 2>&1)
  status=$?
  check "$name: fails without its driver" "$([ "$status" -ne 0 ] && echo 0 || echo 1)" "status $status"
  check "$name: installs nothing" "$([ ! -e "$work/installs.log" ] && echo 0 || echo 1)" \
    "$(cat "$work/installs.log" 2>/dev/null)"
  check "$name: leaves node_modules alone" "$([ ! -e "$tree/node_modules" ] && echo 0 || echo 1)"
  grep -q "$driver is missing (run scripts/install-deps)" <<<"$out"
  check "$name: names $driver and scripts/install-deps" $? "$out"
done

# No test file calls an installer.
hits=$(grep -rnE '(^|[^[:alnum:]_-])(npm (ci|install|i)|npx |pip3? install|apt-get install|apt install)' \
  --include='*.sh' --include='*.mjs' --include='*.js' --include='*.py' --include='*.cmake' \
  --include='CMakeLists.txt' "$src/tests" "$src/.ci" 2>/dev/null | grep -v "^$src/tests/scripts/no_install_test.sh:" || true)
check "no test script calls an installer" "$([ -z "$hits" ] && echo 0 || echo 1)" "$hits"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

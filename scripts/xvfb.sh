# Sourced, not run. xvfb_start starts Xvfb on a display it picks itself (-displayfd): it takes
# the display's lock atomically, so runs started side by side never share a display, as they
# could when a script looked for a free number and then started the server. Sets xvfb_pid and
# xvfb_display (":N"); returns non-zero when no server came up.
xvfb_start() {
  local out n
  out="$(mktemp "${TMPDIR:-/tmp}/vond-xvfb-XXXXXX")"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$out" >/dev/null 2>&1 &
  xvfb_pid=$!
  xvfb_display=""
  # The number is written once the server accepts connections.
  for _ in $(seq 300); do
    if n="$(grep -x '[0-9][0-9]*' "$out")"; then
      xvfb_display=":$n"
      break
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$out"
  if [ -z "$xvfb_display" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
    return 1
  fi
}

xvfb_stop() {
  if [ -n "${xvfb_pid:-}" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}

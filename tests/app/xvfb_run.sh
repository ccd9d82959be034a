#!/bin/sh
# Runs a command beside an Xvfb server of its own: xvfb_run.sh [-a] [-n N] [-s "SERVER ARGS"] CMD…
# Xvfb chooses a free display number itself (-displayfd) and says which once it listens, so two
# tests started together, or test runs of other checkouts on the same machine, never race for
# one. -a and -n are accepted and ignored, for the command lines written for xvfb-run.
#
# -noreset: by default an X server resets when its last client leaves, and a client whose
# connection it has accepted but not yet set up is dropped by that reset; its XOpenDisplay fails
# although the server runs. The tests start short clients (xdotool, xwd) while the window is
# still connecting, so under load the window would now and then find no server at all.
# -r: no key repeats. A key a test holds down across a wait for the window (Ctrl, then the A of
# Ctrl+A) would otherwise repeat as soon as that wait outlasts the repeat delay, as it does on a
# loaded machine, and the stream of repeats keeps the window from ever settling.
server="-screen 0 1280x1024x24"
while [ $# -gt 0 ]; do
  case "$1" in
    -a) shift ;;
    -n) shift 2 ;;
    -s) server=$2; shift 2 ;;
    *) break ;;
  esac
done
dir=$(mktemp -d "${TMPDIR:-/tmp}/pixoria-xvfb.XXXXXX") || exit 1
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# shellcheck disable=SC2086  # the server arguments are words
Xvfb -displayfd 3 -nolisten tcp -noreset -r $server 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
# The number comes with its newline once the server accepts connections; a loaded machine can
# take a while, so wait up to a minute, and stop at once if the server died.
tries=0
until grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null; do
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "xvfb_run: Xvfb ended before it listened:" >&2
    cat "$dir/log" >&2
    xvfb=
    exit 1
  fi
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ]; then
    echo "xvfb_run: Xvfb gave no display number within 60 s" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=":$(cat "$dir/display")"
export DISPLAY
"$@"
status=$?
# A server that died under the command leaves its clients without a display: say why.
if ! kill -0 "$xvfb" 2>/dev/null; then
  echo "xvfb_run: Xvfb ended before the command did:" >&2
  cat "$dir/log" >&2
  xvfb=
fi
exit "$status"

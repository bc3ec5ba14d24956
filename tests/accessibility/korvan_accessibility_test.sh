#!/usr/bin/env bash
# The real korvan binary in a real X server (Xvfb), read through the desktop
# accessibility bus (AT-SPI) as a screen reader reads it, against the rig's
# pcscd and the virtual card.
#
#   korvan_accessibility_test.sh KORVAN VIRTUAL_CARD RIG_SOCKET RIG_PORT SCENARIO [SHOTS_DIR]
#
# Scenarios: transactions, error-box (see read_panel.py).
set -euo pipefail

korvan=$1 card=$2 socket=$3 port=$4 scenario=$5 shots=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
export PCSCLITE_CSOCK_NAME=$socket
# The card attaches from inside the rig's own network namespace.
rig=$(cd "$(dirname "$0")/../../scripts" && pwd)/pcsc-rig
rig_dir=$(dirname "$(dirname "$socket")")
unset KORVAN_READER QT_QPA_PLATFORM QT_ACCESSIBILITY

work=$(mktemp -d)
card_pid=
cleanup() {
  [ -n "$card_pid" ] && kill "$card_pid" 2>/dev/null && { wait "$card_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; for f in "$work"/*.log "$work"/transcript; do [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done; exit 1; }

# An empty working directory: the panel file is found beside the executable.
cd "$work"
(umask 077 && echo "0123456789ABCDEF" > credit.txt)

# After a card was pulled out the reader driver cycles the power of the next
# card and never settles until that card leaves: take it out and try again.
for attempt in 1 2 3 4; do
  "$rig" exec --dir "$rig_dir" -- "$card" --port "$port" --balance 4321 --key 0123456789ABCDEF --transcript "$work/transcript" \
    --state "$work/card.state" > "$work/card.log" 2>&1 &
  card_pid=$!
  for _ in $(seq 40); do grep -q attached "$work/card.log" && break; sleep 0.1; done
  grep -q attached "$work/card.log" && break
  kill "$card_pid" 2>/dev/null || true; wait "$card_pid" 2>/dev/null || true; card_pid=
  rm -f "$work/transcript"
done
[ -n "$card_pid" ] || fail "the virtual card did not attach"

# A private session bus, and on it the accessibility bus that the tool and the
# reader meet on; the launcher ends with the session.
cat > "$work/session.sh" <<'SESSION'
set -u
/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher=$!
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 /usr/bin/python3 "$@"
status=$?
kill "$launcher" 2>/dev/null
wait "$launcher" 2>/dev/null
exit $status
SESSION

xvfb-run -a -s "-screen 0 800x600x24" dbus-run-session -- \
  bash "$work/session.sh" "$here/read_panel.py" "$korvan" "$work/card.state" "$scenario" "$shots" \
  > "$work/reader.log" 2>&1 || fail "$(sed -n 's/^FAIL: //p' "$work/reader.log" | grep . || echo "the reader did not finish")"
cat "$work/reader.log"

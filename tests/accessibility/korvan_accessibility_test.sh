#!/usr/bin/env bash
# The real korvan binary in a real X server (Xvfb), read through the desktop
# accessibility bus (AT-SPI) as a screen reader reads it, against the rig's
# pcscd and the virtual card.
#
#   korvan_accessibility_test.sh KORVAN VIRTUAL_CARD RIG_SOCKET RIG_PORT SCENARIO [SHOTS_DIR]
#
# Scenarios: transactions, pointer, error-box, key-box, panel-box (see
# read_panel.py).
set -euo pipefail

korvan=$1 card=$2 socket=$3 port=$4 scenario=$5 shots=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/real_binary.sh"
use_rig "$socket"
unset KORVAN_READER QT_QPA_PLATFORM QT_ACCESSIBILITY

scratch_dir
# An empty working directory: the panel file is found beside the executable.
cd "$work"
[ "$scenario" = key-box ] || (umask 077 && echo "0123456789ABCDEF" > credit.txt)
if [ "$scenario" = panel-box ]; then
  # A panel whose Exit button a hand has turned into a tool button.
  (umask 077 && sed 's/<widget class="QPushButton" name="exitButton">/<widget class="QToolButton" name="exitButton">/' \
    "$(dirname "$korvan")/korvan.uir" > korvan.uir)
  grep -q QToolButton korvan.uir || fail "the broken panel was not made"
fi
attach_card "$card" --port "$port" --balance 4321 --key 0123456789ABCDEF --transcript "$work/transcript" \
  --state "$work/card.state"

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

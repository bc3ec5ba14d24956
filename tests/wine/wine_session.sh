#!/bin/sh
# Inside the Debian 13 root: korvan.exe under Wine on the X server of the
# caller, pressed with keys as an operator would, for one scenario; prints
# "status N" once the tool has ended (and "probe status N", the exit status of
# korvan_probe, in the private-* scenarios) and leaves screenshots in SHOTS.
#
#   wine_session.sh SCENARIO KORVAN_EXE WORK SHOTS [START_IN]
#
# The tool starts in START_IN, by default WORK.
set -eu
scenario=$1 exe=$2 work=$3 shots=$4 start_in=${5:-$3}
mkdir -p "$shots"
cd "$work"

# The window that shows title, once it is mapped.
window_of() {
  for _ in $(seq 150); do
    w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.2
  done
  return 1
}
press() {
  xdotool windowfocus --sync "$panel" 2>/dev/null || true
  xdotool key --clearmodifiers "$@"
  sleep 1.5
}
shot() { import -window root "$shots/$1.png"; }
# The Error box comes up; it is shot as NAME, its text copied as a Windows
# message box gives it (Ctrl+C: the title, the message and the line under it,
# the buttons) into WORK/NAME.box, and it is answered with Return.
answer_box() {
  box=$(window_of Error) || { echo "no Error box"; kill "$tool"; exit 1; }
  shot "$1"
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+c
  sleep 1
  xclip -o -selection clipboard > "$work/$1.box" 2>/dev/null || true
  xdotool key --clearmodifiers Return
  sleep 1.5
}

# Another program of the operator's (korvan_probe, beside the tool): in
# private-early-handle it is watching before the tool starts, to open each
# korvan.exe process the moment it is listed.
probe=$(dirname "$exe")/korvan_probe.exe probe_status=
if [ "$scenario" = private-early-handle ]; then
  wine "$probe" watch "$(cat credit.txt)" scan-now >"$work/probe.log" 2>&1 &
  watcher=$!
  trap 'kill "$watcher" 2>/dev/null || true' EXIT
  for _ in $(seq 150); do grep -q '^watching' "$work/probe.log" 2>/dev/null && break; sleep 0.2; done
fi

(cd "$start_in" && exec wine "$exe") >"$work/korvan.log" 2>&1 &
tool=$!

case $scenario in
  key-others-write | panel-others-write | key-missing | panel-broken)
    # No panel: the start-up's Error box, then the end.
    answer_box refused ;;
  *)
    panel=$(window_of Korvan) || {
      echo "no panel came up; the tool said: $(cat "$work/korvan.log")"
      kill "$tool"
      exit 1
    }
    sleep 1
    shot started ;;
esac

case $scenario in
  key-others-write | panel-others-write | key-missing | panel-broken) ;;
  connect-exit | key-others-read | panel-here | installed | installed-machine)
    press alt+c; shot connected
    # Connect is dimmed now: its mnemonic does nothing.
    press alt+c
    press alt+x ;;
  private-threads | private-early-handle | private-dacl)
    # The probe tries once the key is loaded and the card connected.
    press alt+c; shot connected
    probe_status=0
    case $scenario in
      private-threads) wine "$probe" threads >"$work/probe.log" 2>&1 || probe_status=$? ;;
      private-dacl) wine "$probe" dacl >"$work/probe.log" 2>&1 || probe_status=$? ;;
      private-early-handle) touch scan-now; wait "$watcher" || probe_status=$? ;;
    esac
    press alt+x ;;
  exit-before-connect)
    press alt+x
    answer_box failed ;;
  debit-credit)
    press alt+c
    press alt+a ctrl+a 2 5; press alt+d; shot debited
    press alt+a ctrl+a 1 0 0; press alt+r; shot credited
    press alt+x ;;
  amount-too-large)
    press alt+c
    press alt+a ctrl+a 5 0 0 0; press alt+r
    answer_box refused
    press alt+x ;;
  *) echo "unknown scenario $scenario"; kill "$tool"; exit 2 ;;
esac

# The tool ends within 20 s of the last key, or it is shot and ended.
for _ in $(seq 100); do
  kill -0 "$tool" 2>/dev/null || break
  sleep 0.2
done
if kill -0 "$tool" 2>/dev/null; then
  shot stuck
  kill "$tool"
  wineserver -k 2>/dev/null || true
  echo "the tool did not end after the last key"
  exit 1
fi
status=0
wait "$tool" || status=$?
echo "status $status"
[ -z "$probe_status" ] || echo "probe status $probe_status"

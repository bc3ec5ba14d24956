#!/usr/bin/env bash
# The real korvan binary in a real X server (Xvfb), driven with keys as a
# person would, against the rig's pcscd and the virtual card.
#
#   korvan_window_test.sh KORVAN VIRTUAL_CARD BELL_WATCH RIG_SOCKET RIG_PORT SCENARIO [SHOTS_DIR]
#
# Scenarios: connect-exit, exit-before-connect, missing-key-file, amount-entry,
# no-core-file (exits 77, a skip, where core files do not land in the
# working directory).
set -euo pipefail

korvan=$1 card=$2 bell_watch=$3 socket=$4 port=$5 scenario=$6 shots=${7:-}
export PCSCLITE_CSOCK_NAME=$socket
# The card attaches from inside the rig's own network namespace.
rig=$(cd "$(dirname "$0")/../../scripts" && pwd)/pcsc-rig
rig_dir=$(dirname "$(dirname "$socket")")
unset KORVAN_READER QT_QPA_PLATFORM

work=$(mktemp -d)
card_pid=
cleanup() {
  [ -n "$card_pid" ] && kill "$card_pid" 2>/dev/null && { wait "$card_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; for f in "$work"/*.log "$work"/transcript "$work"/bells; do [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done; exit 1; }

if [ "$scenario" = no-core-file ]; then
  # The control below must be able to leave a core file where we look for one.
  pattern=$(cat /proc/sys/kernel/core_pattern)
  case $pattern in
    "|"* | */*) echo "SKIP: core files go to '$pattern', not to the working directory"; exit 77 ;;
  esac
  (ulimit -c unlimited) 2>/dev/null || { echo "SKIP: core files cannot be allowed here"; exit 77; }
fi

# An empty working directory: the panel file is found beside the executable.
cd "$work"
[ "$scenario" = missing-key-file ] || (umask 077 && echo "0123456789ABCDEF" > credit.txt)

# After a card was pulled out the reader driver cycles the power of the next
# card and never settles until that card leaves: take it out and try again.
for attempt in 1 2 3 4; do
  "$rig" exec --dir "$rig_dir" -- "$card" --port "$port" --balance 4321 --key 0123456789ABCDEF --transcript "$work/transcript" > "$work/card.log" 2>&1 &
  card_pid=$!
  for _ in $(seq 40); do grep -q attached "$work/card.log" && break; sleep 0.1; done
  grep -q attached "$work/card.log" && break
  kill "$card_pid" 2>/dev/null || true; wait "$card_pid" 2>/dev/null || true; card_pid=
  rm -f "$work/transcript"
done
[ -n "$card_pid" ] || fail "the virtual card did not attach"

cat > "$work/session.sh" <<'SESSION'
set -u
scenario=$1 korvan=$2 work=$3 shots=$4 bell_watch=$5
find_window() { timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1; }
press() { xdotool windowfocus --sync "$1" && sleep 0.3 && xdotool key --clearmodifiers "$2"; }
shot() { [ -n "$shots" ] && mkdir -p "$shots" && import -window root "$shots/$1.png"; true; }
wait_for_line() { for _ in $(seq 30); do grep -q "$1" "$work/transcript" && return 0; sleep 0.1; done; return 1; }
record_read() { wait_for_line '^<.*9000$'; }
debit_sent() { wait_for_line "^> 80E600000B00000000$1"; }
minus_five_debited() { debit_sent 000005; }
two_hundred_debited() { debit_sent 0000C8; }
eight_nines_debited() { debit_sent 98967F; }
error_gone() { sleep 0.3; ! xdotool search --onlyvisible --name '^Error$' >/dev/null; }
# The bells the X server rang, as a second client heard them.
bells() { grep -c '^bell$' "$work/bells" 2>/dev/null; }
bells_are() { for _ in $(seq 30); do [ "$(bells)" = "$1" ] && return 0; sleep 0.1; done; return 1; }
tool_ended() { for _ in $(seq 30); do kill -0 "$tool" 2>/dev/null || return 0; sleep 0.1; done; return 1; }
# A key sent in the moment a window maps can be lost on a loaded machine: press
# again until the effect shows (pressing a dimmed or vanished button is harmless).
press_until() { local window=$1 key=$2 check=$3; for _ in 1 2 3; do press "$window" "$key"; $check && return 0; done; return 1; }

"$bell_watch" > "$work/bells" 2> "$work/bell_watch.log" &
for _ in $(seq 30); do grep -q '^ready$' "$work/bells" && break; sleep 0.1; done
grep -q '^ready$' "$work/bells" || { echo "the bell watcher did not start"; exit 89; }
# Core files allowed, as on a machine set up to collect them: the tool must
# not leave one that holds the key.
[ "$scenario" = no-core-file ] && ulimit -c unlimited
"$korvan" 2> "$work/korvan.log" &
tool=$!
case $scenario in
  connect-exit)
    panel=$(find_window Korvan) || { echo "no panel"; exit 90; }
    shot started
    press_until "$panel" alt+c record_read || { echo "Connect read no record"; exit 91; }
    sleep 0.5
    shot connected
    press_until "$panel" alt+x tool_ended
    ;;
  amount-entry)
    # Whatever is typed, the card only ever sees an amount of 0 to 16,777,215.
    panel=$(find_window Korvan) || { echo "no panel"; exit 90; }
    press_until "$panel" alt+c record_read || { echo "Connect read no record"; exit 91; }
    # A debit is pressed once only: a second press would debit again. A key
    # the entry refuses is heard: one bell each.
    press "$panel" alt+a
    xdotool type --delay 50 -- "-5"
    bells_are 1 || { echo "the refused minus rang $(bells) bells, wanted 1"; exit 97; }
    press "$panel" alt+d
    minus_five_debited || { echo "typing -5 did not debit 5"; exit 95; }
    # Back to the entry with Alt+A while it has the focus: what is typed
    # replaces what it held.
    press "$panel" alt+a
    xdotool type --delay 50 -- "100"
    press "$panel" alt+a
    xdotool type --delay 50 -- "200"
    press "$panel" alt+d
    two_hundred_debited || { echo "100, Alt+A, 200 did not debit 200"; exit 98; }
    bells_are 1 || { echo "$(bells) bells after accepted keys, wanted 1"; exit 97; }
    press "$panel" alt+a
    xdotool type --delay 50 -- "99999999"
    bells_are 2 || { echo "the refused eighth 9 rang $(( $(bells) - 1 )) bells, wanted 1"; exit 97; }
    press "$panel" alt+d
    eight_nines_debited || { echo "typing 99999999 did not debit 9999999"; exit 96; }
    box=$(find_window Error) || { echo "no Amount too large! box"; exit 92; }
    bells_are 3 || { echo "the refusal box came with $(( $(bells) - 2 )) bells, wanted 1"; exit 97; }
    shot refused
    press_until "$box" Return error_gone
    press_until "$panel" alt+x tool_ended
    ;;
  no-core-file)
    panel=$(find_window Korvan) || { echo "no panel"; exit 90; }
    press_until "$panel" alt+c record_read || { echo "Connect read no record"; exit 91; }
    press "$panel" alt+a
    xdotool type --delay 50 -- "100"
    press "$panel" alt+r
    # Connect's record, the credit's first record, its answer, the record after it.
    credited() { for _ in $(seq 30); do [ "$(grep -c '^<.*9000$' "$work/transcript")" -ge 4 ] && return 0; sleep 0.1; done; return 1; }
    credited || { echo "the credit was not done"; exit 95; }
    kill -SEGV "$tool"
    # The control: a process without the tool's protection, killed alike,
    # leaves a core file (in a folder of its own).
    mkdir -p "$work/control"
    (cd "$work/control" && ulimit -c unlimited && exec sleep 60) &
    control=$!
    sleep 0.3
    kill -SEGV "$control"
    wait "$control"
    echo "control status $?"
    ;;
  exit-before-connect)
    panel=$(find_window Korvan) || { echo "no panel"; exit 90; }
    press "$panel" alt+x
    box=$(find_window Error) || { echo "no Error box"; exit 92; }
    shot error
    press_until "$box" Return tool_ended
    ;;
  missing-key-file)
    box=$(find_window Error) || { echo "no Error box"; exit 92; }
    xdotool search --onlyvisible --name "^Korvan\$" >/dev/null && { echo "the panel was shown"; exit 93; }
    press_until "$box" Return tool_ended
    ;;
esac
tool_ended || { kill "$tool"; echo "the tool did not end"; exit 94; }
wait "$tool"
echo "status $?"
SESSION

out=$(xvfb-run -a -s "-screen 0 800x600x24" bash "$work/session.sh" "$scenario" "$korvan" "$work" "$shots" "$bell_watch" 2>&1) \
  || fail "session: $out"
echo "$out"
status=$(echo "$out" | sed -n 's/^status //p')

case $scenario in
  connect-exit)
    [ "$status" = 0 ] || fail "status $status after Exit, wanted 0"
    grep -q "^< .*9000$" "$work/transcript" || fail "the card's record never reached the tool"
    ;;
  amount-entry)
    [ "$status" = 0 ] || fail "status $status after Exit, wanted 0"
    [ "$(grep -c '^> 80E6' "$work/transcript")" = 3 ] || fail "wanted exactly three debits"
    ;;
  no-core-file)
    [ "$status" = 139 ] || fail "status $status after SIGSEGV, wanted 139"
    grep -q "^< 9000$" "$work/transcript" || fail "the card did not accept the credit"
    ls "$work/control"/core* >/dev/null 2>&1 || fail "the control left no core file: the test cannot see one"
    cores=$(ls "$work"/core* 2>/dev/null || true)
    [ -z "$cores" ] || fail "the tool left a core file: $cores"
    ;;
  exit-before-connect)
    [ "$status" = 1 ] || fail "status $status, wanted 1"
    grep -q "Failed SCardDisconnect" "$work/korvan.log" || fail "no Failed SCardDisconnect"
    ;;
  missing-key-file)
    [ "$status" = 1 ] || fail "status $status, wanted 1"
    grep -q "Missing credit.txt" "$work/korvan.log" || fail "no Missing credit.txt"
    ;;
esac
echo "PASS: $scenario"

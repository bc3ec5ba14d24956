#!/usr/bin/env bash
# korvan-training as an operator tries it, inside an X server: starts it,
# presses Connect, debits 25 and presses Exit; passes when the card took the
# debit, the tool ended with status 0, and the run's private folder and
# processes are gone.
#
#   training_session.sh LOGS [SHOT]
#
# korvan-training is the one on PATH. LOGS is a folder for what it said; SHOT
# a screenshot of the panel after the debit, where imagemagick is at hand.
set -u
logs=$1 shot=${2:-}
current=start
step() { current=$1; echo "step: $1"; }
fail() {
  echo "FAIL: at $current: $*"
  for f in "$logs"/training.out "$logs"/training.err "${folder:-/nonexistent}"/*.log "${transcript:-/nonexistent}"; do
    [ -f "$f" ] && { echo "--- $f"; cat "$f"; }
  done
  [ -z "${training:-}" ] || kill "$training" 2>/dev/null
  exit 1
}
until_true() {
  local _
  for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
  return 1
}
is_active() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
press() {
  xdotool windowfocus --sync "$panel" && until_true is_active "$panel" || fail "the panel did not become active"
  xdotool key --clearmodifiers "$@"
}
said_transcript() { grep -q "transcript of commands and answers: " "$logs/training.out"; }
records_read() { [ "$(grep -c '^<.*9000$' "$transcript")" -ge "$1" ]; }
in_transcript() { grep -q "$1" "$transcript"; }
ended() { ! kill -0 "$training" 2>/dev/null; }

step "started"
korvan-training > "$logs/training.out" 2> "$logs/training.err" &
training=$!
until_true said_transcript || fail "korvan-training did not start the card"
transcript=$(sed -n 's/.*transcript of commands and answers: //p' "$logs/training.out")
folder=$(dirname "$transcript")
case $folder in "${TMPDIR:-/tmp}"/korvan-training.*) ;; *) fail "the run's folder is $folder" ;; esac
[ "$(stat -c '%u %a' "$folder")" = "$(id -u) 700" ] || fail "the run's folder is not private: $(stat -c '%U %a' "$folder")"
# The run's pcscd sees no drivers of USB readers: it never takes a real reader.
pcscd_pid=$(pgrep -f -- "-c $folder/readers" | head -n 1)
[ -n "$pcscd_pid" ] || fail "no pcscd of the run's own"
if [ -d /usr/lib/pcsc/drivers ]; then
  drivers=$(ls -A "/proc/$pcscd_pid/root/usr/lib/pcsc/drivers") || fail "cannot look at the run's pcscd"
  [ -z "$drivers" ] || fail "the run's pcscd sees the USB readers' drivers: $drivers"
fi
panel=$(timeout 20 xdotool search --sync --onlyvisible --name "^Korvan\$" | head -n 1)
[ -n "$panel" ] || fail "no panel"

step "Connect"
# A key sent as the window maps may be lost: pressed until the card has answered.
for _ in 1 2 3; do press alt+c; until_true records_read 1 && break; done
records_read 1 || fail "Connect read no record"
in_transcript "^< [0-9A-F]\{10\}001388" || fail "the card's first record is not the balance of 5000"

step "debit 25"
press alt+a ctrl+a 2 5
press alt+d
until_true in_transcript "^> 80E600000B00000000000019" || fail "no debit of 25 reached the card"
until_true records_read 3 || fail "the record was not read again after the debit"
# The record read after the debit holds 4975 (0x136F) in its balance field.
in_transcript "^< [0-9A-F]\{10\}00136F" || fail "the card does not hold 4975 after the debit"
sleep 0.3
[ -z "$shot" ] || ! command -v import > /dev/null || import -window root "$shot"

step "Exit"
press alt+x
until_true ended || fail "korvan-training did not end after Exit"
status=0
wait "$training" || status=$?
training=
[ "$status" = 0 ] || fail "korvan-training ended with status $status"
[ ! -e "$folder" ] || fail "the run's folder $folder was left behind"
left=$(pgrep -f "$folder" || true)
[ -z "$left" ] || fail "processes of the run are left: $(ps -o pid,args -p "${left//$'\n'/,}")"
echo "PASS: korvan-training connected, debited 25 (the card holds 4975), ended with status 0 and left nothing"

#!/usr/bin/env bash
# pcsc-rig attach starts a virtual card in a rig's reader and returns once it
# is attached, printing its pid: the reader then shows the card, and ending
# that pid takes it out. A card program that ends at once, or one that never
# attaches, fails attach clearly and leaves nothing running. pcsc-rig port
# prints the number of kDefaultPort's line, and fails on a header without one
# that is a port.
#
#   attach_test.sh PCSC_RIG VIRTUAL_CARD READER_STATE PORT
set -euo pipefail
rig=$1 card=$2 reader_state=$3 port=$4
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

base=$(mktemp -d)
dir=$base/rig
card_pid=
trap 'end_card_and_rig "$dir" "$base"' EXIT
fail() { echo "FAIL: $*" >&2; for f in "$base"/*.log "$base"/err "$dir"/*.log; do [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done; exit 1; }
reader="ACS ACR38U 00 00"

"$rig" start --dir "$dir" --port "$port" >/dev/null || fail "the rig did not start"
export PCSCLITE_CSOCK_NAME=$dir/run/pcscd.comm
"$reader_state" "$reader" empty >/dev/null || fail "the reader shows a card before any was attached"

# A card that attaches: its pid on standard output, its output in the log.
card_pid=$("$rig" attach --dir "$dir" --port "$port" --log "$base/card.log" -- "$card" --port "$port" --balance 7 \
  2> "$base/err") || fail "attach failed for the virtual card"
case $card_pid in '' | *[!0-9]*) fail "attach printed '$card_pid', not a pid" ;; esac
grep -q "virtual card attached to 127.0.0.1:$port" "$base/card.log" ||
  fail "attach returned before the card said it attached"
case $(cat "/proc/$card_pid/comm" 2>/dev/null) in
  korvan-virtual*) ;;
  *) fail "pid $card_pid is not the card program: $(cat "/proc/$card_pid/comm" 2>/dev/null)" ;;
esac
"$reader_state" "$reader" present >/dev/null || fail "attach returned, but the reader shows no card"
kill "$card_pid"
card_pid=
"$reader_state" "$reader" empty >/dev/null || fail "the card's pid ended, but the reader still shows a card"

# A card program that ends at once: attach fails, says what it said, prints no pid.
status=0
out=$("$rig" attach --dir "$dir" --log "$base/quick.log" -- sh -c 'echo "no card here"; exit 3' 2> "$base/err") || status=$?
[ "$status" != 0 ] || fail "attach succeeded for a program that ended at once"
[ -z "$out" ] || fail "attach printed '$out' for a program that ended at once"
for said in "ended with status 3 before it attached" "no card here" "did not attach"; do
  grep -qF "$said" "$base/err" || fail "attach's refusal does not say \"$said\""
done

# One that never attaches is stopped after every start and not left behind.
marker=$base/never-attaches
status=0
out=$("$rig" attach --dir "$dir" --log "$base/never.log" -- sh -c 'while :; do sleep 1; done' "$marker" \
  2> "$base/err") || status=$?
[ "$status" != 0 ] && [ -z "$out" ] || fail "attach succeeded for a program that never attached: '$out'"
grep -qF "did not attach within" "$base/err" || fail "attach's refusal does not say that the card did not attach in time"
left=$(pgrep -f -- "$marker" || true)
[ -z "$left" ] || fail "attach left the program that never attached running (pid $left)"
"$rig" stop --dir "$dir" >/dev/null

# pcsc-rig port, in copies of the tree beside headers of their own.
port_of() {
  rm -rf "$base/tree"
  mkdir -p "$base/tree/scripts" "$base/tree/tools/virtual-card"
  cp "$rig" "$base/tree/scripts/pcsc-rig"
  printf '%s\n' "$1" > "$base/tree/tools/virtual-card/options.h"
  "$base/tree/scripts/pcsc-rig" port 2> "$base/err"
}
[ "$("$rig" port)" = "$port" ] || fail "pcsc-rig port printed $("$rig" port), the build has $port"
got=$(port_of 'inline constexpr uint16_t kDefaultPort = 4242;') || fail "pcsc-rig port failed on a header with port 4242"
[ "$got" = 4242 ] || fail "pcsc-rig port printed '$got' for a header with port 4242"
#  header line                                       what the refusal says
refusals=(
  "inline constexpr uint16_t kOtherPort = 1;|no kDefaultPort"
  "inline constexpr uint16_t kDefaultPort = 0;|must lie in 1..65534"
  "inline constexpr uint16_t kDefaultPort = 65535;|must lie in 1..65534"
)
for row in "${refusals[@]}"; do
  line=${row%%|*} message=${row#*|}
  if got=$(port_of "$line"); then fail "pcsc-rig port printed '$got' for: $line"; fi
  [ -z "$got" ] || fail "pcsc-rig port printed '$got' for: $line"
  grep -qF "$message" "$base/err" || fail "for '$line' pcsc-rig port does not say \"$message\": $(cat "$base/err")"
done
echo "PASS: attach puts a card in the reader and gives its pid, fails clearly for cards that end or never attach; port reads the header or fails"

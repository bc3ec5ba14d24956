#!/usr/bin/env bash
# The rig keeps its virtual reader out of the network's reach: with a rig and
# a card up, nothing on the machine's own network reaches the reader's ports,
# no other user reaches the rig's socket, and the system's pcscd has no
# virtual reader entry.
#
#   confinement_test.sh PCSC_RIG VIRTUAL_CARD PORT
set -euo pipefail
rig=$1 card=$2 port=$3
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

dir=$(mktemp -d)
card_pid=
trap 'end_card_and_rig "$dir" "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; cat "$dir"/*.log >&2 2>/dev/null || true; exit 1; }
reachable() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Ports that nothing on this machine's network answers on yet, so that an
# answer below can only come from this rig.
for _ in $(seq 20); do
  reachable "$port" || reachable $((port + 1)) || break
  port=$((port + 2))
done
"$rig" start --dir "$dir" --port "$port" >/dev/null || fail "the rig did not start"
card_pid=$("$rig" attach --dir "$dir" --log "$dir/card.log" -- "$card" --port "$port" --balance 1) ||
  fail "the card did not attach inside the rig"

# The driver listens on both slots' ports inside the rig; from here neither
# answers. (Without the rig's own network both would: slot 00 01 has no card
# and waits for one.)
for p in "$port" $((port + 1)); do
  reachable "$p" && fail "port $p of the rig is reachable from the machine's network"
done
"$rig" exec --dir "$dir" -- bash -c "(exec 3<>/dev/tcp/127.0.0.1/$((port + 1)))" 2>/dev/null ||
  fail "inside the rig the reader's second slot does not listen: the check above proves nothing"

[ "$(stat -c %a "$dir")" = 700 ] || fail "the rig's folder is mode $(stat -c %a "$dir"), wanted 700"

entries=$(grep -l libifdvpcd /etc/reader.conf.d/* 2>/dev/null || true)
[ -z "$entries" ] || fail "the system's pcscd has a virtual reader entry: $entries"
echo "PASS: the rig's ports are out of the network's reach, its folder is private, the system has no virtual reader"

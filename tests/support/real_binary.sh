# What the tests of the real binary share (sourced by their shell scripts): a
# scratch working directory that goes when the script ends, the rig's
# socket, the virtual card attached inside the rig's own network, and a
# failure that shows what the tool and the card said.
#
#   scratch_dir                  makes $work; on exit ends $card_pid and $tool, removes $work
#   use_rig SOCKET               points PC/SC clients at the rig behind SOCKET
#   attach_card CARD [OPTION...] starts the card program in the rig, sets $card_pid
#   fail MESSAGE                 says MESSAGE and every log in $work, exits 1

scratch_dir() {
  work=$(mktemp -d)
  card_pid=
  tool=
  trap 'end_children; rm -rf "$work"' EXIT
}

end_children() {
  local pid
  for pid in $card_pid $tool; do
    kill "$pid" 2>/dev/null && { wait "$pid" 2>/dev/null || true; }
  done
  true
}

fail() {
  local f
  echo "FAIL: $*" >&2
  for f in "$work"/*.log "$work"/transcript "$work"/bells "$work"/err; do
    [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }
  done
  exit 1
}

use_rig() {
  export PCSCLITE_CSOCK_NAME=$1
  rig=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/pcsc-rig
  rig_dir=$(dirname "$(dirname "$1")")
}

# After a card was pulled out the reader driver cycles the power of the next
# card and never settles until that card leaves: take it out and try again.
attach_card() {
  local attempt
  for attempt in 1 2 3 4; do
    "$rig" exec --dir "$rig_dir" -- "$@" > "$work/card.log" 2>&1 &
    card_pid=$!
    for _ in $(seq 40); do grep -q attached "$work/card.log" && return 0; sleep 0.1; done
    kill "$card_pid" 2>/dev/null || true
    wait "$card_pid" 2>/dev/null || true
    card_pid=
    rm -f "$work/transcript"
  done
  fail "the virtual card did not attach"
}

# What the tests of the real binary share (sourced by their shell scripts): a
# scratch working directory that goes when the script ends, the rig's
# socket, the virtual card attached inside the rig's own network, and a
# failure that shows what the tool and the card said.
#
#   scratch_dir                  makes $work; on exit ends $card_pid and $tool, removes $work
#   use_rig SOCKET               points PC/SC clients at the rig behind SOCKET
#   attach_card CARD [OPTION...] starts the card program in the rig (pcsc-rig attach), its
#                                output in $work/card.log; sets $card_pid
#   fail MESSAGE                 says MESSAGE and every log in $work, exits 1
#   until_true CHECK...          true once CHECK holds, false if it does not within 10 s
#   build_deb CPACK CPACK_CONFIG makes the build's Debian package in $work/out; sets $deb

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
  [ -z "$card_pid" ] || until_ended "$card_pid"
  true
}

# The card is no child of this shell (attach started it), so wait cannot tell
# when it has gone: its process is watched until it is gone or a zombie.
until_ended() {
  local state
  for _ in $(seq 50); do
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d ' ' -f 1) || return 0
    [ -n "$state" ] && [ "$state" != Z ] || return 0
    sleep 0.1
  done
}

until_true() {
  local _
  for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
  return 1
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

attach_card() {
  card_pid=$("$rig" attach --dir "$rig_dir" --log "$work/card.log" -- "$@") ||
    fail "the virtual card did not attach"
}

# Into the scratch directory, so that the build directory keeps no package.
build_deb() {
  "$1" -G DEB --config "$2" -B "$work/out" > "$work/cpack.log" 2>&1 || fail "cpack failed"
  local debs=("$work"/out/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
  deb=${debs[0]}
}

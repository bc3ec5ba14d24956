#!/usr/bin/env bash
# A rig started without --port takes the virtual card's default port; when
# the script cannot find that default it says so and starts nothing; and a
# --port that is no TCP port for both slots is refused.
#
#   default_port_test.sh PCSC_RIG PORT_FROM_HEADER
set -euo pipefail
rig=$1 header_port=$2
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

base=$(mktemp -d)
cleanup() {
  end_pcscds_under "$base"
  rm -rf "$base"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$rig" start --dir "$base/default" >/dev/null || fail "the rig did not start"
[ "$(cat "$base/default/port")" = "$header_port" ] ||
  fail "without --port the rig took port $(cat "$base/default/port"), not $header_port"
grep -q "0x$(printf %X "$header_port")" "$base/default/readers/korvan-acr38u" ||
  fail "the reader entry names another port: $(cat "$base/default/readers/korvan-acr38u")"
"$rig" stop --dir "$base/default" >/dev/null

# A copy of the script beside a header without the line.
mkdir -p "$base/tree/scripts" "$base/tree/tools/virtual-card"
cp "$rig" "$base/tree/scripts/pcsc-rig"
echo 'inline constexpr uint16_t kOtherPort = 1;' > "$base/tree/tools/virtual-card/options.h"
driver=$(dirname "$rig")/../.deps/vsmartcard-vpcd/usr/lib/pcsc/drivers/serial/libifdvpcd.so
[ -n "${KORVAN_VPCD_DRIVER:-}" ] || export KORVAN_VPCD_DRIVER=$driver

#  --port given    what the refusal says
refusals=(
  "-              no kDefaultPort"
  "0              must lie in 1..65534"
  "65535          must lie in 1..65534"
  "99999999999    must lie in 1..65534"
  "12ab           not a number"
  "''             not a number"
)
for row in "${refusals[@]}"; do
  read -r given message <<< "$row"
  args=()
  case $given in
    -) ;;
    "''") args=(--port "") ;;
    *) args=(--port "$given") ;;
  esac
  rm -rf "$base/rig"
  if out=$("$base/tree/scripts/pcsc-rig" start --dir "$base/rig" "${args[@]}" 2>&1); then
    fail "port '$given': the rig started: $out"
  fi
  case $out in
    *"$message"*) ;;
    *) fail "port '$given': the refusal does not say \"$message\": $out" ;;
  esac
  [ ! -e "$base/rig/rig.pid" ] || fail "port '$given': a pcscd started"
done
echo "PASS: without --port the rig takes port $header_port; ${#refusals[@]} ports it cannot use refused"

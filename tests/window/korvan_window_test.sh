#!/usr/bin/env bash
# The real korvan binary in a real X server (Xvfb), driven with keys as a
# person would (session.sh), against the rig's pcscd and the virtual card;
# then what the card saw and how the tool ended.
#
#   korvan_window_test.sh KORVAN VIRTUAL_CARD BELL_WATCH CLOSE_WINDOW RIG_SOCKET RIG_PORT SCENARIO [SHOTS_DIR [HELD_KEY]]
#
# Scenarios: connect-exit, exit-before-connect, missing-key-file, amount-entry,
# no-core-file (exits 77, a skip, where core files do not land in the
# working directory), held-mnemonic, held-mnemonic-slow (the repeats'
# presses handed on late), presses-during-debit, close-during-debit,
# amount-typed, amount-typed-de (the same under a German locale),
# exit-with-close (Alt+X and a close in one burst), hostile-panel (a panel
# whose buttons say each other's words), designer-panel (the panel file
# KORVAN_WINDOW_PANEL names, as Qt Designer saved it: Connect, a debit of 25, a
# credit of 100, Exit).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/real_binary.sh"

korvan=$1 card=$2 bell_watch=$3 close_window=$4 socket=$5 port=$6 scenario=$7 shots=${8:-} held_key=${9:-}
use_rig "$socket"
unset KORVAN_READER QT_QPA_PLATFORM

if [ "$scenario" = no-core-file ]; then
  # The control in session.sh must be able to leave a core file where we look for one.
  pattern=$(cat /proc/sys/kernel/core_pattern)
  case $pattern in
    "|"* | */*) echo "SKIP: core files go to '$pattern', not to the working directory"; exit 77 ;;
  esac
  (ulimit -c unlimited) 2>/dev/null || { echo "SKIP: core files cannot be allowed here"; exit 77; }
fi

scratch_dir
# An empty working directory: the panel file is found beside the executable.
cd "$work"
[ "$scenario" = missing-key-file ] || (umask 077 && echo "0123456789ABCDEF" > credit.txt)
if [ "$scenario" = hostile-panel ]; then
  # A panel an operator was handed: its buttons say each other's words, and
  # its entry would correct a typed 5 to 100.
  sed -e '0,/<number>0<\/number>/s//<number>100<\/number>/' \
    -e 's/<string>&amp;Debit</<string>Debit \&amp;x</' \
    -e 's/<string>C&amp;redit</<string>\&amp;Debit</' \
    -e 's/<string>E&amp;xit</<string>Exit</' "$(dirname "$korvan")/korvan.uir" > korvan.uir
  grep -q 'Debit &amp;x' korvan.uir && grep -q '<number>100</number>' korvan.uir || fail "the hostile panel was not made"
fi
if [ "$scenario" = designer-panel ]; then
  # A panel saved by Qt Designer, the operator's own, in the working folder.
  [ -f "${KORVAN_WINDOW_PANEL:-}" ] || fail "no KORVAN_WINDOW_PANEL to try"
  (umask 077 && cp "$KORVAN_WINDOW_PANEL" korvan.uir)
fi
# In these the card takes a second and a half over each debit, as a slow card
# or reader may, and the operator acts meanwhile.
slow=()
case $scenario in presses-during-debit | close-during-debit) slow=(--slow-answer E6=1500) ;; esac
attach_card "$card" --port "$port" --balance 4321 --key 0123456789ABCDEF --transcript "$work/transcript" \
  "${slow[@]}"

out=$(xvfb-run -a -s "-screen 0 800x600x24" "$here/session.sh" "$scenario" "$korvan" "$work" "$shots" "$bell_watch" "$close_window" "$held_key" 2>&1) \
  || fail "session: $out"
echo "$out"
status=$(echo "$out" | sed -n 's/^status //p')

# debits_are WHAT COMMAND...: the card got exactly these debit commands, in
# this order, or the test fails saying it wanted WHAT.
debits_are() {
  local what=$1 debits
  shift
  debits=$(grep '^> 80E6' "$work/transcript" | tr '\n' ' ')
  [ "$debits" = "$(printf '> %s ' "$@")" ] || fail "wanted $what, the card got: $debits"
}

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
  amount-typed | amount-typed-de)
    [ "$status" = 0 ] || fail "status $status after Exit, wanted 0"
    debits_are "debits of 5, 15, 15 and 1000" 80E600000B0000000000000500000000 80E600000B0000000000000F00000000 \
      80E600000B0000000000000F00000000 80E600000B000000000003E800000000
    ;;
  designer-panel)
    [ "$status" = 0 ] || fail "status $status after Exit, wanted 0"
    debits_are "one debit of 25" 80E600000B0000000000001900000000
    grep -A1 "^> 80E2" "$work/transcript" | grep -q "^< 9000$" || fail "the card did not accept the credit"
    # A record: four bytes, the count of transactions, then the balance.
    grep -Eq "^< 0{8}[0-9A-F]{2}0010C8" "$work/transcript" || fail "the card never held 4296 (4321 - 25)"
    grep -Eq "^< 0{8}[0-9A-F]{2}00112C" "$work/transcript" || fail "the card never held 4396 (4296 + 100)"
    ;;
  hostile-panel)
    [ "$status" = 0 ] || fail "status $status after Alt+X, wanted 0"
    debits_are "one debit of 5" 80E600000B0000000000000500000000
    ;;
  exit-with-close)
    [ "$status" = 0 ] || fail "status $status after Exit and a close, wanted 0"
    grep -q "Failed" "$work/korvan.log" && fail "the tool failed: $(grep Failed "$work/korvan.log")"
    ;;
  held-mnemonic | held-mnemonic-slow)
    [ "$status" = 0 ] || fail "status $status after Exit, wanted 0"
    [ "$(grep -c '^> 80E6' "$work/transcript")" = 1 ] || fail "holding Alt+D down did not debit exactly once"
    ;;
  presses-during-debit)
    [ "$status" = 0 ] || fail "status $status after Exit, wanted 0"
    # The press that started it, and the one after it was done (of 0: the
    # digits typed meanwhile were not kept); none of the three in between.
    debits_are "a debit of 100 and then one of 0" 80E600000B0000000000006400000000 80E600000B0000000000000000000000
    ;;
  close-during-debit)
    [ "$status" = 0 ] || fail "status $status after the close, wanted 0 as after Exit"
    [ "$(grep -c '^> 80E6' "$work/transcript")" = 1 ] || fail "wanted exactly one debit"
    # The debit ran to its end, the balance read after it, before the tool ended.
    [ "$(grep -c '^<.*9000$' "$work/transcript")" -ge 2 ] || fail "the debit was not finished"
    grep -q "Failed" "$work/korvan.log" && fail "the tool failed: $(grep Failed "$work/korvan.log")"
    ;;
  exit-before-connect)
    [ "$status" = 1 ] || fail "status $status, wanted 1"
    # The service's reason and its code follow the call on standard error.
    grep -q "^korvan: Failed SCardDisconnect: Invalid handle. (0x80100003)$" "$work/korvan.log" ||
      fail "no Failed SCardDisconnect with pcsc-lite's reason and the code"
    ;;
  missing-key-file)
    [ "$status" = 1 ] || fail "status $status, wanted 1"
    grep -q "Missing credit.txt" "$work/korvan.log" || fail "no Missing credit.txt"
    ;;
esac
echo "PASS: $scenario"

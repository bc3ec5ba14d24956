#!/usr/bin/env bash
# korvan-training as installed from this build (cmake --install into a scratch
# prefix, the layout the package has), run as the caller under its own X
# server: training_session.sh connects, debits once and exits.
#
#   korvan_training_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/real_binary.sh"
build=$1

scratch_dir
cmake --install "$build" --prefix "$work/usr" > "$work/install.log" 2>&1 || fail "cmake --install failed"
training=$work/usr/bin/korvan-training

# Refused before anything starts: a wrong option (2), and a folder for the run
# that others could swap (1), in which nothing is left.
for args in "--balance 16777216" "--balance -5" "--balance=x" "--card"; do
  status=0
  # shellcheck disable=SC2086
  "$training" $args > "$work/out" 2>&1 || status=$?
  [ "$status" = 2 ] || fail "korvan-training $args: status $status, not 2: $(cat "$work/out")"
done
mkdir -m 777 "$work/open"
status=0
TMPDIR=$work/open "$training" > "$work/out" 2>&1 || status=$?
[ "$status" = 1 ] && grep -q "may be written by others" "$work/out" ||
  fail "a run's folder in a folder all may write: status $status: $(cat "$work/out")"
[ -z "$(ls -A "$work/open")" ] || fail "the refused run left $(ls -A "$work/open")"

# Where no namespace can be made (as in a chroot), it says so and leaves nothing.
mkdir "$work/shim" "$work/tmp"
printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' > "$work/shim/unshare"
chmod +x "$work/shim/unshare"
status=0
TMPDIR=$work/tmp PATH=$work/shim:$PATH "$training" > "$work/out" 2>&1 || status=$?
[ "$status" = 1 ] && grep -q "needs namespaces of its own" "$work/out" ||
  fail "without namespaces: status $status: $(cat "$work/out")"
[ -z "$(ls -A "$work/tmp")" ] || fail "the run without namespaces left $(ls -A "$work/tmp")"

mkdir "$work/logs"
PATH=$work/usr/bin:$PATH xvfb-run -a -s "-screen 0 800x600x24" \
  "$here/training_session.sh" "$work/logs" > "$work/session.log" 2>&1 ||
  { cat "$work/session.log"; fail "the training session failed"; }
tail -n 1 "$work/session.log"

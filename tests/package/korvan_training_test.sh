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

# Every process of a run names the scratch folder: ended should a check fail.
trap 'kill $(pgrep -f -- "$work/") 2> /dev/null || true; end_children; rm -rf "$work"' EXIT
said() { grep -q "$1" "$work/out"; }
ended() { ! kill -0 "$run" 2>/dev/null; }
left() { ls -A "$tmp"; pgrep -a -f -- "$tmp/"; [ "$korvan_then" = stays ] || pgrep -a -x -f -- "$work/usr/bin/korvan"; }
nothing_left() { [ -z "$(left)" ]; }

# However the run ends once its card is attached, it leaves no folder, key or
# process of its own: killed outright, when korvan, left running, only loses
# its card; hung up as a closed terminal hangs up its foreground group, or its
# session's leader alone. The run has a session of its own, so its PID is its
# group's, and korvan needs no X server (nor makes Qt's runtime folder in
# TMPDIR for want of one of the session's).
mkdir -m 700 "$work/xdg"
# signal, whom it reaches, what becomes of korvan
for row in "KILL script stays" "HUP group ends" "HUP script ends"; do
  read -r signal whom korvan_then <<< "$row"
  tmp=$work/$signal-$whom
  mkdir "$tmp"
  TMPDIR=$tmp XDG_RUNTIME_DIR=$work/xdg QT_QPA_PLATFORM=offscreen setsid "$training" > "$work/out" 2>&1 &
  run=$!
  until_true said "transcript of commands and answers" || fail "SIG$signal: the card did not start: $(cat "$work/out")"
  if [ "$whom" = script ]; then kill -"$signal" "$run"; else kill -"$signal" -- "-$run"; fi
  until_true ended || fail "SIG$signal to the $whom: korvan-training did not end"
  wait "$run" 2> /dev/null || true
  until_true nothing_left || fail "SIG$signal to the $whom left: $(left)"
  kill $(pgrep -x -f -- "$work/usr/bin/korvan") 2>/dev/null || true
done

# A relative TMPDIR is the folder of that name in the current one: the run is
# made there, named absolutely, and ends (korvan, with no display, at once).
mkdir "$work/here"
here_abs=$(cd "$work/here" && pwd -P)
status=0
(cd "$work/here" && TMPDIR=. timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$training") \
  > "$work/out" 2>&1 || status=$?
[ "$status" != 124 ] || fail "TMPDIR=.: korvan-training did not end: $(cat "$work/out")"
said "working folder $here_abs/korvan-training\." || fail "TMPDIR=.: status $status: $(cat "$work/out")"
# Without a display the run says how to have one.
said "no display .*; on a machine without one run: xvfb-run -a korvan-training$" ||
  fail "without a display: no word of xvfb-run: $(cat "$work/out")"
[ -z "$(ls -A "$work/here")" ] || fail "the run with TMPDIR=. left $(ls -A "$work/here")"

# As root, the run touches nothing of the host's /run, be it no mount of its
# own: here a scratch folder bound over /run in a mount namespace of the test's
# (-n, so that mount itself records nothing in it).
if [ "$(id -u)" = 0 ]; then
  mkdir "$work/host-run" "$work/root"
  status=0
  # shellcheck disable=SC2016
  TMPDIR=$work/root timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    unshare --mount --propagation private sh -c 'mount -n --bind "$1" /run && exec "$2"' sh "$work/host-run" "$training" \
    > "$work/out" 2>&1 || status=$?
  said "working folder" || fail "as root with a /run of the host's: status $status: $(cat "$work/out")"
  [ -z "$(ls -A "$work/host-run")" ] || fail "as root, the run left $(ls -A "$work/host-run") in the host's /run"
else
  echo "not root: whether a run as root leaves the host's /run alone is not tried"
fi

mkdir "$work/logs"
PATH=$work/usr/bin:$PATH xvfb-run -a -s "-screen 0 800x600x24" \
  "$here/training_session.sh" "$work/logs" > "$work/session.log" 2>&1 ||
  { cat "$work/session.log"; fail "the training session failed"; }
tail -n 1 "$work/session.log"

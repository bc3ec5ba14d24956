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
mkdir "$work/logs"
PATH=$work/usr/bin:$PATH xvfb-run -a -s "-screen 0 800x600x24" \
  "$here/training_session.sh" "$work/logs" > "$work/session.log" 2>&1 ||
  { cat "$work/session.log"; fail "the training session failed"; }
tail -n 1 "$work/session.log"

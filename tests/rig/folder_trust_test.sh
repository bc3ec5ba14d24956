#!/usr/bin/env bash
# The rig's folder tells root's pcscd which driver to load and takes its log,
# so the rig uses only a folder of its caller's own: one that another user
# made first (under the default name or any other), a link, or a folder in a
# folder others may change is refused by every command and left as it was;
# links in place of the rig's entries inside a folder of one's own are never
# written or read through; and a fresh folder of one's own works.
#
#   folder_trust_test.sh PCSC_RIG
set -euo pipefail
rig=$1
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Folders of another user need root to make; the same user, to run as.
if [ "$(id -u)" != 0 ] || ! setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
  echo "SKIP: making folders of another user and running as one needs root and setpriv"
  exit 77
fi
other=$(id -u nobody)
unset KORVAN_RIG_DIR TMPDIR

base=$(mktemp -d)
# Another user must be able to reach the folders below.
chmod 755 "$base"
cleanup() {
  end_pcscds_under "$base"
  rm -rf "$base"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Another user runs a copy of the script that it can read: the checkout may
# lie in a folder only its owner may enter (/root on a new machine).
public=$base/public
mkdir -p "$public/scripts" "$public/tools/virtual-card"
cp "$rig" "$public/scripts/pcsc-rig"
cp "$(dirname "$rig")/../tools/virtual-card/options.h" "$public/tools/virtual-card/"
chmod -R a+rX "$public"

# A file of root's that a rig must never write: the target of planted links.
victim=$base/victim
echo untouched > "$victim"
# What a folder holds, links not followed, with owners, modes, sizes and targets.
snapshot() { find "$1" -printf '%P %u %m %y %s %l\n' | sort; cat "$victim"; }

# run_rig HOW WHERE COMMAND [ARG...]: the rig's folder given as --dir WHERE,
# as KORVAN_RIG_DIR=WHERE, or as the default folder under TMPDIR=WHERE.
run_rig() {
  local how=$1 where=$2 cmd=$3
  shift 3
  case $how in
    dir) "$rig" "$cmd" --dir "$where" "$@" ;;
    env) KORVAN_RIG_DIR=$where "$rig" "$cmd" "$@" ;;
    default) TMPDIR=$where "$rig" "$cmd" "$@" ;;
    nobody) setpriv --reuid=nobody --regid=nogroup --clear-groups "$public/scripts/pcsc-rig" "$cmd" --dir "$where" "$@" ;;
  esac
}

# Folders to refuse. Each maker prints HOW WHERE WATCH: how the rig is told
# of the folder, and the folder whose contents must stay as they were.
theirs_default() { # another user made the default folder first, with traps in it
  local tmp=$base/theirs-default
  mkdir -m 1777 "$tmp"
  mkdir -m 777 "$tmp/korvan-rig-0"
  ln -s "$victim" "$tmp/korvan-rig-0/pcscd.log"
  ln -s "$victim" "$tmp/korvan-rig-0/rig.pid"
  mkdir -m 777 "$tmp/korvan-rig-0/readers"
  chown -hR "$other" "$tmp/korvan-rig-0"
  echo default "$tmp" "$tmp"
}
theirs_dir() { # another user's folder named with --dir
  mkdir -p "$base/theirs-dir/rig"
  ln -s "$victim" "$base/theirs-dir/rig/port"
  chown -hR "$other" "$base/theirs-dir/rig"
  echo dir "$base/theirs-dir/rig" "$base/theirs-dir"
}
theirs_env() { # another user's folder named by KORVAN_RIG_DIR
  mkdir -p "$base/theirs-env/rig"
  chown "$other" "$base/theirs-env/rig"
  echo env "$base/theirs-env/rig" "$base/theirs-env"
}
link_to_own() { # a link, even to a folder of one's own
  mkdir -p -m 700 "$base/link/own"
  ln -s own "$base/link/rig"
  echo dir "$base/link/rig" "$base/link"
}
link_with_slash() { # the same link, named with a slash after it
  mkdir -p -m 700 "$base/slash/own"
  ln -s own "$base/slash/rig"
  echo dir "$base/slash/rig/" "$base/slash"
}
in_open_folder() { # a folder that anyone may change holds it
  mkdir -m 777 "$base/open"
  echo dir "$base/open/rig" "$base/open"
}
in_their_folder() { # a folder that another user owns holds it
  mkdir -m 755 "$base/their-parent"
  chown "$other" "$base/their-parent"
  echo dir "$base/their-parent/rig" "$base/their-parent"
}
not_a_folder() {
  mkdir "$base/file"
  echo text > "$base/file/rig"
  echo dir "$base/file/rig" "$base/file"
}
roots_for_nobody() { # the caller is another user than the folder's owner, root
  mkdir -m 755 "$base/roots"
  mkdir -m 700 "$base/roots/rig"
  echo nobody "$base/roots/rig" "$base/roots"
}

#  maker             what the refusal says
refusals=(
  "theirs_default    belongs to uid $other, not to you"
  "theirs_dir        belongs to uid $other, not to you"
  "theirs_env        belongs to uid $other, not to you"
  "link_to_own       is a symbolic link"
  "link_with_slash   is a symbolic link"
  "in_open_folder    may be written by others"
  "in_their_folder   belongs to uid $other, who could swap"
  "not_a_folder      is not a folder"
  "roots_for_nobody  belongs to uid 0, not to you"
)
for row in "${refusals[@]}"; do
  read -r maker message <<< "$row"
  read -r how where watch < <("$maker")
  before=$(snapshot "$watch")
  for cmd in start env exec stop; do
    args=()
    [ "$cmd" != exec ] || args=(-- true)
    if out=$(run_rig "$how" "$where" "$cmd" "${args[@]}" 2>&1); then
      fail "$maker: '$cmd' took the folder: $out"
    fi
    case $out in
      *"$message"*) ;;
      *) fail "$maker: '$cmd' did not say why it refused (wanted \"$message\"): $out" ;;
    esac
    [ "$(snapshot "$watch")" = "$before" ] || fail "$maker: '$cmd' changed what it refused:
$(diff <(echo "$before") <(snapshot "$watch") || true)"
  done
done

# Links in place of the entries of a folder of one's own go, unfollowed.
own=$base/own
mkdir -m 700 "$own" "$base/their-readers" "$base/their-run"
printf 'FRIENDLYNAME "Planted"\nDEVICENAME /dev/null:0x1\nLIBPATH /nonexistent/planted.so\nCHANNELID 0x1\n' \
  > "$base/their-readers/planted"
for entry in pcscd.log rig.pid port; do ln -s "$victim" "$own/$entry"; done
ln -s "$base/their-readers" "$own/readers"
ln -s "$base/their-run" "$own/run"
"$rig" start --dir "$own" >/dev/null || fail "the rig did not start in a folder of one's own with links in it"
[ "$(cat "$victim")" = untouched ] || fail "the rig wrote through a link: $(cat "$victim")"
for entry in pcscd.log rig.pid port readers run; do
  [ ! -L "$own/$entry" ] || fail "$entry is still a link"
done
[ "$(ls "$base/their-readers")" = planted ] && [ -z "$(ls -A "$base/their-run")" ] ||
  fail "the rig wrote into a linked folder"
[ "$(ls "$own/readers")" = korvan-acr38u ] || fail "the rig's readers: $(ls "$own/readers")"
grep -q Planted "$own/pcscd.log" && fail "pcscd read the planted reader entry"
[ -S "$own/run/pcscd.comm" ] || fail "no socket in the rig's own run folder"

# A pid file that links to another rig's neither stops nor enters that rig.
mkdir -m 700 "$base/borrower"
ln -s "$own/rig.pid" "$base/borrower/rig.pid"
"$rig" stop --dir "$base/borrower" >/dev/null || fail "stop failed on a folder with a linked pid file"
"$rig" exec --dir "$base/borrower" -- true 2>/dev/null && fail "exec entered a rig through a linked pid file"
"$rig" exec --dir "$own" -- true || fail "stopping another folder stopped the rig of $own"
"$rig" stop --dir "$own" >/dev/null

# A fresh default folder of one's own, made private whatever the umask, serves
# start, env, exec and stop.
tmp=$base/tmp
mkdir -m 1777 "$tmp"
fresh=$tmp/korvan-rig-0
(umask 000 && TMPDIR=$tmp "$rig" start >/dev/null) || fail "the rig did not start in a fresh default folder"
[ "$(stat -c '%u %a %F' "$fresh")" = "0 700 directory" ] ||
  fail "the default folder is $(stat -c '%u %a %F' "$fresh"), wanted root's, 700, a directory"
[ "$(TMPDIR=$tmp "$rig" env)" = "PCSCLITE_CSOCK_NAME=$fresh/run/pcscd.comm" ] ||
  fail "env printed $(TMPDIR=$tmp "$rig" env)"
[ -S "$fresh/run/pcscd.comm" ] || fail "no socket where env says"
TMPDIR=$tmp "$rig" exec -- true || fail "exec did not run in the default folder's rig"
TMPDIR=$tmp "$rig" stop | grep -q "stopped pcscd in $fresh" || fail "stop did not stop the default folder's rig"
TMPDIR=$tmp "$rig" exec -- true 2>/dev/null && fail "exec ran after stop"

# A folder of one's own that others could read is made private and used.
mkdir -m 755 "$base/loose"
"$rig" start --dir "$base/loose" >/dev/null || fail "the rig did not start in a folder of one's own, mode 755"
[ "$(stat -c %a "$base/loose")" = 700 ] || fail "the folder is mode $(stat -c %a "$base/loose"), wanted 700"
"$rig" stop --dir "$base/loose" >/dev/null

echo "PASS: ${#refusals[@]} untrusted folders refused by start, env, exec and stop and left as they were;" \
  "links in a folder of one's own not followed; a fresh folder of one's own serves"

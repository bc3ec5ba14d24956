#!/usr/bin/env bash
# The real korvan.exe under Wine 10 in the Debian 13 root, its winscard.dll
# talking to that root's pcscd in a rig with the virtual card attached, on an
# X server of its own (Xvfb), pressed with keys (wine_session.sh); then what
# the card saw and how the tool ended.
#
#   korvan_wine_test.sh ROOT EXE_DIR VIRTUAL_CARD RIG_DIR WINEPREFIX SCENARIO [SHOTS_DIR]
#   korvan_wine_test.sh ROOT - - - WINEPREFIX prefix     makes the Wine prefix
#
# The rig and the card both take the card's default port: the rig has a
# network of its own.
#
# Scenarios: connect-exit, exit-before-connect, debit-credit, amount-too-large;
# and the files the tool trusts, by the DACLs Wine gives their Unix modes:
# key-others-read (credit.txt 644: a warning), key-others-write (666: refused),
# panel-here (a korvan.uir of the operator's in the working folder loads),
# panel-others-write (666: refused), key-missing and panel-broken (the box
# says why: which file, where, and what is wrong); installed and
# installed-machine (the installer, silent, for the operator alone or for all
# users; the tool from its Start-menu entry; then the uninstaller, which
# leaves nothing but the operator's own folder); and what another program of
# the operator's (korvan_probe) gets of the running tool once the card is
# connected: private-threads (none of its threads opens for reading or
# steering), private-early-handle (a handle opened the moment each korvan.exe
# process is listed reads no key), private-dacl (each process's and thread's
# DACL holds the OWNER RIGHTS entry).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/real_binary.sh"

root=$1 exe_dir=$2 card=$3 rig_dir=$4 prefix=$5 scenario=$6 shots=${7:-}
windows_root=$here/../../scripts/windows-root

# COMMAND run in the root on an Xvfb of its own (xvfb-run's DISPLAY and
# XAUTHORITY carry into it), Wine quiet, without the .NET and HTML engines
# it would offer to install and without its own menu entries of what is
# installed (which the uninstaller does not know of), the folders named in
# $folders bound in.
in_root() {
  local binds=() b
  for b in "${folders[@]}"; do binds+=(--bind "$b"); done
  xvfb-run -a -s "-screen 0 800x600x24" bash -c \
    'exec "$0" run --root "$1" --bind "$(dirname "$XAUTHORITY")" "${@:2}"' \
    "$windows_root" "$root" "${binds[@]}" -- env HOME="$home" WINEPREFIX="$prefix" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" "$@"
}

if [ "$scenario" = prefix ]; then
  home=$prefix.home
  rm -rf "$prefix" "$home"
  mkdir -p "$prefix" "$home"
  folders=("$prefix" "$home")
  in_root sh -c 'wineboot --init; wineserver -w' >"$prefix.log" 2>&1 || true
  [ -f "$prefix/system.reg" ] || { echo "FAIL: wineboot made no prefix in $prefix" >&2; cat "$prefix.log" >&2; exit 1; }
  exit 0
fi

use_rig "$rig_dir/run/pcscd.comm"
# Windows has no sticky folders: in a folder all may write (/tmp, which Wine
# shows as Z:\tmp), credit.txt and the panel beside the tool would be refused
# (rightly). So the working folder, and a copy of the tool's folder, lie in a
# private folder of the cache, wherever the build lies; none above it may be
# written by others. (TMPDIR only for mktemp: Wine 10 aborts with it set to
# such a folder.)
private=$("$here/../../scripts/lib/cache-dir")/wine-work
mkdir -p -m 700 "$private"
above=$private
while :; do
  [ -z "$(find "$above" -maxdepth 0 -perm /022)" ] ||
    fail "$above may be written by others than its owner: set KORVAN_CACHE to a folder of your own"
  [ "$above" = / ] && break
  above=$(dirname "$above")
done
TMPDIR=$private scratch_dir
home=$work
bin=$work/bin
mkdir "$bin"
cp "$exe_dir"/korvan.exe "$exe_dir"/korvan_probe.exe "$exe_dir"/*.dll "$exe_dir"/korvan.uir "$bin"/
cp -r "$exe_dir"/platforms "$exe_dir"/styles "$bin"/
mkdir -p "$work/shots"
# The probe looks for the key in memory, where 0123456789ABCDEF, every hex
# printer's table of digits, is found in any process: it gets a key of its own.
key=0123456789ABCDEF
case $scenario in private-*) key=5E2F8A0C3B7D1946 ;; esac
(umask 077 && echo "$key" > "$work/credit.txt")
case $scenario in
  key-others-read) chmod 644 "$work/credit.txt" ;;
  key-others-write) chmod 666 "$work/credit.txt" ;;
  key-missing) rm "$work/credit.txt" ;;
  panel-here | panel-others-write)
    cp "$exe_dir/korvan.uir" "$work/korvan.uir"
    chmod "$([ "$scenario" = panel-here ] && echo 644 || echo 666)" "$work/korvan.uir" ;;
  panel-broken)
    # A panel whose Exit button a hand has turned into a tool button.
    sed 's/<widget class="QPushButton" name="exitButton">/<widget class="QToolButton" name="exitButton">/' \
      "$exe_dir/korvan.uir" > "$work/korvan.uir"
    grep -q QToolButton "$work/korvan.uir" || fail "the broken panel was not made" ;;
esac
attach_card "$card" --balance 4321 --max-balance 5000 --key "$key" \
  --transcript "$work/transcript"
folders=("$work" "$exe_dir" "$rig_dir" "$here" "$prefix")

exe=$bin/korvan.exe
profile=$prefix/drive_c/users/root
if [ "$scenario" = installed ] || [ "$scenario" = installed-machine ]; then
  # The installer, silent: for the operator alone, or for all users (Wine's
  # user is an administrator); then the tool as its Start-menu entry starts
  # it, in the operator's own folder, where credit.txt is put.
  installers=("$exe_dir"/installer/korvan-*-win64.exe)
  [ -f "${installers[0]}" ] || fail "no installer in $exe_dir/installer"
  folders+=("$exe_dir/installer")
  if [ "$scenario" = installed ]; then
    mode=/CurrentUser
    installed=$profile/AppData/Local/Programs/korvan
    menu="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
    installed_exe='C:\users\root\AppData\Local\Programs\korvan\korvan.exe'
    start_in_link='C:\users\root\korvan'
  else
    mode=/AllUsers
    installed="$prefix/drive_c/Program Files/korvan"
    menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
    installed_exe='C:\Program Files\korvan\korvan.exe'
    # Each operator's own folder, expanded when the entry is started.
    start_in_link='%USERPROFILE%\korvan'
  fi
  in_root sh -c 'wine "$0" /S "$1" && wineserver -w' "${installers[0]}" "$mode" > "$work/install.log" 2>&1 ||
    fail "the installer failed: $(cat "$work/install.log")"
  for f in korvan.exe korvan.uir Qt6Widgets.dll platforms/qwindows.dll licenses/LGPL-3.txt \
           licenses/Qt-source.txt licenses/korvan-LICENSE.txt licenses/Qt-rebuild.txt \
           licenses/Qt-configure-line.txt licenses/Qt-build/toolchain.cmake \
           licenses/Qt-build/scripts/qt-for-windows licenses/Qt-build/scripts/lib/cache-dir \
           licenses/Qt-build/scripts/lib/apt-sources Uninstall.exe; do
    [ -f "$installed/$f" ] || fail "the installer put no $f in $installed"
  done
  # Qt's source beside the installer: Debian's source package as fetched, the
  # .dsc and the original and Debian tarballs it names, by their hashes; named
  # by Qt-source.txt and by the licence page, after korvan's own licence.
  qt_source=${installers[0]%-win64.exe}-qt6-base-source.tar
  [ -f "$qt_source" ] || fail "no Qt source beside the installer: $(ls "$exe_dir/installer")"
  mkdir "$work/qt-source"
  tar -xf "$qt_source" -C "$work/qt-source" || fail "cannot unpack $qt_source"
  dscs=("$work"/qt-source/qt6-base_*.dsc)
  [ -f "${dscs[0]}" ] || fail "no qt6-base .dsc in $qt_source: $(tar -tf "$qt_source" | tr '\n' ' ')"
  sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ \([0-9a-f]\{64\}\) [0-9]* \(.*\)$/\1  \2/p' "${dscs[0]}" \
    > "$work/qt-source.sha256"
  { grep -q '\.orig\.tar\.' "$work/qt-source.sha256" && grep -q '\.debian\.tar\.' "$work/qt-source.sha256"; } ||
    fail "${dscs[0]##*/} names no original and Debian tarball"
  (cd "$work/qt-source" && sha256sum --strict -c "$work/qt-source.sha256") > "$work/qt-source.log" 2>&1 ||
    fail "$qt_source does not hold the files its .dsc names"
  grep -qF "${qt_source##*/}" "$installed/licenses/Qt-source.txt" ||
    fail "Qt-source.txt does not name ${qt_source##*/}"
  page=$(sed -n 's/^set(CPACK_RESOURCE_FILE_LICENSE "\(.*\)")$/\1/p' "$exe_dir/CPackConfig.cmake")
  { head -n 1 "$page" | grep -qx 'MIT License' && grep -q LGPL-3 "$page" && grep -qF "${qt_source##*/}" "$page"; } ||
    fail "the licence page ($page) does not name Qt, its LGPL-3 and its source after korvan's licence"
  # Stripped: no debug sections, and the whole folder under 30 MB.
  while IFS= read -r -d '' binary; do
    ! x86_64-w64-mingw32-objdump -h "$binary" | grep -q '\.debug' ||
      fail "the installer put ${binary#"$installed"/} with its debug sections"
  done < <(find "$installed" \( -name '*.exe' -o -name '*.dll' \) -print0)
  size=$(du -sm "$installed" | cut -f1)
  [ "$size" -lt 30 ] || fail "the installed folder takes $size MB"
  # For all users the operator makes his folder himself, as the README says.
  [ "$mode" = /AllUsers ] && mkdir -p "$profile/korvan"
  [ -d "$profile/korvan" ] || fail "the installer made no folder $profile/korvan for credit.txt"
  (umask 077 && cp "$work/credit.txt" "$profile/korvan/credit.txt")
  rm "$work/credit.txt"  # only the one in the operator's folder can be read now
  link=$menu/Korvan/Korvan.lnk
  [ -f "$link" ] || fail "the installer made no Start-menu entry $link"
  # The shortcut's target and its working folder ("Start in"), as the link
  # holds them (UTF-16); the tool is started so.
  strings -el "$link" > "$work/link.txt"
  grep -qxF "$start_in_link" "$work/link.txt" ||
    fail "the Start-menu entry does not start in the operator's folder: $(tr '\n' ' ' < "$work/link.txt")"
  strings "$link" | grep -qxF "$installed_exe" ||
    fail "the Start-menu entry does not start the installed korvan.exe"
  exe=$installed/korvan.exe start_in=$profile/korvan
fi
out=$(in_root env PCSCLITE_CSOCK_NAME="$PCSCLITE_CSOCK_NAME" "$here/wine_session.sh" "$scenario" \
  "$exe" "$work" "$work/shots" "${start_in:-$work}" 2>&1) || fail "session: $out"
echo "$out"
[ -z "$shots" ] || { mkdir -p "$shots" && cp "$work"/shots/*.png "$shots"/ 2>/dev/null || true; }
status=$(echo "$out" | sed -n 's/^status //p')

# The folder as Wine names it to the tool: on drive Z:, the Unix root.
windows_path() { echo "Z:$1" | tr / '\\'; }
# box_text NAME: the lines of the box shot as NAME, as its copied text gives
# them (title, message, the line under it, buttons; no dashes between).
box_text() {
  [ -f "$work/$1.box" ] || fail "no text copied from the box $1"
  tr -d '\r' < "$work/$1.box" | sed 's/[[:space:]]*$//' | grep -v '^-*$'
}
# box_says NAME LINE...: the box held exactly these lines, then its OK.
box_says() {
  local name=$1 text
  shift
  text=$(box_text "$name")
  [ "$text" = "$(printf '%s\n' "$@" OK)" ] ||
    fail "the box $name says: $(echo "$text" | tr '\n' '|'), wanted: $(printf '%s|' "$@" OK)"
}

case $scenario in
  connect-exit | key-others-read | panel-here | installed | installed-machine)
    [ "$status" = 0 ] || fail "status $status after Exit, wanted 0"
    [ "$(grep -c "^> 80E4010004" "$work/transcript")" = 1 ] ||
      fail "wanted one balance inquiry: Connect, dimmed after it, pressed a second time"
    grep -q "^< .*10E1.*9000$" "$work/transcript" || fail "the card's record (balance 4321) never reached the tool"
    if [ "$scenario" = key-others-read ]; then
      grep -q "warning: credit.txt can be read by others than its owner" "$work/korvan.log" ||
        fail "no warning that others may read credit.txt"
    elif grep -q "warning" "$work/korvan.log"; then
      fail "a warning for a key file only its owner may read"
    fi
    ;;
  key-missing)
    [ "$status" = 1 ] || fail "status $status without a key file, wanted 1"
    box_says refused Error "Missing credit.txt" "No credit.txt in $(windows_path "$work"). It must hold \
the credit key: sixteen upper-case hexadecimal digits."
    ;;
  panel-broken)
    [ "$status" = 1 ] || fail "status $status for a broken panel, wanted 1"
    line=$(grep -n 'name="exitButton"' "$work/korvan.uir" | cut -d: -f1)
    box_says refused Error "Failed LoadPanel" \
      "$(windows_path "$work")\\korvan.uir: line $line: unknown widget class QToolButton"
    grep -qF "korvan.uir: line $line: unknown widget class QToolButton" "$work/korvan.log" ||
      fail "no reason on standard error for the broken panel"
    ;;
  key-others-write)
    [ "$status" = 1 ] || fail "status $status for a key file others may write, wanted 1"
    grep -q "credit.txt: others than its owner may write it" "$work/korvan.log" ||
      fail "no reason on standard error for the refused key file"
    box_says refused Error "Missing credit.txt" \
      "credit.txt in $(windows_path "$work"): others than its owner may write it"
    [ -z "$(cat "$work/transcript" 2>/dev/null)" ] || fail "the tool spoke to the card"
    ;;
  panel-others-write)
    [ "$status" = 1 ] || fail "status $status for a panel file others may write, wanted 1"
    box_says refused Error "Failed LoadPanel" \
      "$(windows_path "$work")\\korvan.uir: others than its owner may write it"
    [ -z "$(cat "$work/transcript" 2>/dev/null)" ] || fail "the tool spoke to the card"
    ;;
  exit-before-connect)
    [ "$status" = 1 ] || fail "status $status after Exit before Connect, wanted 1"
    # Wine's reason for the code may be empty; the code is always there (Wine
    # gives ERROR_INVALID_HANDLE, 6, where pcsc-lite gives SCARD_E_INVALID_HANDLE).
    grep -Eq "^korvan: Failed SCardDisconnect: .*\(0x[0-9A-F]{8}\)" "$work/korvan.log" ||
      fail "no \"Failed SCardDisconnect\" with the code on standard error"
    box_text failed | sed -n 3p | grep -Eq "\(0x00000006\)$" && [ "$(box_text failed | sed -n 2p)" = "Failed SCardDisconnect" ] ||
      fail "the box did not say \"Failed SCardDisconnect\" and, under it, the code: $(box_text failed | tr '\n' '|')"
    ;;
  debit-credit)
    [ "$status" = 0 ] || fail "status $status after Exit, wanted 0"
    grep -q "^> 80E600000B0000000000001900000000$" "$work/transcript" || fail "no debit of 25"
    grep -A1 "^> 80E2" "$work/transcript" | grep -q "^< 9000$" || fail "the card did not accept the credit's MAC"
    ;;
  amount-too-large)
    [ "$status" = 0 ] || fail "status $status after Exit, wanted 0"
    grep -A1 "^> 80E2" "$work/transcript" | grep -q "^< 6B00$" || fail "the card did not refuse the credit"
    # A refusal of the card's: its message alone.
    box_says refused Error "Amount too large!"
    ;;
  private-threads | private-early-handle | private-dacl)
    [ "$status" = 0 ] || fail "status $status after Exit, wanted 0"
    grep -q "^< .*10E1.*9000$" "$work/transcript" || fail "the card's record never reached the tool"
    cat "$work/probe.log"
    # Nothing else broke: Wine's own programs and drivers, started by the
    # first program of the session, say on its standard error if they crash.
    ! grep -h "Unhandled" "$work/korvan.log" "$work/probe.log" ||
      fail "a program crashed beside the tool"
    probe_status=$(echo "$out" | sed -n 's/^probe status //p')
    [ "$probe_status" = 0 ] || fail "korvan_probe got in (status ${probe_status:-none})"
    ;;
  *) fail "unknown scenario $scenario" ;;
esac

if [ -n "${mode:-}" ]; then
  # The uninstaller, silent, as the Uninstall entry runs it: it leaves nothing
  # but the operator's own folder and what he put there.
  in_root sh -c 'wine "$0" "$1" /S && wineserver -w' "$installed/Uninstall.exe" "$mode" \
    > "$work/uninstall.log" 2>&1 || fail "the uninstaller failed: $(cat "$work/uninstall.log")"
  [ ! -e "$installed" ] || fail "the uninstaller left $(find "$installed" | head -n 5 | tr '\n' ' ')"
  [ ! -e "$menu/Korvan" ] || fail "the uninstaller left in the Start menu: $(find "$menu/Korvan" | tr '\n' ' ')"
  left=$(grep -iF -e '\\korvan]' -e '\\korvan\\' "$prefix/user.reg" "$prefix/system.reg" || true)
  [ -z "$left" ] || fail "the uninstaller left registry keys: $left"
  [ -f "$profile/korvan/credit.txt" ] || fail "the uninstaller took the operator's credit.txt"
fi

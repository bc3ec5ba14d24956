#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root and runs the
# unpacked tool from an empty directory far from the source and build trees.
#
#   korvan_package_test.sh CPACK CPACK_CONFIG FALLBACK_PANEL
#
# FALLBACK_PANEL is the absolute place where the tool looks for its panel last.
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/../support/real_binary.sh"

cpack=$1 config=$2 fallback=$3
export QT_QPA_PLATFORM=offscreen
unset KORVAN_READER

scratch_dir
if [ -e "$fallback" ]; then
  echo "SKIP: $fallback exists, so a found panel would not show the lookup beside the package" >&2
  exit 77
fi

build_deb "$cpack" "$config"

depends=$(dpkg-deb -f "$deb" Depends)
# The package names alone, one a line, without their versions.
depend_names=$(sed -e 's/ *([^)]*)//g' -e 's/, */\n/g' <<<"$depends")
has_depend() { grep -qxF "$1" <<<"$depend_names"; }
for p in pcscd libpcsclite1; do has_depend "$p" || fail "Depends lacks $p: $depends"; done
# The panel is built by the tool itself: no Qt Designer loader comes along.
has_depend libqt6uitools6 && fail "Depends names libqt6uitools6: $depends"

# Not the virtual reader driver: its install opens the system's pcscd to the network.
suggests=$(dpkg-deb -f "$deb" Suggests)
grep -q vsmartcard <<<"$suggests" && fail "Suggests names the virtual reader driver: $suggests"

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in usr/bin/korvan usr/bin/korvan-virtual-card usr/bin/korvan-training \
         usr/lib/korvan/libifdkorvan.so usr/share/korvan/korvan.uir \
         usr/share/applications/korvan.desktop usr/share/icons/hicolor/scalable/apps/korvan.svg \
         usr/share/doc/korvan/copyright usr/share/doc/korvan/changelog.gz \
         usr/share/man/man1/korvan.1.gz usr/share/man/man1/korvan-virtual-card.1.gz \
         usr/share/man/man1/korvan-training.1.gz \
         usr/share/metainfo/org.korvan.korvan.metainfo.xml; do
  grep -qx "./$f" <<<"$contents" || fail "the package lacks $f"
done

# The package as Debian expects it: no error or warning of lintian's.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup installs it)"
lintian --fail-on error,warning "$deb" > "$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian finds errors or warnings"; }

root=$work/root
dpkg-deb -x "$deb" "$root"

appstreamcli validate --no-net "$root/usr/share/metainfo/org.korvan.korvan.metainfo.xml" \
  > "$work/appstream.log" 2>&1 || { cat "$work/appstream.log" >&2; fail "the AppStream metadata does not validate"; }
desktop-file-validate "$root/usr/share/applications/korvan.desktop" > "$work/desktop.log" 2>&1 ||
  { cat "$work/desktop.log" >&2; fail "the desktop entry does not validate"; }
# The desktop entry, launched as a desktop launches it (GLib's), starts the
# tool in the operator's own ~/korvan, made private; a stand-in korvan says
# where it started.
mkdir -p "$work/home" "$work/bin"
printf '#!/bin/sh\n{ pwd; stat -c %%a .; } > "$HOME/started-in"\n' > "$work/bin/korvan"
chmod +x "$work/bin/korvan"
HOME=$work/home PATH=$work/bin:$PATH /usr/bin/python3 -c '
import sys, gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
Gio.DesktopAppInfo.new_from_filename(sys.argv[1]).launch([], None)' \
  "$root/usr/share/applications/korvan.desktop" || fail "the desktop entry cannot be launched"
for _ in $(seq 50); do [ -s "$work/home/started-in" ] && break; sleep 0.1; done
[ "$(cat "$work/home/started-in" 2>/dev/null)" = "$work/home/korvan
700" ] || fail "the desktop entry started the tool in: $(cat "$work/home/started-in" 2>/dev/null)"

grep -q "^Copyright: .*korvan developers" "$root/usr/share/doc/korvan/copyright" &&
  grep -q "^License: Expat" "$root/usr/share/doc/korvan/copyright" ||
  fail "the copyright file does not give korvan's copyright under Expat"

# Every library the programs and the reader driver link comes from a package
# that Depends names.
for bin in "$root"/usr/bin/* "$root"/usr/lib/korvan/*; do
  [ "$(head -c 4 "$bin")" = $'\x7fELF' ] || continue  # korvan-training is a script
  for lib in $(objdump -p "$bin" | awk '$1 == "NEEDED" {print $2}'); do
    case $lib in libQt6UiTools*) fail "$(basename "$bin") links $lib" ;; esac
    path=$(ldd "$bin" | awk -v lib="$lib" '$1 == lib {print $3}')
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "/usr$path" 2>/dev/null || dpkg -S "${path#/usr}" 2>/dev/null) \
      || fail "$(basename "$bin") links $lib ($path), which no Debian package holds"
    has_depend "${owner%%:*}" || fail "$(basename "$bin") links $lib from ${owner%%:*}, which Depends lacks"
  done
done

run=$work/run
mkdir "$run"
cd "$run"

# Starts the unpacked tool; waits until its standard error has the line, then
# ends it: a fatal report leaves a modal box that nobody can dismiss here.
expect_line() {
  "$root/usr/bin/korvan" 2> "$work/err" &
  tool=$!
  for _ in $(seq 300); do grep -qx "$1" "$work/err" && break; sleep 0.1; done
  grep -qx "$1" "$work/err" || fail "no \"$1\" on standard error"
  kill "$tool" 2>/dev/null || true; wait "$tool" 2>/dev/null || true; tool=
}

expect_line "korvan: Missing credit.txt"

(umask 077 && echo "0123456789ABCDEF" > credit.txt)

# With the package's panel gone no other copy answers, so the run below can
# only have found the one under the root.
mv "$root/usr/share/korvan/korvan.uir" "$work/korvan.uir"
expect_line "korvan: Missing korvan.uir"
mv "$work/korvan.uir" "$root/usr/share/korvan/korvan.uir"

"$root/usr/bin/korvan" 2> "$work/err" &
tool=$!
sleep 2
kill -0 "$tool" 2>/dev/null || fail "the tool ended with the panel in place"
! grep -q "^korvan:" "$work/err" || fail "the tool reported a failure with the panel in place"
echo "PASS: $(basename "$deb") holds the tool, its panel, desktop entry and icon; the unpacked tool finds its panel"

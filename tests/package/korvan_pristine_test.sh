#!/usr/bin/env bash
# The Debian package on a pristine machine, as a user who is not root: a root
# file system of the machine's release with nothing but its minimal packages
# (mmdebstrap --variant=minbase, made once and kept in the cache), on a
# throw-away overlay; apt installs the package built from this build, with
# what it depends on; a new user "trainee" runs korvan-training there under
# an X server, and training_session.sh connects, debits once and exits.
#
#   korvan_pristine_test.sh CPACK CPACK_CONFIG SOURCE_DIR
#
# The root is entered with pivot_root, not chroot: in a chroot the kernel
# lets no one make a user namespace, which korvan-training needs without root.
# So it is skipped (77) where this runs in a chroot already (as in
# ../shared/fresh-machine/check), and where it does not run as root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/real_binary.sh"
cpack=$1 config=$2 source_dir=$3

[ "$(id -u)" = 0 ] || { echo "SKIP: needs root (mount namespace, overlay, pivot_root)" >&2; exit 77; }
unshare --user --map-root-user true 2>/dev/null ||
  { echo "SKIP: no user namespace can be made here (a chroot?), so no one could run korvan-training without root" >&2; exit 77; }

cache=$("$source_dir/scripts/lib/cache-dir")
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
base=$cache/pristine-$codename-minbase
if [ ! -f "$base/.complete" ]; then
  command -v mmdebstrap > /dev/null || fail "mmdebstrap is not installed (scripts/setup installs it)"
  mirror=$("$source_dir/scripts/lib/debian-archive") || fail "the machine's apt sources name no Debian archive"
  rm -rf -- "$base" "$base.new"
  mkdir -p -- "$cache"
  echo "making a pristine $codename root in $base (once)"
  mmdebstrap --quiet --variant=minbase "$codename" "$base.new" "$mirror" || fail "mmdebstrap failed"
  mv -- "$base.new" "$base"
  touch -- "$base/.complete"
fi
# Downloads are kept from run to run; everything else starts pristine.
mkdir -p "$cache/pristine-$codename-archives/partial"

scratch_dir
build_deb "$cpack" "$config"
mkdir -p "$work/upper/opt" "$work/overlay-work" "$work/root"
cp "$deb" "$here/training_session.sh" "$work/upper/opt/"

# Inside: as root, apt installs the package (and only then the test's own X
# server and key presser); then the new user runs the session.
inside='
set -e
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends /opt/korvan_*.deb > /tmp/apt-korvan.log || { cat /tmp/apt-korvan.log; exit 1; }
echo "pristine: apt installed $(dpkg-query -W -f="\${Package} \${Version}" korvan)"
apt-get install -y -qq --no-install-recommends xvfb xauth xdotool procps > /tmp/apt-tools.log || { cat /tmp/apt-tools.log; exit 1; }
useradd --create-home trainee
mkdir /home/trainee/logs && chown trainee: /home/trainee/logs
exec setpriv --reuid=trainee --regid=trainee --init-groups \
  env -i HOME=/home/trainee USER=trainee PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
  sh -c "cd && id -un && xvfb-run -a -s \"-screen 0 800x600x24\" /opt/training_session.sh /home/trainee/logs"
'
status=0
unshare --mount --pid --fork --propagation private bash -c '
  set -e
  base=$1 work=$2 archives=$3 inside=$4 r=$2/root
  mount -t overlay overlay -o "lowerdir=$base,upperdir=$work/upper,workdir=$work/overlay-work" "$r"
  mount -t proc proc "$r/proc"
  mount --rbind /dev "$r/dev"
  mount --rbind /sys "$r/sys"
  mount -t tmpfs -o mode=1777 tmpfs "$r/tmp"
  mount -t tmpfs -o mode=755 tmpfs "$r/run"
  mount --bind "$archives" "$r/var/cache/apt/archives"
  cp /etc/resolv.conf "$r/etc/resolv.conf"
  mkdir "$r/.old-root"
  cd "$r"
  pivot_root . .old-root
  umount -l /.old-root
  rmdir /.old-root
  exec /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 /bin/bash -c "$inside"
' pristine "$base" "$work" "$cache/pristine-$codename-archives" "$inside" > "$work/inside.log" 2>&1 || status=$?
[ "$status" = 0 ] || { cat "$work/inside.log"; fail "the session on the pristine machine failed (status $status)"; }
grep -qx trainee "$work/inside.log" || { cat "$work/inside.log"; fail "the session did not run as the user trainee"; }
grep "^pristine: \|^PASS" "$work/inside.log"

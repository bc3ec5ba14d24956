#!/usr/bin/env bash
# When setup moves a virtual reader entry out of the system's reader.conf.d, a
# system pcscd that read the entry still listens for a card on every
# interface: where systemd runs the machine the service restarts, and
# elsewhere setup says that it still listens rather than that it no longer
# does. Each case runs in a mount and network namespace of its own, with a
# stand-in "system" pcscd, its own /run (so its own /run/pcscd and, when the
# case wants one, a /run/systemd/system and a systemctl that only records what
# it is asked and restarts the stand-in), and its own reader.conf.d.
#
#   system_entry_test.sh MOVE_READER_ENTRIES VPCD_DRIVER PORT
set -euo pipefail
step=$1 driver=$2 port=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
listening() { ss -ltnH "sport = :$port" | grep -q .; }

if [ "${1:-}" != --inside ]; then
  step=$(realpath -e -- "$step")
  driver=$(realpath -e -- "$driver" 2>/dev/null) || { echo "SKIP: no virtual reader driver at $driver (scripts/setup unpacks it)"; exit 77; }
  ns=(unshare --mount --net --propagation private)
  [ "$(id -u)" = 0 ] || ns=(unshare --user --map-root-user --mount --net --propagation private)
  "${ns[@]}" true 2>/dev/null || { echo "SKIP: no mount and network namespace to be had"; exit 77; }
  base=$(mktemp -d)
  trap 'rm -rf "$base"' EXIT
  #  case               systemd  pcscd.service  a stand-in runs
  cases=(
    "plain-running      no       -              yes"
    "plain-idle         no       -              no"
    "systemd-service    yes      active         yes"
    "systemd-elsewhere  yes      inactive       yes"
    "systemd-idle       yes      inactive       no"
  )
  for row in "${cases[@]}"; do
    read -r name systemd service running <<< "$row"
    mkdir "$base/$name"
    PATH=$PATH:/usr/sbin "${ns[@]}" bash "$0" --inside "$step" "$driver" "$port" \
      "$base/$name" "$systemd" "$service" "$running" || fail "case $name"
  done
  echo "PASS: ${#cases[@]} cases: a system pcscd that still listens is restarted under systemd and named as listening elsewhere"
  exit 0
fi

# Inside the namespace, for one case.
shift
step=$1 driver=$2 port=$3 work=$4 systemd=$5 service=$6 running=$7
name=$(basename "$work")
fail() { echo "FAIL: $name: $*" >&2; for f in "$work"/*.log; do echo "--- $f" >&2; cat "$f" >&2; done; exit 1; }
trap 'pkill_ours' EXIT
pkill_ours() {
  local pid
  for pid in $(cat "$work"/pcscd.pids 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
}

ip link set lo up
mount -t tmpfs tmpfs /run
mkdir -p /run/pcscd
conf=$work/reader.conf.d
mkdir "$conf"
# Not named vpcd: the step diverts only the package's own entry.
printf 'FRIENDLYNAME "Virtual"\nDEVICENAME   /dev/null:0x%X\nLIBPATH      %s\nCHANNELID    0x%X\n' \
  "$port" "$driver" "$port" > "$conf/korvan-test-vpcd"
# Whatever the step may do to the machine's own folder stays in this namespace.
[ -d /etc/reader.conf.d ] && mount --bind "$conf" /etc/reader.conf.d

# The stand-in, and what the stub systemctl does on try-restart.
start_pcscd() {
  pcscd --foreground --info -c "$conf" >> "$work/pcscd.log" 2>&1 < /dev/null &
  echo $! >> "$work/pcscd.pids"
  for _ in $(seq 100); do
    [ -S /run/pcscd/pcscd.comm ] && grep -q "daemon ready" "$work/pcscd.log" && return 0
    sleep 0.1
  done
  return 1
}
stop_pcscd() {
  local pid
  pid=$(tail -n 1 "$work/pcscd.pids")
  kill "$pid"
  while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  rm -f /run/pcscd/pcscd.comm
  : > "$work/pcscd.log"
}
export -f start_pcscd stop_pcscd
export conf work

if [ "$systemd" = yes ]; then
  mkdir -p /run/systemd/system "$work/bin"
  cat > "$work/bin/systemctl" <<EOF
#!/usr/bin/env bash
echo "\$*" >> "$work/systemctl.log"
case "\$*" in
  "is-active --quiet pcscd.service") [ "$service" = active ] ;;
  "try-restart pcscd.service") [ "$service" != active ] || { stop_pcscd && start_pcscd; } ;;
  *) exit 1 ;;
esac
EOF
  chmod +x "$work/bin/systemctl"
  export PATH=$work/bin:$PATH
fi
: > "$work/systemctl.log"

if [ "$running" = yes ]; then
  start_pcscd || fail "the stand-in pcscd did not start"
  listening || fail "the stand-in pcscd does not listen on port $port: the case proves nothing"
fi
first=$(head -n 1 "$work/pcscd.pids" 2>/dev/null || true)

out=$("$step" "$conf" "$work/moved.") || fail "the step failed: $out"
echo "$out" > "$work/step.log"

[ ! -e "$conf/korvan-test-vpcd" ] && [ -f "$work/moved.korvan-test-vpcd" ] || fail "the entry was not moved: $out"
restarted=no
grep -qx "try-restart pcscd.service" "$work/systemctl.log" && restarted=yes
case "$systemd $service $running" in
  "yes active yes")
    [ "$restarted" = yes ] || fail "pcscd.service was not restarted"
    kill -0 "$first" 2>/dev/null && fail "the pcscd that read the entry still runs"
    listening && fail "port $port still listens after the restart"
    [[ $out == *"restarted the system's pcscd"* ]] || fail "the step does not say it restarted pcscd: $out"
    [[ $out != *"still listens"* ]] || fail "the step says pcscd still listens after restarting it: $out"
    ;;
  *" yes")
    [ "$restarted" = no ] || fail "a pcscd.service that was not running was restarted"
    listening || fail "the stand-in stopped listening: the case proves nothing"
    [[ $out == *"pcscd (pid $first) still listens for a virtual card on every network interface until it restarts; restart it:"* ]] ||
      fail "the step does not say that the running pcscd still listens: $out"
    [[ $out != *"no longer listens"* ]] || fail "the step says pcscd no longer listens: $out"
    ;;
  *)
    [ "$restarted" = no ] || fail "pcscd was restarted though none ran"
    [[ $out != *"still listens"* && $out != *"no longer listens"* ]] ||
      fail "with no pcscd running the step speaks of one: $out"
    ;;
esac

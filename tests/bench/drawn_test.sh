#!/bin/sh
# A program of the tool's start-up on the offscreen platform, in a scratch
# folder with credit.txt and korvan.uir, with Qt's painting log on standard
# error: every flush of a window's drawing is a "Flushing QRegion" line.
#
#   drawn_test.sh ends-once-drawn PROBE PANEL   the start-up probe ends with
#                                               status 0, after its panel was drawn
#   drawn_test.sh keeps-running KORVAN PANEL    the tool, given the benchmark
#                                               setting it once had, still runs
#                                               after its panel was drawn
set -eu
mode=$1 program=$2 panel=$3

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
printf '0123456789ABCDEF\n' >credit.txt
chmod 600 credit.txt
cp "$panel" korvan.uir
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES=qt.widgets.painting=true QT_FORCE_STDERR_LOGGING=1

case $mode in
ends-once-drawn)
  status=0
  timeout 30 "$program" >/dev/null 2>painting || status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL: $program ended with status $status"
    exit 1
  fi
  if ! grep -q 'Flushing QRegion' painting; then
    echo "FAIL: $program ended before its panel was drawn"
    exit 1
  fi
  ;;
keeps-running)
  mkfifo painting
  KORVAN_BENCH_EXIT_WHEN_SHOWN=1 "$program" >/dev/null 2>painting &
  pid=$!
  # Held open to the end, so that the tool never writes to a pipe nobody reads.
  exec 3<painting
  # The first flushes draw the panel and the amount entry's cursor; the third
  # is the cursor's first blink, half a second on, by when a quit posted as the
  # panel was drawn would long have ended the tool.
  if ! awk '/Flushing QRegion/ && ++n == 3 { exit } END { exit n < 3 }' <&3; then
    echo "FAIL: $program ended before its cursor first blinked"
    exit 1
  fi
  kill "$pid"
  status=0
  wait "$pid" || status=$?
  exec 3<&-
  # 143: ended by the kill above, not by itself.
  if [ "$status" -ne 143 ]; then
    echo "FAIL: $program ended by itself with status $status"
    exit 1
  fi
  ;;
*)
  echo "drawn_test.sh: unknown mode $mode" >&2
  exit 2
  ;;
esac

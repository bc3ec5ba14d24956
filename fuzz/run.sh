#!/usr/bin/env bash
# fuzz/run.sh BUILD_DIR SECONDS
#
# For each fuzz target in BUILD_DIR/fuzz (a build configured with
# -DKORVAN_FUZZ=ON): replays every input kept in fuzz/regressions/TARGET,
# then fuzzes for SECONDS on a scratch copy of fuzz/corpus/TARGET (the
# committed corpus never grows; the panel builder's also starts from
# tests/shell/panels). Exits non-zero if any target crashes, with
# the crashing input kept in BUILD_DIR/fuzz/artifacts/TARGET/.
set -euo pipefail

if [ $# -ne 2 ] || ! [[ $2 =~ ^[0-9]+$ ]] || [ "$2" -eq 0 ]; then
  echo "usage: fuzz/run.sh BUILD_DIR SECONDS" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)

# The targets' scratch files live in the build, away from whatever else
# cleans up /tmp meanwhile.
export TMPDIR=$build/fuzz/tmp
mkdir -p "$TMPDIR"

# -close_fd_mask=2: the targets' own standard error (every message box is
# echoed there) is silenced; libFuzzer, the sanitizers and the targets'
# findings still print.
common=(-close_fd_mask=2 -timeout=30 -rss_limit_mb=4096 -print_final_stats=1)

status=0
for target in key_file card_responses panel_builder; do
  exe=$build/fuzz/fuzz_$target
  if [ ! -x "$exe" ]; then
    echo "fuzz/run.sh: $exe is missing: configure with -DKORVAN_FUZZ=ON and build korvan_fuzz" >&2
    exit 2
  fi
  artifacts=$build/fuzz/artifacts/$target
  work=$build/fuzz/work/$target
  mkdir -p "$artifacts"
  rm -rf "$work"
  mkdir -p "$work"
  cp -R "$here/corpus/$target/." "$work/"
  # The panel tests' own Designer files seed the builder too, kept once there.
  if [ "$target" = panel_builder ]; then cp "$here/../tests/shell/panels/"*.uir "$work/"; fi

  regressions=()
  if [ -d "$here/regressions/$target" ]; then
    while IFS= read -r -d '' f; do regressions+=("$f"); done \
      < <(find "$here/regressions/$target" -type f ! -name '.*' ! -name '*.md' -print0 | sort -z)
  fi
  if [ ${#regressions[@]} -gt 0 ]; then
    echo "== $target: ${#regressions[@]} regression input(s)"
    if ! "$exe" "${common[@]}" -artifact_prefix="$artifacts/" "${regressions[@]}"; then
      echo "fuzz/run.sh: $target fails on a regression input (see above)" >&2
      status=1
      continue
    fi
  fi

  echo "== $target: fuzzing for $seconds s on a copy of fuzz/corpus/$target"
  if ! "$exe" "${common[@]}" -max_total_time="$seconds" -artifact_prefix="$artifacts/" "$work"; then
    echo "fuzz/run.sh: $target crashed; the input is in $artifacts/" >&2
    status=1
  fi
done
exit $status

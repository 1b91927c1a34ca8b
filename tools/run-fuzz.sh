#!/usr/bin/env bash
# Runs every fuzz_<name> program of a build directory for the given number of
# seconds. Each works on a fresh copy of its committed corpus fuzz/corpus/<name>/
# kept in <builddir>/fuzz-work/<name>/, so what it finds never lands in the
# committed corpus; crash inputs go to <builddir>/fuzz-work/<name>/artifacts/.
set -euo pipefail
usage="usage: run-fuzz.sh <builddir> <seconds>"
[ $# -eq 2 ] || { echo "$usage" >&2; exit 2; }
build=$(cd "$1" && pwd)
seconds=$2
case "$seconds" in '' | *[!0-9]*) echo "$usage" >&2; exit 2 ;; esac
cd "$(dirname "$0")/.."

shopt -s nullglob
targets=("$build"/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzz: no fuzz_* programs in $build" >&2
  exit 1
fi

status=0
for target in "${targets[@]}"; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  name=${target##*/fuzz_}
  work="$build/fuzz-work/$name"
  rm -rf "$work/corpus"
  mkdir -p "$work/corpus" "$work/artifacts"
  if [ -d "fuzz/corpus/$name" ]; then
    cp -R "fuzz/corpus/$name/." "$work/corpus/"
  fi
  echo "run-fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" "$work/corpus"; then
    echo "run-fuzz: $name failed; the input is in $work/artifacts/" >&2
    status=1
  fi
done
exit $status

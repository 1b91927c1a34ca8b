#!/usr/bin/env bash
# Compiles every core source as firmware code: x86-64 UEFI target, freestanding,
# no exceptions or RTTI, no headers beyond the compiler's own.
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=${FIRMWARE_CXX:-clang++}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
count=0
for dir in platform driver formset expression storage browser strings print; do
  for src in "$dir"/*.cpp; do
    [ -e "$src" ] || continue
    count=$((count + 1))
    if ! "$CXX" --target=x86_64-unknown-windows -std=c++20 -ffreestanding -fno-exceptions -fno-rtti \
        -mno-red-zone -nostdlibinc -fno-strict-aliasing -Wall -Wextra -Werror \
        -I. -Ibuild/generated -c "$src" -o "$out/$(echo "$src" | tr / _).o"; then
      echo "firmware-check: $src does not compile for the firmware target" >&2
      status=1
    fi
  done
done
echo "firmware-check: $count core sources compiled for x86_64-unknown-windows"
exit $status

#!/usr/bin/env bash
# Compiles every core source as firmware code: x86-64 UEFI target, freestanding,
# no exceptions or RTTI, no SSE, no headers beyond the compiler's own. The
# browser's generated string packages are compiled with them, and the objects
# are then linked with efi/ into the firmware images of build/efi/ and each
# image's header and code checked (tools/efi/build-image.sh). The HII services that the hosted firmware shares with the firmware
# HII driver (host/hii_*.cpp but its hosted start, config routing, device
# paths from text, collation) are compiled the same way.
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=${FIRMWARE_CXX:-clang++}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
python3 strings/gen_strings.py strings/browser_strings.tsv "$out/browser_strings.cpp"
status=0
count=0
for src in platform/*.cpp driver/*.cpp formset/*.cpp expression/*.cpp storage/*.cpp \
    browser/*.cpp strings/*.cpp print/*.cpp display/terminal*.cpp "$out/browser_strings.cpp" \
    $(ls host/hii_*.cpp | grep -v hii_services.cpp) host/config_routing.cpp \
    host/device_path_text.cpp host/collation.cpp; do
  [ -e "$src" ] || continue
  count=$((count + 1))
  if ! "$CXX" --target=x86_64-unknown-windows -std=c++20 -ffreestanding -fno-exceptions -fno-rtti \
      -mno-red-zone -mgeneral-regs-only -nostdlibinc -fno-strict-aliasing -mno-stack-arg-probe -O2 -Wall -Wextra -Werror \
      -I. -Ibuild/generated -c "$src" -o "$out/$(basename "$(dirname "$src")")_$(basename "$src").o"; then
    echo "firmware-check: $src does not compile for the firmware target" >&2
    status=1
  fi
done
echo "firmware-check: $count core sources compiled for x86_64-unknown-windows"
# The setup application carries the sample platform, which the hosted build
# writes out as C++ (build/corvane_export_samples).
samples=""
if [ -x build/corvane_export_samples ]; then
  samples="$out/sample_data.cpp"
  build/corvane_export_samples "$samples" || status=1
fi
if [ $status -eq 0 ]; then
  bash tools/efi/build-image.sh "$out" build/efi "$samples" || status=1
fi
exit $status

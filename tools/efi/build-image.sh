#!/usr/bin/env bash
# Links the core's firmware objects into the UEFI boot-service driver image
# and checks its header.
#   build-image.sh <object dir> <image>
# The core objects go into an archive, so the image holds what the entry
# point reaches; the memory routines of tools/efi/crt.cpp are the only code
# added. Unresolved symbols fail the link.
set -euo pipefail
cd "$(dirname "$0")/../.."
objects=$1
image=$2
CXX=${FIRMWARE_CXX:-clang++}
LINK=${FIRMWARE_LINK:-lld-link}
mkdir -p "$(dirname "$image")"
"$CXX" --target=x86_64-unknown-windows -std=c++20 -ffreestanding -fno-builtin -fno-exceptions \
  -fno-rtti -mno-red-zone -mgeneral-regs-only -nostdlibinc -mno-stack-arg-probe -O2 -Wall -Wextra -Werror \
  -c tools/efi/crt.cpp -o "$objects/efi_crt.obj"
rm -f "$objects/core.lib"
"$LINK" /lib /nologo /out:"$objects/core.lib" "$objects"/*.o
"$LINK" /nologo /machine:x64 /subsystem:efi_boot_service_driver /entry:FormBrowserEntryPoint \
  /nodefaultlib /opt:ref /map:"$objects/Corvane.map" /out:"$image" \
  "$objects/efi_crt.obj" "$objects/core.lib"
python3 tools/efi/check_pe.py "$image" "$objects/Corvane.map"
echo "firmware-check: $image links as a PE32+ UEFI boot-service driver"

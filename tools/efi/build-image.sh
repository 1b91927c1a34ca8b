#!/usr/bin/env bash
# Links the firmware images from the objects firmware-check.sh compiled, and
# checks each one's header and code.
#   build-image.sh <object dir> <image dir> [<sample data .cpp>]
# The core, the shared HII services and the efi/ helpers go into one archive,
# so each image holds what its entry point reaches; the memory routines of
# tools/efi/crt.cpp are the only code added. Unresolved symbols fail a link.
#   Corvane.efi         the browser driver (boot-service driver, unloadable)
#   CorvaneHii.efi      HII database, string, configuration routing and the rest
#   CorvaneDisplay.efi  the terminal display engine over the text console
#   CorvaneSetup.efi    the setup application (needs the sample data)
set -euo pipefail
cd "$(dirname "$0")/../.."
objects=$1
images=$2
samples=${3:-}
CXX=${FIRMWARE_CXX:-clang++}
LINK=${FIRMWARE_LINK:-lld-link}
FLAGS=(--target=x86_64-unknown-windows -std=c++20 -ffreestanding -fno-exceptions -fno-rtti
       -mno-red-zone -mgeneral-regs-only -nostdlibinc -fno-strict-aliasing -mno-stack-arg-probe
       -O2 -Wall -Wextra -Werror -I. -Ibuild/generated)
mkdir -p "$images"
"$CXX" "${FLAGS[@]}" -fno-builtin -c tools/efi/crt.cpp -o "$objects/efi_crt.obj"
entries=()
for src in efi/*.cpp samples/callbacks.cpp ${samples:+"$samples"}; do
  obj="$objects/efi_$(basename "$src" .cpp).obj"
  "$CXX" "${FLAGS[@]}" -c "$src" -o "$obj"
  case "$(basename "$src")" in
    browser_image.cpp|hii_driver.cpp|display_driver.cpp|setup_app.cpp) entries+=("$obj") ;;
    *) cp "$obj" "$objects/$(basename "$obj" .obj).o" ;;
  esac
done
rm -f "$objects/core.lib"
"$LINK" /lib /nologo /out:"$objects/core.lib" "$objects"/*.o

link() {  # name subsystem entry entry-object
  "$LINK" /nologo /machine:x64 /subsystem:"$2" /entry:"$3" /nodefaultlib /opt:ref \
    /map:"$objects/$1.map" /out:"$images/$1.efi" "$objects/efi_crt.obj" "$4" "$objects/core.lib"
  local kind=""
  [ "$2" = efi_application ] && kind=--application
  python3 tools/efi/check_pe.py $kind "$images/$1.efi" "$objects/$1.map"
  local what=${2#efi_}
  echo "firmware-check: $images/$1.efi links as a PE32+ UEFI ${what//_/ }"
}
link Corvane efi_boot_service_driver CorvaneBrowserEntry "$objects/efi_browser_image.obj"
link CorvaneHii efi_boot_service_driver CorvaneHiiEntry "$objects/efi_hii_driver.obj"
link CorvaneDisplay efi_boot_service_driver CorvaneDisplayEntry "$objects/efi_display_driver.obj"
if [ -n "$samples" ]; then
  link CorvaneSetup efi_application CorvaneSetupEntry "$objects/efi_setup_app.obj"
else
  echo "firmware-check: no sample data given, CorvaneSetup.efi not built" >&2
fi

#!/usr/bin/env python3
"""Checks the header of the firmware image: an x86-64 PE32+ UEFI boot-service
image (boot-service driver or application) with an entry point, base relocations, no imports,
no instruction that touches an SSE/AVX register (firmware may leave SSE off), and, when the link
map is given, no C or C++ runtime symbol inside.

Usage: check_pe.py [--application] <image.efi> [<link.map>]
"""
import os
import re
import shutil
import struct
import subprocess
import sys

MACHINE_X64 = 0x8664
PE32_PLUS = 0x20B
SUBSYSTEM_EFI_APPLICATION = 10
SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER = 11
IMPORT_DIRECTORY = 1
BASE_RELOCATION_DIRECTORY = 5
# Runtime pieces a freestanding core must never pull in: the C++ ABI helpers,
# operator new/delete in either mangling, exception and RTTI support.
RUNTIME = re.compile(r"__cxa_|__gxx_|_Znw|_Znam|_ZdlPv|_ZdaPv|\?\?2@|\?\?3@|\?\?_U@|\?\?_V@|"
                     r"__CxxFrameHandler|__std_terminate|_purecall|__chkstk|__security_")


# Any operand naming a vector register: the image must run with SSE disabled.
VECTOR_REGISTER = re.compile(r"%[xyz]mm[0-9]+|\bmxcsr\b")


def objdump():
    for name in (os.environ.get("OBJDUMP"), "llvm-objdump", "llvm-objdump-14"):
        if name and shutil.which(name):
            return name
    return None


def vector_register_uses(image_path):
    """Lines of the disassembly that use an SSE/AVX register."""
    tool = objdump()
    if tool is None:
        return ["llvm-objdump not found: cannot check for SSE instructions"]
    listing = subprocess.run([tool, "-d", image_path], check=True, capture_output=True,
                             text=True).stdout
    return [line.strip() for line in listing.splitlines() if VECTOR_REGISTER.search(line)]


def check(image_path, map_path=None, subsystem_wanted=SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER):
    errors = []
    data = open(image_path, "rb").read()
    if data[:2] != b"MZ" or len(data) < 0x40:
        return ["not an MZ image"]
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return ["no PE signature"]
    machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    entry = struct.unpack_from("<I", data, optional + 16)[0]
    if machine != MACHINE_X64:
        errors.append(f"machine 0x{machine:04X}, expected x86-64 (0x8664)")
    if magic != PE32_PLUS:
        errors.append(f"optional header magic 0x{magic:03X}, expected PE32+ (0x20B)")
        return errors
    subsystem = struct.unpack_from("<H", data, optional + 68)[0]
    directories = struct.unpack_from("<I", data, optional + 108)[0]
    if subsystem != subsystem_wanted:
        errors.append(f"subsystem {subsystem}, expected {subsystem_wanted}")
    if entry == 0:
        errors.append("entry point RVA is 0")
    if directories > IMPORT_DIRECTORY:
        rva, size = struct.unpack_from("<II", data, optional + 112 + 8 * IMPORT_DIRECTORY)
        if rva != 0 or size != 0:
            errors.append(f"import directory present (RVA 0x{rva:X}, size {size})")
    # Firmware loads drivers wherever it has room, so the image must carry
    # its base relocations.
    if directories > BASE_RELOCATION_DIRECTORY:
        rva, size = struct.unpack_from("<II", data, optional + 112 + 8 * BASE_RELOCATION_DIRECTORY)
        if rva == 0 or size == 0:
            errors.append("no base relocations")
    else:
        errors.append("no base relocation directory")
    if sections == 0 or optional_size < 112:
        errors.append("image has no sections or a short optional header")
    for line in vector_register_uses(image_path)[:5]:
        errors.append(f"SSE register used: {line}")
    if map_path is not None:
        for line in open(map_path, encoding="latin-1"):
            found = RUNTIME.search(line)
            if found:
                errors.append(f"runtime symbol in the image: {line.strip()}")
    return errors


def main():
    args = sys.argv[1:]
    subsystem = SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER
    if args[:1] == ["--application"]:
        subsystem = SUBSYSTEM_EFI_APPLICATION
        args = args[1:]
    if len(args) not in (1, 2):
        sys.exit(__doc__)
    errors = check(*args, subsystem_wanted=subsystem)
    for error in errors:
        print(f"check_pe: {sys.argv[1]}: {error}", file=sys.stderr)
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()

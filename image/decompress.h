// The decompressors of firmware sections. Each honours the size its stream
// declares, refuses output beyond Limit, and on failure says what is wrong
// in Error (no output is given then).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/uefi.h"

namespace fwimage {

// An LZMA section body: 5 property bytes, the 64-bit unpacked size (all ones
// when unknown), the LZMA stream. X86 also undoes the x86 branch filter.
bool DecompressLzma(const UINT8 *Data, size_t Size, bool X86, uint64_t Limit, std::vector<UINT8> &Out,
                    std::string &Error);

// The UEFI standard compression (Version 1, the EFI 1.1 format) and its
// Tiano variant (Version 2, wider position codes): the 32-bit compressed and
// unpacked sizes, then LZ77 codes under per-block Huffman trees.
bool DecompressUefi(const UINT8 *Data, size_t Size, int Version, uint64_t Limit, std::vector<UINT8> &Out,
                    std::string &Error);

}  // namespace fwimage

// LZMA section bodies through liblzma: the header is read here so that the
// declared size is known, then a raw decoder chain (the x86 branch filter in
// front when asked) unpacks exactly that many bytes.
#include <lzma.h>

#include <algorithm>

#include "image/decompress.h"
#include "image/internal.h"

namespace fwimage {

namespace {

constexpr size_t kLzmaHeader = 13;
constexpr uint64_t kUnknownSize = ~0ull;

}  // namespace

bool DecompressLzma(const UINT8 *Data, size_t Size, bool X86, uint64_t Limit, std::vector<UINT8> &Out,
                    std::string &Error) {
  Out.clear();
  if (Size < kLzmaHeader) {
    Error = "the LZMA data is shorter than its header";
    return false;
  }
  UINT8 Props = Data[0];
  if (Props >= 9 * 5 * 5) {
    Error = "the LZMA properties are invalid";
    return false;
  }
  uint32_t Dictionary = Le32(Data + 1);
  uint64_t Declared = Le64(Data + 5);
  bool Known = Declared != kUnknownSize;
  if (Known && Declared > Limit) {
    Error = "the unpacked size " + Hex(Declared) + " is over the unpack limit";
    return false;
  }
  lzma_options_lzma Options{};
  Options.lc = Props % 9;
  Options.lp = (Props / 9) % 5;
  Options.pb = Props / 45;
  // No match reaches further back than the output is long, so a larger
  // dictionary than that only costs memory a hostile header asks for.
  uint64_t Reach = Known ? Declared : Limit;
  Options.dict_size = (uint32_t)std::max<uint64_t>(LZMA_DICT_SIZE_MIN, std::min<uint64_t>(Dictionary, Reach));
  Options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  if (Known) {
    Options.ext_size_low = (uint32_t)Declared;
    Options.ext_size_high = (uint32_t)(Declared >> 32);
  } else {
    Options.ext_size_low = UINT32_MAX;
    Options.ext_size_high = UINT32_MAX;
  }
  lzma_filter Filters[3];
  int N = 0;
  if (X86) Filters[N++] = {LZMA_FILTER_X86, nullptr};
  Filters[N++] = {LZMA_FILTER_LZMA1EXT, &Options};
  Filters[N] = {LZMA_VLI_UNKNOWN, nullptr};

  lzma_stream Stream = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&Stream, Filters) != LZMA_OK) {
    Error = "the LZMA decoder cannot start";
    return false;
  }
  // The buffer grows as output comes, so a tiny stream that claims a huge
  // size costs nothing until it really unpacks.
  uint64_t Target = Known ? Declared : Limit;
  std::vector<UINT8> Buffer((size_t)std::min<uint64_t>(Target, std::max<uint64_t>(1u << 20, (uint64_t)Size * 8)));
  Stream.next_in = Data + kLzmaHeader;
  Stream.avail_in = Size - kLzmaHeader;
  Stream.next_out = Buffer.data();
  Stream.avail_out = Buffer.size();
  lzma_ret Ret = LZMA_OK;
  for (;;) {
    Ret = lzma_code(&Stream, LZMA_FINISH);
    if (Ret != LZMA_OK) break;
    if (Stream.avail_out == 0 && Buffer.size() < Target) {
      size_t Used = Buffer.size();
      Buffer.resize((size_t)std::min<uint64_t>((uint64_t)Used * 2, Target));
      Stream.next_out = Buffer.data() + Used;
      Stream.avail_out = Buffer.size() - Used;
    }
    // With the buffer full the decoder may still read an end marker; it
    // reports LZMA_BUF_ERROR once it can make no progress.
  }
  size_t Produced = Buffer.size() - Stream.avail_out;
  lzma_end(&Stream);
  if (Ret != LZMA_STREAM_END) {
    if (Ret == LZMA_BUF_ERROR && !Known && Stream.avail_out == 0)
      Error = "the LZMA data unpacks past the unpack limit";
    else if (Ret == LZMA_MEM_ERROR)
      Error = "the LZMA decoder ran out of memory";
    else
      Error = "the LZMA data is corrupt or ends early";
    return false;
  }
  if (Known && Produced != Declared) {
    Error = "the LZMA data unpacks to " + Hex(Produced) + " bytes, not the declared " + Hex(Declared);
    return false;
  }
  Buffer.resize(Produced);
  Out = std::move(Buffer);
  return true;
}

}  // namespace fwimage

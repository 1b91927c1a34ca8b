// The UEFI standard decompressor: blocks of LZ77 literals and matches whose
// symbols are Huffman coded, the code lengths themselves coded in two small
// trees at the start of each block. Bits are read from the most significant
// end of each byte onwards.
#include <cstring>

#include "image/decompress.h"
#include "image/internal.h"

namespace fwimage {

namespace {

constexpr int kMaxCodeLength = 16;
constexpr int kCharCodes = 510;      // 256 literals + match lengths 3..256
constexpr int kLengthCodes = 19;     // the tree of the char code lengths
constexpr int kMaxPositionCodes = 31;
constexpr int kThreshold = 3;

class BitReader {
 public:
  BitReader(const UINT8 *Data, size_t Size) : Data_(Data), Size_(Size) {}

  // Next Count (<= 24) bits, as an unsigned number; zeros past the end, with
  // Overrun set once bits past the end were taken.
  uint32_t Peek(int Count) {
    while (Have_ < Count) {
      uint32_t Byte = Pos_ < Size_ ? Data_[Pos_] : 0;
      Pos_++;
      Bits_ = Bits_ << 8 | Byte;
      Have_ += 8;
    }
    return (uint32_t)(Bits_ >> (Have_ - Count)) & ((1u << Count) - 1);
  }
  void Drop(int Count) {
    Have_ -= Count;
    Used_ += (uint64_t)Count;
    if (Used_ > (uint64_t)Size_ * 8) Overrun = true;
  }
  uint32_t Get(int Count) {
    if (Count == 0) return 0;
    uint32_t V = Peek(Count);
    Drop(Count);
    return V;
  }
  bool Overrun = false;

 private:
  const UINT8 *Data_;
  size_t Size_;
  size_t Pos_ = 0;
  uint64_t Bits_ = 0;
  int Have_ = 0;
  uint64_t Used_ = 0;
};

// A canonical Huffman code: shorter codes first, within one length in symbol
// order. A code with one symbol and no bits stands for "always that symbol".
class Huffman {
 public:
  // Builds from code lengths; false unless the code is complete.
  bool Build(const UINT8 *Lengths, int Count) {
    Single_ = -1;
    std::memset(Counts_, 0, sizeof(Counts_));
    for (int I = 0; I < Count; I++) Counts_[Lengths[I]]++;
    Counts_[0] = 0;
    uint32_t Space = 1u << kMaxCodeLength;  // code space left, in 16-bit units
    for (int L = 1; L <= kMaxCodeLength; L++) {
      uint32_t Take = (uint32_t)Counts_[L] << (kMaxCodeLength - L);
      if (Take > Space) return false;
      Space -= Take;
    }
    if (Space != 0) return false;
    int Offsets[kMaxCodeLength + 2];
    Offsets[1] = 0;
    for (int L = 1; L <= kMaxCodeLength; L++) Offsets[L + 1] = Offsets[L] + Counts_[L];
    for (int I = 0; I < Count; I++) {
      if (Lengths[I] != 0) Symbols_[Offsets[Lengths[I]]++] = (uint16_t)I;
    }
    return true;
  }
  void BuildSingle(int Symbol) { Single_ = Symbol; }

  // Next symbol, or -1 on a bit pattern no symbol has (never for a
  // complete code).
  int Decode(BitReader &In) const {
    if (Single_ >= 0) return Single_;
    uint32_t Bits = In.Peek(kMaxCodeLength);
    int Code = 0, First = 0, Index = 0;
    for (int L = 1; L <= kMaxCodeLength; L++) {
      Code |= (int)(Bits >> (kMaxCodeLength - L)) & 1;
      int Count = Counts_[L];
      if (Code - First < Count) {
        In.Drop(L);
        return Symbols_[Index + Code - First];
      }
      Index += Count;
      First = (First + Count) << 1;
      Code <<= 1;
    }
    return -1;
  }

 private:
  int Single_ = -1;
  int Counts_[kMaxCodeLength + 1] = {};
  uint16_t Symbols_[kCharCodes] = {};
};

class Decoder {
 public:
  Decoder(const UINT8 *Data, size_t Size, int PositionBits, std::vector<UINT8> &Out, size_t OutSize)
      : In_(Data, Size), PositionBits_(PositionBits), Out_(Out), OutSize_(OutSize) {}

  bool Run(std::string &Error) {
    uint32_t BlockLeft = 0;
    while (Out_.size() < OutSize_) {
      size_t Pos = Out_.size();
      if (BlockLeft == 0) {
        BlockLeft = In_.Get(16);
        if (!ReadLengthTree(kLengthCodes, 5, 3, Extra_) || !ReadCharTree() ||
            !ReadLengthTree(kMaxPositionCodes, PositionBits_, -1, Position_)) {
          Error = "a Huffman table of the stream is malformed";
          return false;
        }
      }
      BlockLeft = (BlockLeft - 1) & 0xFFFF;
      int C = Char_.Decode(In_);
      if (C < 0) return Fail(Error, "a code of the stream is malformed");
      if (C < 256) {
        Out_.push_back((UINT8)C);
      } else {
        size_t Length = (size_t)(C - (256 - kThreshold));
        int P = Position_.Decode(In_);
        if (P < 0) return Fail(Error, "a code of the stream is malformed");
        size_t Back = P <= 1 ? (size_t)P : ((size_t)1 << (P - 1)) + In_.Get(P - 1);
        if (Back + 1 > Pos) return Fail(Error, "a match reaches before the start of the data");
        size_t From = Pos - Back - 1;
        // A match may run past the declared size; the output stops there.
        for (size_t I = 0; I < Length && Out_.size() < OutSize_; I++) Out_.push_back(Out_[From + I]);
      }
      if (In_.Overrun) return Fail(Error, "the stream ends before the declared size is reached");
    }
    return true;
  }

 private:
  static bool Fail(std::string &Error, const char *What) {
    Error = What;
    return false;
  }

  // The tree of the char-code lengths (Special 3: after the third length two
  // bits give a run of zero lengths) and the position tree.
  bool ReadLengthTree(int Max, int CountBits, int Special, Huffman &Tree) {
    int Count = (int)In_.Get(CountBits);
    if (Count == 0) {
      int Symbol = (int)In_.Get(CountBits);
      if (Symbol >= Max) return false;
      Tree.BuildSingle(Symbol);
      return true;
    }
    if (Count > Max) return false;
    UINT8 Lengths[kMaxPositionCodes + 1] = {};
    int I = 0;
    while (I < Count) {
      int L = (int)In_.Peek(3);
      if (L == 7) {
        // Longer lengths continue in unary: a one bit per step, a zero ends.
        In_.Drop(3);
        while (In_.Get(1) == 1) {
          if (++L > kMaxCodeLength) return false;
        }
      } else {
        In_.Drop(3);
      }
      Lengths[I++] = (UINT8)L;
      if (I == Special) {
        int Zeros = (int)In_.Get(2);
        while (Zeros-- > 0 && I < Count) Lengths[I++] = 0;
      }
    }
    return Tree.Build(Lengths, Max);
  }

  bool ReadCharTree() {
    int Count = (int)In_.Get(9);
    if (Count == 0) {
      int Symbol = (int)In_.Get(9);
      if (Symbol >= kCharCodes) return false;
      Char_.BuildSingle(Symbol);
      return true;
    }
    if (Count > kCharCodes) return false;
    UINT8 Lengths[kCharCodes] = {};
    int I = 0;
    while (I < Count) {
      int C = Extra_.Decode(In_);
      if (C < 0) return false;
      if (C <= 2) {
        int Zeros = C == 0 ? 1 : C == 1 ? (int)In_.Get(4) + 3 : (int)In_.Get(9) + 20;
        if (Zeros > Count - I) return false;
        I += Zeros;  // already zero
      } else {
        if (C - 2 > kMaxCodeLength) return false;
        Lengths[I++] = (UINT8)(C - 2);
      }
    }
    return Char_.Build(Lengths, kCharCodes);
  }

  BitReader In_;
  int PositionBits_;
  std::vector<UINT8> &Out_;
  size_t OutSize_;
  Huffman Extra_, Char_, Position_;
};

}  // namespace

bool DecompressUefi(const UINT8 *Data, size_t Size, int Version, uint64_t Limit, std::vector<UINT8> &Out,
                    std::string &Error) {
  Out.clear();
  if (Size < 8) {
    Error = "the compressed data is shorter than its header";
    return false;
  }
  uint64_t Packed = Le32(Data);
  uint64_t Unpacked = Le32(Data + 4);
  if (Packed > Size - 8) {
    Error = "the compressed size " + Hex(Packed) + " runs past the section";
    return false;
  }
  if (Unpacked > Limit) {
    Error = "the unpacked size " + Hex(Unpacked) + " is over the unpack limit";
    return false;
  }
  // The buffer grows with the output, so a short stream that claims a huge
  // size fails before it costs that much memory.
  std::vector<UINT8> Buffer;
  Buffer.reserve((size_t)std::min<uint64_t>(Unpacked, Packed * 16 + 4096));
  Decoder D(Data + 8, Packed, Version == 1 ? 4 : 5, Buffer, Unpacked);
  if (!D.Run(Error)) return false;
  Out = std::move(Buffer);
  return true;
}

}  // namespace fwimage

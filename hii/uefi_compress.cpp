// A small compressor for the UEFI standard compression, for test fixtures:
// greedy LZ77 over an 8 KiB window, then per block a Huffman code for the
// literals and match lengths, one for the match positions, and one for the
// code lengths of the first. It makes valid streams, not small ones.
#include <algorithm>
#include <queue>
#include <stdexcept>

#include "hii/firmware_builder.h"

namespace hii {

namespace {

constexpr int kCharCodes = 510;
constexpr int kLengthCodes = 19;
constexpr int kMaxLength = 16;
constexpr size_t kWindow = 1u << 13;
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 256;

class BitWriter {
 public:
  void Put(uint32_t Value, int Count) {
    for (int I = Count - 1; I >= 0; I--) {
      Current_ = (uint8_t)(Current_ << 1 | ((Value >> I) & 1));
      if (++Filled_ == 8) {
        Out_.push_back(Current_);
        Current_ = 0;
        Filled_ = 0;
      }
    }
  }
  Bytes Finish() {
    if (Filled_ != 0) Put(0, 8 - Filled_);
    return Out_;
  }

 private:
  Bytes Out_;
  uint8_t Current_ = 0;
  int Filled_ = 0;
};

// Huffman code lengths for the frequencies, at most kMaxLength bits, and
// complete (the decoder accepts nothing else). Needs two or more symbols
// with a non-zero frequency.
std::vector<int> CodeLengths(const std::vector<uint32_t> &Freq) {
  size_t N = Freq.size();
  std::vector<int> Parent(2 * N, -1);
  using Node = std::pair<uint64_t, int>;
  std::priority_queue<Node, std::vector<Node>, std::greater<Node>> Queue;
  for (size_t I = 0; I < N; I++) {
    if (Freq[I] != 0) Queue.push({Freq[I], (int)I});
  }
  int Next = (int)N;
  while (Queue.size() > 1) {
    Node A = Queue.top();
    Queue.pop();
    Node B = Queue.top();
    Queue.pop();
    Parent[A.second] = Parent[B.second] = Next;
    Queue.push({A.first + B.first, Next++});
  }
  std::vector<int> Lengths(N, 0);
  for (size_t I = 0; I < N; I++) {
    if (Freq[I] == 0) continue;
    int Depth = 0;
    for (int At = (int)I; Parent[At] != -1; At = Parent[At]) Depth++;
    Lengths[I] = std::min(Depth, kMaxLength);
  }
  // Cutting long codes overfills the code space: lengthen the longest codes
  // under the limit until it fits, then shorten codes while room is left.
  auto Space = [&]() {
    uint64_t S = 0;
    for (int L : Lengths) {
      if (L != 0) S += 1ull << (kMaxLength - L);
    }
    return S;
  };
  const uint64_t Full = 1ull << kMaxLength;
  while (Space() > Full) {
    int Best = -1;
    for (size_t I = 0; I < N; I++) {
      if (Lengths[I] != 0 && Lengths[I] < kMaxLength && (Best < 0 || Lengths[I] > Lengths[Best])) Best = (int)I;
    }
    Lengths[Best]++;
  }
  for (uint64_t S = Space(); S < Full; S = Space()) {
    int Best = -1;
    for (size_t I = 0; I < N; I++) {
      if (Lengths[I] > 1 && (1ull << (kMaxLength - Lengths[I])) <= Full - S &&
          (Best < 0 || Lengths[I] > Lengths[Best]))
        Best = (int)I;
    }
    Lengths[Best]--;
  }
  return Lengths;
}

// Canonical codes for lengths: shorter first, then by symbol.
std::vector<uint32_t> Codes(const std::vector<int> &Lengths) {
  std::vector<uint32_t> Out(Lengths.size(), 0);
  uint32_t Code = 0;
  for (int L = 1; L <= kMaxLength; L++) {
    for (size_t I = 0; I < Lengths.size(); I++) {
      if (Lengths[I] == L) Out[I] = Code++;
    }
    Code <<= 1;
  }
  return Out;
}

struct Code {
  std::vector<int> Lengths;
  std::vector<uint32_t> Bits;
  int Single = -1;  // the one symbol, coded in no bits

  explicit Code(const std::vector<uint32_t> &Freq) {
    int Used = 0, Last = 0;
    for (size_t I = 0; I < Freq.size(); I++) {
      if (Freq[I] != 0) {
        Used++;
        Last = (int)I;
      }
    }
    if (Used <= 1) {
      Single = Last;
      Lengths.assign(Freq.size(), 0);
      return;
    }
    Lengths = CodeLengths(Freq);
    Bits = Codes(Lengths);
  }
  void Write(BitWriter &Out, int Symbol) const {
    if (Single < 0) Out.Put(Bits[Symbol], Lengths[Symbol]);
  }
};

int Count(const std::vector<int> &Lengths) {
  int N = (int)Lengths.size();
  while (N > 0 && Lengths[N - 1] == 0) N--;
  return N;
}

// The position tree and the tree of char-code lengths: 3-bit lengths, longer
// ones as 7 followed by unary; Special is the index after which two bits
// give a run of zero lengths.
void WriteLengthTree(BitWriter &Out, const Code &C, int CountBits, int Special) {
  if (C.Single >= 0) {
    Out.Put(0, CountBits);
    Out.Put((uint32_t)C.Single, CountBits);
    return;
  }
  int N = Count(C.Lengths);
  Out.Put((uint32_t)N, CountBits);
  for (int I = 0; I < N;) {
    int L = C.Lengths[I++];
    if (L < 7) {
      Out.Put((uint32_t)L, 3);
    } else {
      Out.Put(7, 3);
      for (int K = 7; K < L; K++) Out.Put(1, 1);
      Out.Put(0, 1);
    }
    if (I == Special) {
      int Zeros = 0;
      while (Zeros < 3 && I + Zeros < N && C.Lengths[I + Zeros] == 0) Zeros++;
      Out.Put((uint32_t)Zeros, 2);
      I += Zeros;
    }
  }
}

struct Token {
  uint16_t Char;      // literal byte or length code
  uint16_t Position;  // match distance - 1
};

int PositionSymbol(uint32_t P) {
  int Bits = 0;
  while (P >> Bits) Bits++;
  return Bits;
}

void WriteBlock(BitWriter &Out, const std::vector<Token> &Tokens, int PositionBits) {
  std::vector<uint32_t> CharFreq(kCharCodes, 0), PosFreq(1u << PositionBits, 0);
  PosFreq.resize(std::min<size_t>(PosFreq.size(), 31));
  for (const Token &T : Tokens) {
    CharFreq[T.Char]++;
    if (T.Char >= 256) PosFreq[PositionSymbol(T.Position)]++;
  }
  Code Char(CharFreq), Position(PosFreq);

  // The char-code lengths as symbols of the length tree (with their extra bits).
  std::vector<std::pair<int, std::pair<uint32_t, int>>> LengthSymbols;
  if (Char.Single < 0) {
    int N = Count(Char.Lengths);
    for (int I = 0; I < N;) {
      if (Char.Lengths[I] != 0) {
        LengthSymbols.push_back({Char.Lengths[I] + 2, {0, 0}});
        I++;
        continue;
      }
      int Run = 0;
      while (I + Run < N && Char.Lengths[I + Run] == 0) Run++;
      I += Run;
      while (Run > 0) {
        if (Run <= 2) {
          LengthSymbols.push_back({0, {0, 0}});
          Run--;
        } else if (Run <= 18) {
          LengthSymbols.push_back({1, {(uint32_t)(Run - 3), 4}});
          Run = 0;
        } else if (Run == 19) {
          LengthSymbols.push_back({0, {0, 0}});
          Run--;
        } else {
          int Take = std::min(Run, 20 + 511);
          LengthSymbols.push_back({2, {(uint32_t)(Take - 20), 9}});
          Run -= Take;
        }
      }
    }
  }
  std::vector<uint32_t> LengthFreq(kLengthCodes, 0);
  for (const auto &S : LengthSymbols) LengthFreq[S.first]++;
  Code Lengths(LengthFreq);

  Out.Put((uint32_t)Tokens.size(), 16);
  WriteLengthTree(Out, Lengths, 5, 3);
  if (Char.Single >= 0) {
    Out.Put(0, 9);
    Out.Put((uint32_t)Char.Single, 9);
  } else {
    Out.Put((uint32_t)Count(Char.Lengths), 9);
    for (const auto &S : LengthSymbols) {
      Lengths.Write(Out, S.first);
      Out.Put(S.second.first, S.second.second);
    }
  }
  WriteLengthTree(Out, Position, PositionBits, -1);
  for (const Token &T : Tokens) {
    Char.Write(Out, T.Char);
    if (T.Char >= 256) {
      int P = PositionSymbol(T.Position);
      Position.Write(Out, P);
      if (P > 1) Out.Put(T.Position - (1u << (P - 1)), P - 1);
    }
  }
}

}  // namespace

Bytes UefiCompress(const Bytes &Data, int Version, size_t BlockTokens) {
  if (BlockTokens == 0 || BlockTokens > 0xFFFF) throw std::invalid_argument("block size");
  int PositionBits = Version == 1 ? 4 : 5;
  // Greedy matching through hash chains of 3-byte prefixes.
  std::vector<Token> Tokens;
  std::vector<int64_t> Head(1 << 15, -1), Prev(Data.size(), -1);
  auto Hash = [&](size_t I) { return (Data[I] << 10 ^ Data[I + 1] << 5 ^ Data[I + 2]) & 0x7FFF; };
  for (size_t I = 0; I < Data.size();) {
    size_t Best = 0, BestAt = 0;
    if (I + kMinMatch <= Data.size()) {
      int Tries = 32;
      for (int64_t At = Head[Hash(I)]; At >= 0 && I - (size_t)At <= kWindow && Tries-- > 0; At = Prev[At]) {
        size_t L = 0;
        while (L < kMaxMatch && I + L < Data.size() && Data[(size_t)At + L] == Data[I + L]) L++;
        if (L > Best) {
          Best = L;
          BestAt = (size_t)At;
        }
      }
    }
    size_t Step = Best >= kMinMatch ? Best : 1;
    if (Best >= kMinMatch) {
      Tokens.push_back({(uint16_t)(Best + 256 - kMinMatch), (uint16_t)(I - BestAt - 1)});
    } else {
      Tokens.push_back({Data[I], 0});
    }
    for (size_t K = 0; K < Step; K++, I++) {
      if (I + kMinMatch <= Data.size()) {
        int H = Hash(I);
        Prev[I] = Head[H];
        Head[H] = (int64_t)I;
      }
    }
  }
  BitWriter Out;
  for (size_t At = 0; At < Tokens.size(); At += BlockTokens) {
    std::vector<Token> Block(Tokens.begin() + (long)At, Tokens.begin() + (long)std::min(Tokens.size(), At + BlockTokens));
    WriteBlock(Out, Block, PositionBits);
  }
  Bytes Stream = Out.Finish();
  Bytes Result;
  Put32(Result, (uint32_t)Stream.size());
  Put32(Result, (uint32_t)Data.size());
  PutBytes(Result, Stream);
  return Result;
}

}  // namespace hii

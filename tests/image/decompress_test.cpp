// The section decompressors: our UEFI standard-compression decoder against
// hand-made streams and the test compressor, and the LZMA wrapper over
// liblzma; both under damaged and oversized input.
#include <gtest/gtest.h>

#include "hii/firmware_builder.h"
#include "image/decompress.h"
#include "image/image.h"

namespace {

using hii::Bytes;

Bytes Text(const std::string &S) { return Bytes(S.begin(), S.end()); }

Bytes Noise(size_t Size, uint32_t Seed) {
  Bytes Out(Size);
  uint32_t X = Seed * 2654435761u + 1;
  for (auto &B : Out) {
    X = X * 1103515245u + 12345u;
    B = (uint8_t)(X >> 16);
  }
  return Out;
}

// A bit string, most significant bit first, into a stream with its header.
Bytes Stream(const std::vector<std::pair<uint32_t, int>> &Fields, uint32_t Unpacked) {
  Bytes Bits;
  int Filled = 0;
  for (auto [Value, Count] : Fields) {
    for (int I = Count - 1; I >= 0; I--) {
      if (Filled % 8 == 0) Bits.push_back(0);
      Bits.back() |= (uint8_t)(((Value >> I) & 1) << (7 - Filled % 8));
      Filled++;
    }
  }
  Bytes Out;
  hii::Put32(Out, (uint32_t)Bits.size());
  hii::Put32(Out, Unpacked);
  hii::PutBytes(Out, Bits);
  return Out;
}

TEST(UefiDecompress, HandMadeStreamsOfSingleSymbolTrees) {
  // One block of five symbols; every tree holds one symbol and so takes no
  // bits per symbol: five times 'A'.
  Bytes Five = Stream({{5, 16}, {0, 5}, {0, 5}, {0, 9}, {'A', 9}, {0, 4}, {0, 4}}, 5);
  Bytes Out;
  std::string Error;
  ASSERT_TRUE(fwimage::DecompressUefi(Five.data(), Five.size(), 1, kImageUnpackLimit, Out, Error)) << Error;
  EXPECT_EQ(Out, Text("AAAAA"));

  // A literal 'x' under a two-symbol char tree, then a match of length 4
  // from one byte back: "xxxxx". Char code lengths: 'x' (120) and length
  // code 257 (match of 4) get one bit each; the length tree has the
  // symbols 0 (one zero length), 2 (20+ zeros) and 3 (length 1).
  std::vector<std::pair<uint32_t, int>> F = {{2, 16}};
  // Length tree: n = 4 lengths: sym0 len 2, sym1 len 0, sym2 len 2, then
  // two bits of zero run (0), sym3 len 1. Codes: sym3 = 0, sym0 = 10, sym2 = 11.
  F.insert(F.end(), {{4, 5}, {2, 3}, {0, 3}, {2, 3}, {0, 2}, {1, 3}});
  // Char lengths, n = 258: 120 zeros, 'x' = 1, 136 zeros, 257 = 1.
  F.push_back({258, 9});
  F.insert(F.end(), {{3, 2}, {100, 9}});  // sym2: 20 + 100 zeros
  F.insert(F.end(), {{0, 1}});            // sym3: length 1 ('x')
  F.insert(F.end(), {{3, 2}, {116, 9}});  // sym2: 20 + 116 zeros (121..256)
  F.insert(F.end(), {{0, 1}});            // sym3: length 1 (257)
  // Position tree: one symbol, 0 (distance 1).
  F.insert(F.end(), {{0, 4}, {0, 4}});
  // Symbols: 'x' is code 0, 257 is code 1.
  F.insert(F.end(), {{0, 1}, {1, 1}});
  Bytes Match = Stream(F, 5);
  ASSERT_TRUE(fwimage::DecompressUefi(Match.data(), Match.size(), 1, kImageUnpackLimit, Out, Error)) << Error;
  EXPECT_EQ(Out, Text("xxxxx"));

  // The same match with nothing before it reaches before the data.
  Bytes Early = Stream({{1, 16}, {0, 5}, {0, 5}, {0, 9}, {256, 9}, {0, 4}, {0, 4}}, 3);
  EXPECT_FALSE(fwimage::DecompressUefi(Early.data(), Early.size(), 1, kImageUnpackLimit, Out, Error));
  EXPECT_NE(Error.find("before the start"), std::string::npos) << Error;
}

TEST(UefiDecompress, RoundTripsWhatTheTestCompressorMakes) {
  std::string Repeated;
  for (int I = 0; I < 2000; I++) Repeated += "Setup item " + std::to_string(I % 37) + "; ";
  struct Case {
    const char *Name;
    Bytes Data;
    int Version;
    size_t BlockTokens;
  } Cases[] = {
      {"empty", {}, 1, 0x4000},
      {"one byte", {0x42}, 1, 0x4000},
      {"text", Text("The quick brown fox jumps over the lazy dog"), 1, 0x4000},
      {"repetitive, many blocks", Text(Repeated), 1, 500},
      {"long runs", Bytes(100000, 0xFF), 1, 0x4000},
      {"noise", Noise(70000, 3), 1, 0x4000},
      {"noise, Tiano", Noise(20000, 4), 2, 0x1000},
      {"repetitive, Tiano", Text(Repeated), 2, 0xFFFF},
  };
  for (const Case &C : Cases) {
    Bytes Packed = hii::UefiCompress(C.Data, C.Version, C.BlockTokens);
    Bytes Out;
    std::string Error;
    ASSERT_TRUE(fwimage::DecompressUefi(Packed.data(), Packed.size(), C.Version, kImageUnpackLimit, Out, Error))
        << C.Name << ": " << Error;
    EXPECT_EQ(Out, C.Data) << C.Name;
  }
  // The repetitive text really is packed by matches.
  EXPECT_LT(hii::UefiCompress(Text(Repeated)).size(), Repeated.size() / 4);
}

TEST(UefiDecompress, RefusesDamagedAndOversizedStreams) {
  Bytes Data = Text("configuration configuration configuration of the platform");
  Bytes Packed = hii::UefiCompress(Data);
  Bytes Out;
  std::string Error;

  Bytes Short(Packed.begin(), Packed.end() - 3);
  hii::Bytes Header = Short;
  Header[0] = (uint8_t)(Short.size() - 8);  // claims only what is there
  EXPECT_FALSE(fwimage::DecompressUefi(Header.data(), Header.size(), 1, kImageUnpackLimit, Out, Error));
  EXPECT_NE(Error.find("ends before"), std::string::npos) << Error;

  EXPECT_FALSE(fwimage::DecompressUefi(Short.data(), Short.size(), 1, kImageUnpackLimit, Out, Error));
  EXPECT_NE(Error.find("runs past"), std::string::npos) << Error;

  EXPECT_FALSE(fwimage::DecompressUefi(Packed.data(), Packed.size(), 1, Data.size() - 1, Out, Error));
  EXPECT_NE(Error.find("unpack limit"), std::string::npos) << Error;

  // More declared than the stream holds: its bits run out first.
  Bytes Longer = Packed;
  Longer[4] = (uint8_t)(Data.size() + 40);
  EXPECT_FALSE(fwimage::DecompressUefi(Longer.data(), Longer.size(), 1, kImageUnpackLimit, Out, Error));

  // Every damaged byte either fails or gives exactly the declared size.
  for (size_t I = 8; I < Packed.size(); I++) {
    for (uint8_t Flip : {0x01, 0x80, 0xFF}) {
      Bytes Bad = Packed;
      Bad[I] ^= Flip;
      if (fwimage::DecompressUefi(Bad.data(), Bad.size(), 1, kImageUnpackLimit, Out, Error))
        EXPECT_EQ(Out.size(), Data.size());
      else
        EXPECT_FALSE(Error.empty());
    }
  }
}

TEST(LzmaDecompress, RoundTripsPlainAndX86) {
  Bytes Code;
  for (int I = 0; I < 4000; I++) {
    // Calls and jumps with relative targets, which the x86 filter rewrites.
    Code.insert(Code.end(), {0xE8, (uint8_t)I, (uint8_t)(I >> 8), 0, 0, 0x90, 0xE9, 0x10, 0, 0, 0});
  }
  for (bool X86 : {false, true}) {
    for (const Bytes &Data : {Bytes{}, Text("short"), Code, Noise(30000, 9)}) {
      Bytes Packed = hii::LzmaCompress(Data, X86);
      Bytes Out;
      std::string Error;
      ASSERT_TRUE(fwimage::DecompressLzma(Packed.data(), Packed.size(), X86, kImageUnpackLimit, Out, Error))
          << Error;
      EXPECT_EQ(Out, Data);
    }
  }
  // Without the filter undone, filtered code does not come back.
  Bytes Packed = hii::LzmaCompress(Code, true);
  Bytes Out;
  std::string Error;
  ASSERT_TRUE(fwimage::DecompressLzma(Packed.data(), Packed.size(), false, kImageUnpackLimit, Out, Error));
  EXPECT_NE(Out, Code);
}

TEST(LzmaDecompress, HonoursTheDeclaredSizeAndTheLimit) {
  Bytes Data(50000, 0x11);
  Bytes Packed = hii::LzmaCompress(Data);
  Bytes Out;
  std::string Error;
  struct Case {
    const char *Name;
    Bytes Input;
    uint64_t Limit;
    const char *Says;
  };
  Bytes Smaller = Packed, Larger = Packed, Unknown = Packed, Huge = Packed, BadProps = Packed;
  Smaller[5] = 0x10;  // declares fewer bytes than the stream holds
  Larger[7] ^= 0x01;  // declares more
  for (int I = 5; I < 13; I++) Unknown[I] = 0xFF;
  Huge[12] = 0x01;    // 2^56 bytes
  BadProps[0] = 225;
  Case Cases[] = {
      {"smaller", Smaller, kImageUnpackLimit, "corrupt"},
      {"larger", Larger, kImageUnpackLimit, "corrupt"},
      {"huge", Huge, kImageUnpackLimit, "unpack limit"},
      {"unknown size over the limit", Unknown, 1000, "unpack limit"},
      {"truncated", Bytes(Packed.begin(), Packed.begin() + 20), kImageUnpackLimit, "corrupt"},
      {"header only", Bytes(Packed.begin(), Packed.begin() + 12), kImageUnpackLimit, "shorter"},
      {"properties", BadProps, kImageUnpackLimit, "properties"},
  };
  for (const Case &C : Cases) {
    EXPECT_FALSE(fwimage::DecompressLzma(C.Input.data(), C.Input.size(), false, C.Limit, Out, Error)) << C.Name;
    EXPECT_NE(Error.find(C.Says), std::string::npos) << C.Name << ": " << Error;
    EXPECT_TRUE(Out.empty()) << C.Name;
  }
  // A stream of unknown size that ends with its end marker is read whole.
  ASSERT_TRUE(fwimage::DecompressLzma(Unknown.data(), Unknown.size(), false, kImageUnpackLimit, Out, Error)) << Error;
  EXPECT_EQ(Out, Data);
}

}  // namespace

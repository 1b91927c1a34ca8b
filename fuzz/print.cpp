// The format engine under formats made from the input.
//
// The harness writes every directive itself, so it always knows which slots
// the engine reads and what they hold: the input picks texts, flags, widths,
// conversions, integer values, the buffer size and the contents of the
// strings, GUIDs and times that pointer slots point to, never a pointer.
//
// Input: one byte of buffer size in bytes, then little-endian UCS-2 units.
// A unit other than '%' is copied into the format (zero units are skipped).
// A '%' unit is followed by a directive of four bytes:
//   flags   bit 0..5 '-' '+' ' ' ',' 'l' 'L', bit 6 a '0' before the width,
//           bit 7 the width comes from a slot ('*', 8 value bytes follow)
//   width   decimal width written after the flags (0: none)
//   order   bit 0 puts 'l'/'L' after the width
//   kind    % 13 selects "dxXsSacgtr%q"; 12 ends the format inside the
//           directive
// then the conversion's own bytes: 8 value bytes for d x X c r; for s S a a
// length byte (0: null pointer) and that many characters (2 bytes each for
// s S, 1 for a); for g t a presence byte (0: null pointer) and 16 bytes.
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/uefi.h"
#include "print/print.h"

namespace {

constexpr size_t MaxSlots = 16;
constexpr size_t MaxFormat = 512;
constexpr UINTN WideSize = 8192;  // bytes of the uncut reference output
constexpr uint8_t Guard = 0xA5;

struct Reader {
  const uint8_t *Data;
  size_t Size;
  size_t Offset = 0;
  bool Empty() const { return Offset >= Size; }
  uint8_t Byte() { return Offset < Size ? Data[Offset++] : 0; }
  uint16_t Unit() { return (uint16_t)(Byte() | (Byte() << 8)); }
  uint64_t Value() {
    uint64_t Result = 0;
    for (int Index = 0; Index < 8; Index++) Result |= (uint64_t)Byte() << (8 * Index);
    return Result;
  }
};

// Objects the pointer slots point to; a deque keeps their addresses stable.
struct Objects {
  std::deque<std::u16string> Wide;
  std::deque<std::string> Narrow;
  std::deque<EFI_GUID> Guids;
  std::deque<EFI_TIME> Times;
};

UINT64 Pointer(const void *Object) { return (UINT64)(uintptr_t)Object; }

// Appends one directive and its slots; false when the format must end here.
bool AddDirective(Reader &In, std::u16string &Format, std::vector<UINT64> &Slots, Objects &Keep) {
  static const char16_t Kinds[] = u"dxXsSacgtr%q";
  uint8_t Flags = In.Byte();
  uint8_t Width = In.Byte();
  uint8_t Order = In.Byte();
  uint8_t Kind = In.Byte() % 13;
  size_t Needed = ((Flags & 0x80) ? 1 : 0) + ((Kind < 10) ? 1 : 0);
  if (Slots.size() + Needed > MaxSlots) return false;

  std::u16string Long;
  if (Flags & 0x10) Long += u'l';
  if (Flags & 0x20) Long += u'L';
  Format += u'%';
  const char16_t FlagChars[] = u"-+ ,";
  for (int Bit = 0; Bit < 4; Bit++) {
    if (Flags & (1 << Bit)) Format += FlagChars[Bit];
  }
  if ((Order & 1) == 0) Format += Long;
  if (Flags & 0x40) Format += u'0';
  if (Width != 0) {
    for (char Digit : std::to_string(Width)) Format += (char16_t)Digit;
  }
  if (Flags & 0x80) {
    Format += u'*';
    Slots.push_back(In.Value());
  }
  if (Order & 1) Format += Long;
  if (Kind == 12) return false;  // the format ends inside this directive
  char16_t Conversion = Kinds[Kind];
  Format += Conversion;

  switch (Conversion) {
    case u'd': case u'x': case u'X': case u'c': case u'r':
      Slots.push_back(In.Value());
      break;
    case u's': case u'S': case u'a': {
      uint8_t Length = In.Byte();
      if (Length == 0) {
        Slots.push_back(0);
        break;
      }
      if (Conversion == u'a') {
        std::string &Text = Keep.Narrow.emplace_back();
        for (uint8_t Index = 0; Index < Length; Index++) {
          char Character = (char)In.Byte();
          Text += Character != 0 ? Character : '.';
        }
        Slots.push_back(Pointer(Text.c_str()));
      } else {
        std::u16string &Text = Keep.Wide.emplace_back();
        for (uint8_t Index = 0; Index < Length; Index++) {
          char16_t Character = In.Unit();
          Text += Character != 0 ? Character : u'.';
        }
        Slots.push_back(Pointer(Text.c_str()));
      }
      break;
    }
    case u'g': case u't': {
      bool Present = In.Byte() != 0;
      uint8_t Bytes[16];
      for (uint8_t &Byte : Bytes) Byte = In.Byte();
      if (!Present) {
        Slots.push_back(0);
      } else if (Conversion == u'g') {
        EFI_GUID &Guid = Keep.Guids.emplace_back();
        memcpy(&Guid, Bytes, sizeof Guid);
        Slots.push_back(Pointer(&Guid));
      } else {
        EFI_TIME &Time = Keep.Times.emplace_back();
        memcpy(&Time, Bytes, sizeof Time);
        Slots.push_back(Pointer(&Time));
      }
      break;
    }
    default:
      break;  // %% and %q take no slot
  }
  return true;
}

// A caller's variadic entry into BufferPrintV.
UINTN EFIAPI PrintWith(CHAR16 *Buffer, UINTN Size, const CHAR16 *Format, ...) {
  VA_LIST Marker;
  VA_START(Marker, Format);
  UINTN Written = BufferPrintV(Buffer, Size, Format, Marker);
  VA_END(Marker);
  return Written;
}

UINTN Print(CHAR16 *Buffer, UINTN Size, const std::u16string &Format, const UINT64 *S) {
  return PrintWith(Buffer, Size, Format.c_str(), S[0], S[1], S[2], S[3], S[4], S[5], S[6], S[7], S[8],
                   S[9], S[10], S[11], S[12], S[13], S[14], S[15]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Reader In{Data, Size};
  UINTN BufferSize = In.Byte();
  std::u16string Format;
  std::vector<UINT64> Slots;
  Objects Keep;
  while (!In.Empty() && Format.size() < MaxFormat) {
    char16_t Unit = In.Unit();
    if (Unit == 0) continue;
    if (Unit != u'%') {
      Format += Unit;
    } else if (!AddDirective(In, Format, Slots, Keep)) {
      break;
    }
  }
  // Slots the format does not read stay zero.
  Slots.resize(MaxSlots, 0);

  // The buffer is exactly BufferSize bytes, so any write past it is caught.
  std::unique_ptr<uint8_t[]> Bytes(new uint8_t[BufferSize]);
  memset(Bytes.get(), Guard, BufferSize);
  CHAR16 *Buffer = (CHAR16 *)Bytes.get();
  UINTN Written = Print(Buffer, BufferSize, Format, Slots.data());

  UINTN Capacity = BufferSize / sizeof(CHAR16);
  if (Capacity == 0) {
    if (Written != 0) __builtin_trap();
    for (UINTN Index = 0; Index < BufferSize; Index++) {
      if (Bytes[Index] != Guard) __builtin_trap();
    }
    return 0;
  }
  if (Written == 0 || Written > Capacity || Buffer[Written - 1] != 0) __builtin_trap();
  // Nothing is written after the terminator.
  for (UINTN Index = Written * sizeof(CHAR16); Index < BufferSize; Index++) {
    if (Bytes[Index] != Guard) __builtin_trap();
  }

  // A cut text is the start of the uncut one. Only a line feed at the very
  // end may differ: with no room for the pair it is written alone.
  std::unique_ptr<CHAR16[]> Wide(new CHAR16[WideSize / sizeof(CHAR16)]);
  UINTN WideWritten = Print(Wide.get(), WideSize, Format, Slots.data());
  if (WideWritten == 0 || Wide[WideWritten - 1] != 0) __builtin_trap();
  UINTN Length = Written - 1;
  if (Length > 0 && Buffer[Length - 1] == u'\n') Length--;
  if (Length > WideWritten - 1 || memcmp(Buffer, Wide.get(), Length * sizeof(CHAR16)) != 0) {
    __builtin_trap();
  }
  return 0;
}

// SCSU, Unicode's standard compression scheme, as string packages may carry
// it: decoded to UTF-16 up to the string's terminator (U+0000).
#include "host/hii_internal.h"

namespace {

constexpr UINT32 kStaticWindows[8] = {0x0000, 0x0080, 0x0100, 0x0300,
                                      0x2000, 0x2080, 0x2100, 0x3000};
constexpr UINT32 kInitialDynamicWindows[8] = {0x0080, 0x00C0, 0x0400, 0x0600,
                                              0x0900, 0x3040, 0x30A0, 0xFF00};

// The offset a window-definition byte selects; false for the reserved ones.
bool WindowOffset(UINT8 Code, UINT32 *Offset) {
  if (Code == 0 || (Code >= 0xA8 && Code <= 0xF8)) {
    return false;
  }
  if (Code < 0x68) {
    *Offset = Code * 0x80U;
  } else if (Code < 0xA8) {
    *Offset = Code * 0x80U + 0xAC00;
  } else {
    static const UINT32 kFixed[7] = {0x00C0, 0x0250, 0x0370, 0x0530, 0x3040, 0x30A0, 0xFF60};
    *Offset = kFixed[Code - 0xF9];
  }
  return true;
}

// Where the decoded units go: up to Max of them into Text (when given); Count
// counts them all.
struct Sink {
  CHAR16 *Text;
  UINTN Max;
  UINTN Count;

  void Put(CHAR16 Unit) {
    if (Text != nullptr && Count < Max) {
      Text[Count] = Unit;
    }
    Count++;
  }
};

void Emit(UINT32 CodePoint, Sink *Text) {
  if (CodePoint >= 0x10000) {
    CodePoint -= 0x10000;
    Text->Put(static_cast<CHAR16>(0xD800 + (CodePoint >> 10)));
    Text->Put(static_cast<CHAR16>(0xDC00 + (CodePoint & 0x3FF)));
  } else {
    Text->Put(static_cast<CHAR16>(CodePoint));
  }
}

}  // namespace

UINTN HiiDecodeScsu(const UINT8 *Bytes, UINTN Length, CHAR16 *TextOut, UINTN TextMax,
                    UINTN *Units) {
  Sink Output{TextOut, TextMax, 0};
  Sink *Text = &Output;
  UINT32 Dynamic[8];
  for (int Index = 0; Index < 8; Index++) {
    Dynamic[Index] = kInitialDynamicWindows[Index];
  }
  unsigned Active = 0;
  bool UnicodeMode = false;
  UINTN At = 0;
  // Each step checks that the bytes its tag needs are there.
  while (At < Length) {
    UINT8 Byte = Bytes[At++];
    UINT32 Char = 0;
    bool HaveChar = false;
    if (!UnicodeMode) {
      if (Byte >= 0x80) {
        Char = Dynamic[Active] + (Byte - 0x80U);
        HaveChar = true;
      } else if (Byte == 0x00 || Byte == 0x09 || Byte == 0x0A || Byte == 0x0D || Byte >= 0x20) {
        Char = Byte;
        HaveChar = true;
      } else if (Byte >= 0x01 && Byte <= 0x08) {  // quote from window n
        if (At >= Length) {
          return 0;
        }
        UINT8 Next = Bytes[At++];
        Char = Next < 0x80 ? kStaticWindows[Byte - 1] + Next : Dynamic[Byte - 1] + (Next - 0x80U);
        HaveChar = true;
      } else if (Byte >= 0x10 && Byte <= 0x17) {  // change to window n
        Active = Byte - 0x10U;
      } else if (Byte >= 0x18 && Byte <= 0x1F) {  // define window n
        if (At >= Length || !WindowOffset(Bytes[At++], &Dynamic[Byte - 0x18])) {
          return 0;
        }
        Active = Byte - 0x18U;
      } else if (Byte == 0x0B) {  // define an extended window
        if (Length - At < 2) {
          return 0;
        }
        Active = Bytes[At] >> 5;
        Dynamic[Active] = 0x10000 + ((((Bytes[At] & 0x1FU) << 8) | Bytes[At + 1]) << 7);
        At += 2;
      } else if (Byte == 0x0E) {  // quote one UTF-16 unit
        if (Length - At < 2) {
          return 0;
        }
        Char = (static_cast<UINT32>(Bytes[At]) << 8) | Bytes[At + 1];
        At += 2;
        HaveChar = true;
      } else if (Byte == 0x0F) {
        UnicodeMode = true;
      } else {
        return 0;  // reserved
      }
    } else {
      if (Byte >= 0xE0 && Byte <= 0xE7) {
        Active = Byte - 0xE0U;
        UnicodeMode = false;
      } else if (Byte >= 0xE8 && Byte <= 0xEF) {
        if (At >= Length || !WindowOffset(Bytes[At++], &Dynamic[Byte - 0xE8])) {
          return 0;
        }
        Active = Byte - 0xE8U;
        UnicodeMode = false;
      } else if (Byte == 0xF1) {
        if (Length - At < 2) {
          return 0;
        }
        Active = Bytes[At] >> 5;
        Dynamic[Active] = 0x10000 + ((((Bytes[At] & 0x1FU) << 8) | Bytes[At + 1]) << 7);
        At += 2;
        UnicodeMode = false;
      } else if (Byte == 0xF2) {
        return 0;  // reserved
      } else {
        // A UTF-16 unit, high byte first; UQU (0xF0) quotes one whose high
        // byte would read as a tag.
        if (Byte == 0xF0) {
          if (At >= Length) {
            return 0;
          }
          Byte = Bytes[At++];
        }
        if (At >= Length) {
          return 0;
        }
        Char = (static_cast<UINT32>(Byte) << 8) | Bytes[At++];
        HaveChar = true;
      }
    }
    if (HaveChar) {
      if (Char == 0) {
        if (Units != nullptr) {
          *Units = Output.Count;
        }
        return At;
      }
      Emit(Char, Text);
    }
  }
  return 0;
}

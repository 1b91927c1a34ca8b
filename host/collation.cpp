// Unicode collation: case-insensitive comparison and pattern matching, case
// mapping of Latin, Greek and Cyrillic letters, and FAT short-name conversion.
#include "host/hii_internal.h"

namespace {

// Case pairs of the letters mapped here: Basic Latin, Latin-1, Latin
// Extended-A, Greek and Cyrillic. Other characters have no case here.
CHAR16 ToUpper(CHAR16 Char) {
  if ((Char >= u'a' && Char <= u'z') || (Char >= 0xE0 && Char <= 0xFE && Char != 0xF7)) {
    return static_cast<CHAR16>(Char - 0x20);
  }
  if (Char == 0xFF) {
    return 0x178;
  }
  // Latin Extended-A pairs capital and small letter side by side.
  if ((Char >= 0x100 && Char <= 0x12F) || (Char >= 0x132 && Char <= 0x137) ||
      (Char >= 0x14A && Char <= 0x177)) {
    return static_cast<CHAR16>(Char & ~1);
  }
  if ((Char >= 0x139 && Char <= 0x148) || (Char >= 0x179 && Char <= 0x17E)) {
    return static_cast<CHAR16>((Char & 1) == 0 ? Char - 1 : Char);
  }
  if (Char >= 0x3B1 && Char <= 0x3C9 && Char != 0x3C2) {
    return static_cast<CHAR16>(Char - 0x20);
  }
  if (Char >= 0x430 && Char <= 0x44F) {
    return static_cast<CHAR16>(Char - 0x20);
  }
  if (Char >= 0x450 && Char <= 0x45F) {
    return static_cast<CHAR16>(Char - 0x50);
  }
  return Char;
}

CHAR16 ToLower(CHAR16 Char) {
  if ((Char >= u'A' && Char <= u'Z') || (Char >= 0xC0 && Char <= 0xDE && Char != 0xD7)) {
    return static_cast<CHAR16>(Char + 0x20);
  }
  if (Char == 0x178) {
    return 0xFF;
  }
  if ((Char >= 0x100 && Char <= 0x12F) || (Char >= 0x132 && Char <= 0x137) ||
      (Char >= 0x14A && Char <= 0x177)) {
    return static_cast<CHAR16>(Char | 1);
  }
  if ((Char >= 0x139 && Char <= 0x148) || (Char >= 0x179 && Char <= 0x17E)) {
    return static_cast<CHAR16>((Char & 1) == 1 ? Char + 1 : Char);
  }
  if (Char >= 0x391 && Char <= 0x3A9 && Char != 0x3A2) {
    return static_cast<CHAR16>(Char + 0x20);
  }
  if (Char >= 0x410 && Char <= 0x42F) {
    return static_cast<CHAR16>(Char + 0x20);
  }
  if (Char >= 0x400 && Char <= 0x40F) {
    return static_cast<CHAR16>(Char + 0x50);
  }
  return Char;
}

INTN EFIAPI CollStriColl(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str1, CHAR16 *Str2) {
  (void)This;
  while (*Str1 != 0 && ToUpper(*Str1) == ToUpper(*Str2)) {
    Str1++;
    Str2++;
  }
  return static_cast<INTN>(ToUpper(*Str1)) - static_cast<INTN>(ToUpper(*Str2));
}

// Matches one "[...]" set at Pattern (just past '['), ranges "a-z" included,
// against Char. Sets *After past the closing ']'; false when the set is
// unterminated.
bool MatchSet(const CHAR16 *Pattern, CHAR16 Char, bool *Matched, const CHAR16 **After) {
  CHAR16 Upper = ToUpper(Char);
  *Matched = false;
  CHAR16 Previous = 0;
  while (*Pattern != u']') {
    if (*Pattern == 0) {
      return false;
    }
    if (*Pattern == u'-' && Previous != 0 && Pattern[1] != u']' && Pattern[1] != 0) {
      CHAR16 Low = ToUpper(Previous);
      CHAR16 High = ToUpper(Pattern[1]);
      if (Upper >= Low && Upper <= High) {
        *Matched = true;
      }
      Previous = 0;
      Pattern += 2;
      continue;
    }
    if (ToUpper(*Pattern) == Upper) {
      *Matched = true;
    }
    Previous = *Pattern;
    Pattern++;
  }
  *After = Pattern + 1;
  return true;
}

bool Match(const CHAR16 *String, const CHAR16 *Pattern) {
  while (*Pattern != 0) {
    switch (*Pattern) {
      case u'*':
        // Any run, the empty one included: try every suffix of String.
        while (*Pattern == u'*') {
          Pattern++;
        }
        if (*Pattern == 0) {
          return true;
        }
        for (; *String != 0; String++) {
          if (Match(String, Pattern)) {
            return true;
          }
        }
        return false;
      case u'?':
        if (*String == 0) {
          return false;
        }
        String++;
        Pattern++;
        break;
      case u'[': {
        if (*String == 0) {
          return false;
        }
        bool Matched = false;
        const CHAR16 *After = nullptr;
        if (!MatchSet(Pattern + 1, *String, &Matched, &After) || !Matched) {
          return false;
        }
        String++;
        Pattern = After;
        break;
      }
      default:
        if (ToUpper(*String) != ToUpper(*Pattern)) {
          return false;
        }
        String++;
        Pattern++;
        break;
    }
  }
  return *String == 0;
}

BOOLEAN EFIAPI CollMetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String,
                              CHAR16 *Pattern) {
  (void)This;
  return Match(String, Pattern) ? TRUE : FALSE;
}

VOID EFIAPI CollStrLwr(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str) {
  (void)This;
  for (; *Str != 0; Str++) {
    *Str = ToLower(*Str);
  }
}

VOID EFIAPI CollStrUpr(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str) {
  (void)This;
  for (; *Str != 0; Str++) {
    *Str = ToUpper(*Str);
  }
}

// Widens up to FatSize 8-bit characters (stopping at a zero) and terminates.
VOID EFIAPI CollFatToStr(EFI_UNICODE_COLLATION_PROTOCOL *This, UINTN FatSize, CHAR8 *Fat,
                         CHAR16 *String) {
  (void)This;
  for (UINTN Index = 0; Index < FatSize && Fat[Index] != 0; Index++) {
    *String++ = static_cast<CHAR16>(static_cast<UINT8>(Fat[Index]));
  }
  *String = 0;
}

bool FatCharAllowed(CHAR16 Char) {
  if (Char < 0x20 || Char > 0x7E) {
    return false;
  }
  for (const char *Bad = "\"*+,/:;<=>?[\\]|"; *Bad != 0; Bad++) {
    if (Char == static_cast<CHAR16>(*Bad)) {
      return false;
    }
  }
  return true;
}

// Converts to upper-case FAT characters, at most FatSize of them; '.' and
// ' ' are left out. Characters FAT cannot hold become '_' and make the result
// TRUE.
BOOLEAN EFIAPI CollStrToFat(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, UINTN FatSize,
                            CHAR8 *Fat) {
  (void)This;
  BOOLEAN Substituted = FALSE;
  for (; *String != 0 && FatSize > 0; String++) {
    if (*String == u'.' || *String == u' ') {
      continue;
    }
    CHAR16 Upper = ToUpper(*String);
    if (FatCharAllowed(Upper)) {
      *Fat++ = static_cast<CHAR8>(Upper);
    } else {
      *Fat++ = '_';
      Substituted = TRUE;
    }
    FatSize--;
  }
  return Substituted;
}

CHAR8 gLanguagesIso639_2[] = "eng";
CHAR8 gLanguagesRfc4646[] = "en";

}  // namespace

EFI_UNICODE_COLLATION_PROTOCOL gHostUnicodeCollation = {
    CollStriColl, CollMetaiMatch, CollStrLwr, CollStrUpr, CollFatToStr, CollStrToFat,
    gLanguagesIso639_2,
};

EFI_UNICODE_COLLATION_PROTOCOL gHostUnicodeCollation2 = {
    CollStriColl, CollMetaiMatch, CollStrLwr, CollStrUpr, CollFatToStr, CollStrToFat,
    gLanguagesRfc4646,
};

// String packages: one language each, UCS-2 string blocks in id order.
#include <stdexcept>

#include "hii/hii.h"

namespace hii {

namespace {

// Texts carry no length, so the zero word is what ends one; an empty text is just those two bytes.
void PutText(Bytes &Out, const std::u16string &Text) {
  for (char16_t C : Text) {
    Put16(Out, (uint16_t)C);
  }
  Put16(Out, 0);
}

// Next may reach 0x10000 (every id used) but a block can only define ids up to 0xFFFF.
void AdvanceId(uint32_t &Next, uint32_t Count) {
  // Compares by subtraction because Next + Count could wrap for a huge Count. With Next at 0xFFFF,
  // a Count of 1 passes and leaves 0x10000; after that any Count above 0 throws.
  if (Count > 0x10000 - Next) {
    throw std::length_error("string ids run past 0xFFFF");
  }
  Next += Count;
}

}  // namespace

StringPackageBuilder::StringPackageBuilder(std::string Language, EFI_STRING_ID LanguageName)
    : Language_(std::move(Language)), LanguageName_(LanguageName) {}

// The id is read before the counter moves, and AdvanceId throws before a byte is written, so
// Blocks_ and NextId_ stay in step on failure. At 0x10000 the cast would yield 0, but the throw
// keeps that id from being returned.
EFI_STRING_ID StringPackageBuilder::String(const std::u16string &Text) {
  EFI_STRING_ID Id = (EFI_STRING_ID)NextId_;
  AdvanceId(NextId_, 1);
  Put8(Blocks_, EFI_HII_SIBT_STRING_UCS2);
  PutText(Blocks_, Text);
  return Id;
}

// Returns the id of the first text; the others take the ids after it in order. The block has one
// opcode and one count for all texts, where String spends an opcode on each.
EFI_STRING_ID StringPackageBuilder::Strings(const std::vector<std::u16string> &Texts) {
  // Must come before the casts below: 0x10000 texts would be written as a count of 0.
  if (Texts.size() > 0xFFFF) {
    throw std::length_error("one SIBT_STRINGS_UCS2 block holds at most 65535 strings");
  }
  EFI_STRING_ID Id = (EFI_STRING_ID)NextId_;
  AdvanceId(NextId_, (uint32_t)Texts.size());
  Put8(Blocks_, EFI_HII_SIBT_STRINGS_UCS2);
  Put16(Blocks_, (uint16_t)Texts.size());
  for (const std::u16string &Text : Texts) {
    PutText(Blocks_, Text);
  }
  return Id;
}

// Leaves Count ids undefined, using the one-byte form up to 255 and the two-byte form above. A
// Count of 200 becomes one SKIP1, 300 one SKIP2 with the bytes 2C 01, and 0 writes nothing.
StringPackageBuilder &StringPackageBuilder::Skip(uint32_t Count) {
  AdvanceId(NextId_, Count);
  while (Count > 0) {
    if (Count <= 0xFF) {
      Put8(Blocks_, EFI_HII_SIBT_SKIP1);
      Put8(Blocks_, (uint8_t)Count);
      Count = 0;
    } else {
      uint16_t Step = Count > 0xFFFF ? 0xFFFF : (uint16_t)Count;
      Put8(Blocks_, EFI_HII_SIBT_SKIP2);
      Put16(Blocks_, Step);
      Count -= Step;
    }
  }
  return *this;
}

// Uses up one new id but stores only a reference to Of, no text. Which id Of names is up to the
// caller.
EFI_STRING_ID StringPackageBuilder::Duplicate(EFI_STRING_ID Of) {
  EFI_STRING_ID Id = (EFI_STRING_ID)NextId_;
  AdvanceId(NextId_, 1);
  Put8(Blocks_, EFI_HII_SIBT_DUPLICATE);
  Put16(Blocks_, Of);
  return Id;
}

// NextId_ does not move, so ids defined by these blocks are not counted in the ids that later
// calls return.
StringPackageBuilder &StringPackageBuilder::Raw(const Bytes &Blocks) {
  PutBytes(Blocks_, Blocks);
  return *this;
}

// Header (fixed part, then the language and its terminator), blocks, END.
Bytes StringPackageBuilder::Build() const {
  // The fields written before the language take 4 + 4 + 4 + 32 + 2 = 46 bytes, and the fixed size
  // has to match that or HdrSize would not point at the blocks. "en-US" adds 5 bytes and its
  // terminator.
  uint32_t HdrSize = (uint32_t)(EFI_HII_STRING_PACKAGE_FIXED_SIZE + Language_.size() + 1);
  uint32_t Length = HdrSize + (uint32_t)Blocks_.size() + 1;
  if (Length > EFI_HII_PACKAGE_MAX_LENGTH) {
    throw std::length_error("string package longer than a package header can say");
  }
  Bytes Out;
  // The package header is one 32-bit word: the length in the low 24 bits and the type in the top
  // 8, hence three single bytes and then the type.
  Put8(Out, (uint8_t)Length);
  Put8(Out, (uint8_t)(Length >> 8));
  Put8(Out, (uint8_t)(Length >> 16));
  Put8(Out, EFI_HII_PACKAGE_STRINGS);
  Put32(Out, HdrSize);
  Put32(Out, HdrSize);  // the blocks follow the header directly
  for (int i = 0; i < 16; i++) {
    Put16(Out, 0);  // LanguageWindow: no font window
  }
  Put16(Out, LanguageName_);
  Out.insert(Out.end(), Language_.begin(), Language_.end());
  Put8(Out, 0);
  PutBytes(Out, Blocks_);
  // END is added to the output only, never to Blocks_, so strings can still be added after a Build
  // and Build can be called again. The last + 1 in Length counts this byte.
  Put8(Out, EFI_HII_SIBT_END);
  return Out;
}

// --- Several languages.

StringTable::StringTable(std::vector<std::string> Languages) : Languages_(std::move(Languages)) {
  // Tests the member, not the parameter, which has already been moved from here.
  if (Languages_.empty()) {
    throw std::invalid_argument("a string table needs at least one language");
  }
}

// The index is the column of the language in every row of Texts_ and Present_. Names must match
// exactly; an unknown one throws, so callers need no check of their own.
size_t StringTable::LanguageIndex(std::string_view Language) const {
  for (size_t i = 0; i < Languages_.size(); i++) {
    if (Languages_[i] == Language) {
      return i;
    }
  }
  throw std::invalid_argument("language not in the table: " + std::string(Language));
}

EFI_STRING_ID StringTable::Add(const std::u16string &Text) {
  return AddEach(std::vector<std::u16string>(Languages_.size(), Text));
}

// Texts are matched to languages by position. Languages past the end of PerLanguage get the id
// too, but it stays undefined for them until Set is called.
EFI_STRING_ID StringTable::AddEach(const std::vector<std::u16string> &PerLanguage) {
  if (PerLanguage.size() > Languages_.size()) {
    throw std::invalid_argument("more texts than languages");
  }
  // Rows are never removed, so the row count is also the highest id in use; 65535 rows use up the
  // 16-bit ids.
  if (Texts_.size() >= 0xFFFF) {
    throw std::length_error("string ids run past 0xFFFF");
  }
  std::vector<std::u16string> Texts(Languages_.size());
  // Kept apart from the texts so that an empty string that is defined differs from no string at
  // all.
  std::vector<bool> Present(Languages_.size(), false);
  for (size_t i = 0; i < PerLanguage.size(); i++) {
    Texts[i] = PerLanguage[i];
    Present[i] = true;
  }
  Texts_.push_back(std::move(Texts));
  Present_.push_back(std::move(Present));
  // The size after the push is the new id: the first row gets id 1, and row Id - 1 holds id Id. Id
  // 0 is never given out.
  return (EFI_STRING_ID)Texts_.size();
}

void StringTable::Set(EFI_STRING_ID Id, std::string_view Language, const std::u16string &Text) {
  if (Id == 0 || Id > Texts_.size()) {
    throw std::out_of_range("no such string id");
  }
  size_t Index = LanguageIndex(Language);
  Texts_[Id - 1][Index] = Text;
  Present_[Id - 1][Index] = true;
}

// The row stays, so other ids do not shift; for this language the id becomes a gap that Package
// skips.
void StringTable::Remove(EFI_STRING_ID Id, std::string_view Language) {
  if (Id == 0 || Id > Texts_.size()) {
    throw std::out_of_range("no such string id");
  }
  size_t Index = LanguageIndex(Language);
  Texts_[Id - 1][Index].clear();
  Present_[Id - 1][Index] = false;
}

// An id outside the table gives null, but a valid id with an unknown language throws. The pointer
// is to the table's own text, so a later Set or Remove changes what it shows.
const std::u16string *StringTable::Find(EFI_STRING_ID Id, std::string_view Language) const {
  if (Id == 0 || Id > Texts_.size()) {
    return nullptr;
  }
  size_t Index = LanguageIndex(Language);
  return Present_[Id - 1][Index] ? &Texts_[Id - 1][Index] : nullptr;
}

// Runs of undefined ids become one skip; trailing undefined ids need none.
Bytes StringTable::Package(std::string_view Language) const {
  size_t Index = LanguageIndex(Language);
  StringPackageBuilder Builder{std::string(Language)};
  uint32_t PendingSkip = 0;
  for (size_t i = 0; i < Texts_.size(); i++) {
    if (!Present_[i][Index]) {
      PendingSkip++;
      continue;
    }
    // Each row moves the builder on by one id, through either Skip or String, which keeps its ids
    // equal to the table's. With ids 1 and 4 defined, the calls are String, Skip(2), String.
    if (PendingSkip > 0) {
      Builder.Skip(PendingSkip);
      PendingSkip = 0;
    }
    Builder.String(Texts_[i][Index]);
  }
  return Builder.Build();
}

// One package per language, in constructor order. A language without any text still gets a
// package, holding only the END block.
std::vector<Bytes> StringTable::Packages() const {
  std::vector<Bytes> Out;
  for (const std::string &Language : Languages_) {
    Out.push_back(Package(Language));
  }
  return Out;
}

}  // namespace hii

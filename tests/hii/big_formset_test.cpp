// The big vendor form set is well formed and says truthfully what it holds.
#include <gtest/gtest.h>

#include <set>

#include "walk.h"

namespace {

// One set of generator options to check. Name goes into the trace, so a failure says which row it
// came from.
struct Shape {
  const char *Name;
  hii::BigFormSetOptions Options;
};

// Sets just the three options that vary between rows. The rest, such as the form-set GUID and the
// storage id, keep their defaults, and the test reads them back from the options.
hii::BigFormSetOptions With(uint32_t Questions, uint32_t Forms, std::vector<std::string> Languages) {
  hii::BigFormSetOptions O;
  O.Questions = Questions;
  O.Forms = Forms;
  O.Languages = std::move(Languages);
  return O;
}

TEST(BigFormSet, WalksCleanlyAndMatchesItsDescription) {
  // The rows stretch the generator both ways: 3000 questions is enough to require the full opcode
  // list at the end, while 3 questions over 5 forms cannot give each form a question of its own.
  const Shape Shapes[] = {
      {"default", hii::BigFormSetOptions{}},
      {"large, one language", With(3000, 40, {"en-US"})},
      {"fewer questions than forms", With(3, 5, {"en-US", "ja-JP"})},
  };
  for (const Shape &S : Shapes) {
    SCOPED_TRACE(S.Name);
    hii::BigFormSet F = hii::MakeBigVendorFormSet(S.Options);
    ASSERT_EQ(F.Questions.size(), S.Options.Questions);

    // The package list holds this very IFR and one string package per language.
    walk::PackageList L = walk::ReadPackageList(F.PackageList);
    ASSERT_EQ(L.Error, "");
    // The two extra packages are the forms package in front and the END package behind: with en-US
    // and ja-JP the list holds 4.
    ASSERT_EQ(L.Packages.size(), 2 + S.Options.Languages.size());
    EXPECT_EQ(L.Packages[0].Bytes, hii::FormsPackage(F.Ifr));
    EXPECT_EQ(L.Packages.back().Type, EFI_HII_PACKAGE_END);

    walk::Ifr W = walk::WalkIfr(F.Ifr);
    ASSERT_EQ(W.Error, "");
    EXPECT_EQ(W.FinalDepth, 0);
    ASSERT_FALSE(W.Ops.empty());
    EXPECT_EQ(W.Ops.front().OpCode, EFI_IFR_FORM_SET_OP);
    EXPECT_TRUE(walk::SameGuid(walk::As<EFI_IFR_FORM_SET>(W.Ops.front()).Guid, S.Options.FormSetGuid));
    EXPECT_EQ(W.Ops.back().OpCode, EFI_IFR_END_OP);
    EXPECT_EQ(W.Ops.back().Depth, 0);

    // Walk with a scope stack, finding each question's form and conditions.
    std::vector<uint8_t> Scopes;
    EFI_FORM_ID Form = 0;
    std::vector<EFI_FORM_ID> Forms;
    std::map<EFI_QUESTION_ID, hii::BigFormSetQuestion> Seen;
    std::set<uint8_t> Opcodes;
    uint16_t StoreSize = 0;
    EFI_QUESTION_ID LastQuestion = 0;
    for (const walk::Op &O : W.Ops) {
      Opcodes.insert(O.OpCode);
      if (O.OpCode == EFI_IFR_END_OP) {
        ASSERT_FALSE(Scopes.empty());
        // A question met between forms would then record form 0 instead of the id of the form just
        // closed.
        if (Scopes.back() == EFI_IFR_FORM_OP) Form = 0;
        Scopes.pop_back();
        continue;
      }
      // A check belongs to the question whose scope encloses it.
      if (O.OpCode == EFI_IFR_INCONSISTENT_IF_OP || O.OpCode == EFI_IFR_WARNING_IF_OP ||
          O.OpCode == EFI_IFR_NO_SUBMIT_IF_OP) {
        // LastQuestion is tested first because Seen[0] would insert an empty entry and upset the
        // size comparison after the walk. The innermost scope is known only by its opcode, so this
        // compares opcodes, not question ids.
        ASSERT_TRUE(LastQuestion != 0 && !Scopes.empty() && Scopes.back() == Seen[LastQuestion].OpCode);
        hii::BigFormSetQuestion &Q = Seen[LastQuestion];
        (O.OpCode == EFI_IFR_INCONSISTENT_IF_OP ? Q.InconsistentIf
         : O.OpCode == EFI_IFR_WARNING_IF_OP    ? Q.WarningIf
                                                : Q.NoSubmitIf) = true;
      }
      if (O.OpCode == EFI_IFR_FORM_OP) {
        Form = walk::As<EFI_IFR_FORM>(O).FormId;
        Forms.push_back(Form);
      }
      if (O.OpCode == EFI_IFR_VARSTORE_OP) {
        StoreSize = walk::As<EFI_IFR_VARSTORE>(O).Size;
        EXPECT_EQ(walk::As<EFI_IFR_VARSTORE>(O).VarStoreId, S.Options.VarStoreId);
      }
      bool Stored = (O.OpCode == EFI_IFR_CHECKBOX_OP || O.OpCode == EFI_IFR_NUMERIC_OP ||
                     O.OpCode == EFI_IFR_ONE_OF_OP || O.OpCode == EFI_IFR_STRING_OP ||
                     O.OpCode == EFI_IFR_PASSWORD_OP || O.OpCode == EFI_IFR_ORDERED_LIST_OP ||
                     O.OpCode == EFI_IFR_DATE_OP || O.OpCode == EFI_IFR_TIME_OP);
      if (Stored) {
        // The stored question opcodes all begin with the opcode header followed by the question
        // header, so the checkbox layout can read that part of each.
        auto H = walk::As<EFI_IFR_CHECKBOX>(O).Question;
        EXPECT_EQ(H.VarStoreId, S.Options.VarStoreId);
        hii::BigFormSetQuestion Q{};
        Q.QuestionId = H.QuestionId;
        Q.FormId = Form;
        Q.OpCode = O.OpCode;
        Q.VarOffset = H.VarStoreInfo.VarOffset;
        Q.Prompt = H.Header.Prompt;
        // Just the innermost open scope counts, so a question is marked suppressed or grayed out,
        // never both.
        Q.Suppressed = !Scopes.empty() && Scopes.back() == EFI_IFR_SUPPRESS_IF_OP;
        Q.GrayedOut = !Scopes.empty() && Scopes.back() == EFI_IFR_GRAY_OUT_IF_OP;
        switch (O.OpCode) {
          case EFI_IFR_NUMERIC_OP:
          // One-of and numeric share their layout as far as Flags, whose size bits give the width:
          // EFI_IFR_NUMERIC_SIZE_2 means 2 bytes.
          case EFI_IFR_ONE_OF_OP: Q.Width = (uint16_t)hii::NumericWidth(walk::As<EFI_IFR_NUMERIC>(O).Flags); break;
          // MaxSize counts CHAR16 characters, so 8 of them take 16 bytes of storage.
          case EFI_IFR_STRING_OP: Q.Width = (uint16_t)(2 * walk::As<EFI_IFR_STRING>(O).MaxSize); break;
          case EFI_IFR_PASSWORD_OP: Q.Width = (uint16_t)(2 * walk::As<EFI_IFR_PASSWORD>(O).MaxSize); break;
          // Counts one byte per container: a list of 4 takes 4 bytes.
          case EFI_IFR_ORDERED_LIST_OP: Q.Width = walk::As<EFI_IFR_ORDERED_LIST>(O).MaxContainers; break;
          // A 16-bit year, then a byte each for month and day.
          case EFI_IFR_DATE_OP: Q.Width = 4; break;
          case EFI_IFR_TIME_OP: Q.Width = 3; break;
          default: Q.Width = 1; break;
        }
        // emplace keeps the first entry when an id repeats, so its result is what reveals a
        // duplicate.
        EXPECT_TRUE(Seen.emplace(Q.QuestionId, Q).second) << "question " << Q.QuestionId << " twice";
        LastQuestion = Q.QuestionId;
      }
      // Pushed last, so that the checks above see the enclosing scope and not the opcode's own. An
      // opcode without a scope has no END to pop it and must stay off the stack.
      if (O.Scope) Scopes.push_back(O.OpCode);
    }
    EXPECT_EQ(Forms, F.FormIds);
    EXPECT_EQ(StoreSize, F.VarStoreSize);

    // Every described question is in the IFR as described, and they tile the storage.
    uint32_t Offset = 0;
    for (const hii::BigFormSetQuestion &Q : F.Questions) {
      SCOPED_TRACE(Q.QuestionId);
      auto It = Seen.find(Q.QuestionId);
      ASSERT_NE(It, Seen.end());
      EXPECT_EQ(It->second.FormId, Q.FormId);
      EXPECT_EQ(It->second.OpCode, Q.OpCode);
      EXPECT_EQ(It->second.VarOffset, Q.VarOffset);
      EXPECT_EQ(It->second.Width, Q.Width);
      EXPECT_EQ(It->second.Prompt, Q.Prompt);
      EXPECT_EQ(It->second.Suppressed, Q.Suppressed);
      EXPECT_EQ(It->second.GrayedOut, Q.GrayedOut);
      EXPECT_EQ(It->second.InconsistentIf, Q.InconsistentIf);
      EXPECT_EQ(It->second.WarningIf, Q.WarningIf);
      EXPECT_EQ(It->second.NoSubmitIf, Q.NoSubmitIf);
      // Widths 1, 2 and 4 must sit at offsets 0, 1 and 3: a gap, an overlap or a different order
      // fails here.
      EXPECT_EQ(Q.VarOffset, Offset);
      Offset += Q.Width;
    }
    // The loop found each described question in the IFR; equal counts also rule out one that the
    // description omits.
    EXPECT_EQ(Seen.size(), F.Questions.size());
    EXPECT_EQ(Offset, F.VarStoreSize);

    // Each prompt has a text in every language.
    for (const hii::Bytes &P : F.StringPackages) {
      walk::StringPackage R = walk::ReadStringPackage(P);
      ASSERT_EQ(R.Error, "");
      for (const hii::BigFormSetQuestion &Q : F.Questions) EXPECT_TRUE(R.Texts.count(Q.Prompt)) << R.Language;
    }

    // Smaller sets need not contain all of these opcodes, so they are not held to the list.
    if (S.Options.Questions >= 200) {
      for (uint8_t Op : {EFI_IFR_SUPPRESS_IF_OP, EFI_IFR_GRAY_OUT_IF_OP, EFI_IFR_INCONSISTENT_IF_OP,
                         EFI_IFR_NO_SUBMIT_IF_OP, EFI_IFR_WARNING_IF_OP, EFI_IFR_GUID_OP, EFI_IFR_RULE_OP,
                         EFI_IFR_DEFAULT_OP, EFI_IFR_VALUE_OP, EFI_IFR_REF_OP, EFI_IFR_ACTION_OP}) {
        EXPECT_TRUE(Opcodes.count(Op)) << "no opcode " << int(Op);
      }
    }
  }
}

}  // namespace

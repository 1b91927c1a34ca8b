// Form sets the caller did not pass: opened by GUID through the interface
// installed under it and released with the SendForm that opened them; form
// sets reached by device path; and a form set whose driver replaces its forms
// while it is shown.
#include "platform.h"

namespace fbe {
namespace {

constexpr EFI_QUESTION_ID kToB = 1;      // REF3 to form 1 of B's form set
constexpr EFI_QUESTION_ID kChanger = 2;  // callback numeric; its CHANGED replaces the forms
constexpr EFI_QUESTION_ID kAdded = 3;    // only in the replacement forms
constexpr EFI_QUESTION_ID kOpened = 5;   // callback numeric of form 2

// The interface other drivers install under a form set's GUID: its second
// pointer-sized field names the package list.
struct FormSetProvider {
  VOID *Reserved;
  EFI_HII_HANDLE HiiHandle;
};

class FormSets : public Platform {
 protected:
  hii::IfrBuilder Forms(uint32_t Tag, uint32_t Target, bool WithAdded, EFI_STRING_ID Title,
                        EFI_STRING_ID P) {
    hii::IfrBuilder Ifr;
    BeginFormSet(Ifr, Tag, Title, 2).Form(1, Title);
    if (Target != 0) Ifr.Ref3({.Prompt = P, .QuestionId = kToB}, 1, 0, FormSetGuidOf(Target));
    Ifr.Numeric({.Prompt = P, .QuestionId = kChanger, .VarStoreId = 1, .VarStoreInfo = 0,
                 .Flags = EFI_IFR_FLAG_CALLBACK},
                EFI_IFR_NUMERIC_SIZE_1, 0, 100, 1)
        .Ref({.Prompt = P, .QuestionId = 4}, 2);
    if (WithAdded) {
      Ifr.Numeric({.Prompt = P, .QuestionId = kAdded, .VarStoreId = 1, .VarStoreInfo = 1},
                  EFI_IFR_NUMERIC_SIZE_1, 0, 100, 1);
    }
    Ifr.End()
        .Form(2, Title)
        .Numeric({.Prompt = P, .QuestionId = kOpened, .VarStoreId = 1, .VarStoreInfo = 1,
                  .Flags = EFI_IFR_FLAG_CALLBACK},
                 EFI_IFR_NUMERIC_SIZE_1, 0, 100, 1)
        .End()
        .End();
    return Ifr;
  }
  Driver &Build(uint32_t Tag, uint32_t Target = 0) {
    S = hii::StringTable();
    Title = S.Add("Main");
    P = S.Add("Item");
    return AddDriver(Tag, Forms(Tag, Target, false, Title, P), S, 2);
  }
  hii::StringTable S;
  EFI_STRING_ID Title = 0, P = 0;
};

TEST_F(FormSets, OpenedByGuidAndReleasedAtTheEnd) {
  Driver &A = Build(0x700, 0x710);
  Driver &B = Build(0x710);
  FormSetProvider Provider = {nullptr, B.Hii};
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &B.FormSetGuid, EFI_NATIVE_INTERFACE, &Provider),
            EFI_SUCCESS);
  auto Script = [&] {
    Then([&] { EXPECT_EQ(Select(kToB), EFI_SUCCESS); });
    Then([&] { Back(); });
    Then([&] { Select(kToB); });  // a second visit finds the one opened
    Then([&] {
      EXPECT_EQ(ListCount(&gBrowserPrivate->FormSetCache), 2u);
      Back();
    });
    Then([&] {
      Engine_.DialogAnswers.push_back(0);
      Key(SCAN_F10);
    });
  };
  Script();
  ASSERT_EQ(Send({A.Hii}), EFI_SUCCESS);
  ASSERT_EQ(Engine_.Shown.size(), 5u);
  EXPECT_TRUE(CompareGuid(&Engine_.Shown[1].first, &B.FormSetGuid));
  EXPECT_TRUE(CompareGuid(&Engine_.Shown[2].first, &A.FormSetGuid));
  EXPECT_TRUE(ListIsEmpty(&gBrowserPrivate->FormSetCache));
  UINT64 Blocks = PoolBlocks();
  Script();
  ASSERT_EQ(Send({A.Hii}), EFI_SUCCESS);
  EXPECT_EQ(PoolBlocks(), Blocks);
}

TEST_F(FormSets, MissingFormSetLeavesTheSelectionWhereItWas) {
  Driver &A = Build(0x720, 0x730);  // nothing provides 0x730
  Then([&] { Select(kToB); });
  Then([&] {
    Engine_.DialogAnswers.push_back(0);
    Key(SCAN_F10);
  });
  ASSERT_EQ(Send({A.Hii}), EFI_SUCCESS);
  ASSERT_EQ(Engine_.Shown.size(), 2u);
  EXPECT_TRUE(CompareGuid(&Engine_.Shown[1].first, &A.FormSetGuid));
}

TEST_F(FormSets, GotoFormSetAndDevicePath) {
  Driver &A = Build(0x740);
  Driver &B = Build(0x750);
  // B's device path as the text the engine names by string id: its bytes in
  // hexadecimal, in order.
  std::u16string PathText;
  for (UINT8 Byte : B.Path) {
    const char *Digits = "0123456789abcdef";
    PathText.push_back(Digits[Byte >> 4]);
    PathText.push_back(Digits[Byte & 15]);
  }
  EFI_STRING_ID PathId = NewBrowserString((const CHAR16 *)PathText.c_str(), A.Hii);
  ASSERT_NE(PathId, 0);
  Then([&] {
    EFI_HII_REF Ref = {};
    Ref.FormId = 2;
    Ref.FormSetGuid = B.FormSetGuid;
    EXPECT_EQ(Dispatch(FB_USER_GOTO_FORM_SET, &Ref), EFI_SUCCESS);
  });
  Then([&] { Back(); });
  Then([&] {
    EFI_HII_REF Ref = {};
    Ref.FormId = FB_FORM_ID_BACK;
    EXPECT_EQ(Dispatch(FB_USER_GOTO_FORM_SET, &Ref), EFI_UNSUPPORTED);
    Ref.FormId = 1;
    Ref.FormSetGuid = B.FormSetGuid;
    Ref.DevicePath = 0x7777;  // no such string
    EXPECT_EQ(Dispatch(FB_USER_GOTO_DEVICE, &Ref), EFI_NOT_FOUND);
    Ref.DevicePath = PathId;
    EXPECT_EQ(Dispatch(FB_USER_GOTO_DEVICE, &Ref), EFI_SUCCESS);
    EXPECT_EQ(gBrowserPrivate->Selection->Handle, B.Hii);
  });
  Then([&] {
    Engine_.DialogAnswers.push_back(0);
    Key(SCAN_F10);
  });
  ASSERT_EQ(Send({A.Hii, B.Hii}), EFI_SUCCESS);
  std::vector<std::pair<uint32_t, EFI_FORM_ID>> Shown;
  for (auto &Entry : Engine_.Shown) {
    Shown.push_back({Entry.first.Data1, Entry.second});
  }
  EXPECT_EQ(Shown, (std::vector<std::pair<uint32_t, EFI_FORM_ID>>{
                       {0x740, 1}, {0x750, 2}, {0x740, 1}, {0x750, 1}}));
}

TEST_F(FormSets, DriverReplacesItsFormsWhileShown) {
  Driver &A = Build(0x760);
  hii::Bytes Replacement = hii::PackageListBuilder(MakeGuid(0x760 | 0x30000))
                               .Forms(Forms(0x760, 0, true, Title, P))
                               .Strings(S.Packages())
                               .Build();
  // The driver replaces its forms when form 2 opens after a change, while
  // the saved selection of form 1 names the form set being replaced.
  bool Replace = false;
  A.OnCallback = [&](Driver &Self, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8,
                     EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
    if (Action == EFI_BROWSER_ACTION_CHANGED && Id == kChanger) Replace = true;
    if (Action == EFI_BROWSER_ACTION_FORM_OPEN && Id == kOpened && Replace) {
      Replace = false;
      EXPECT_EQ(gBrowserPrivate->HiiDatabase->UpdatePackageList(
                    gBrowserPrivate->HiiDatabase, Self.Hii,
                    (EFI_HII_PACKAGE_LIST_HEADER *)Replacement.data()),
                EFI_SUCCESS);
    }
    return EFI_SUCCESS;
  };
  Then([&] {
    EXPECT_EQ(Q(kAdded), nullptr);
    Change(kChanger, 9);
  });
  Then([&] { EXPECT_EQ(Select(4), EFI_SUCCESS); });
  Then([&] { Back(); });
  Then([&] {
    // Back on form 1 of the reloaded form set.
    EXPECT_NE(Q(kAdded), nullptr);
    Engine_.DialogAnswers.push_back(0);
    Key(SCAN_F10);
  });
  ASSERT_EQ(Send({A.Hii}), EFI_SUCCESS);
  EXPECT_EQ(ShownForms(), (std::vector<EFI_FORM_ID>{1, 1, 2, 1}));
  EXPECT_TRUE(ListIsEmpty(&gBrowserPrivate->FormSetCache));
  EXPECT_TRUE(ListIsEmpty(&gBrowserPrivate->SavedSelections));
}

}  // namespace
}  // namespace fbe

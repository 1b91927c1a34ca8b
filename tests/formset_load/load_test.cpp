// Loading form sets from package lists, the form-set cache and release.
#include "storage/driver_fixture.h"

using namespace storage_test;

namespace {

// These three differ in the second field alone, so a lookup that compared just the first field
// would confuse them.
const EFI_GUID kFirst = {0x1A2B3C4D, 0x0001, 0x4000, {0x80, 1, 2, 3, 4, 5, 6, 7}};
const EFI_GUID kSecond = {0x1A2B3C4D, 0x0002, 0x4000, {0x80, 1, 2, 3, 4, 5, 6, 7}};
const EFI_GUID kThird = {0x1A2B3C4D, 0x0003, 0x4000, {0x80, 1, 2, 3, 4, 5, 6, 7}};
const EFI_GUID kClassX = {0x7C7C7C7C, 0x0001, 0x4000, {0x90, 1, 2, 3, 4, 5, 6, 7}};
const EFI_GUID kPlatformSetup = EFI_HII_PLATFORM_SETUP_FORMSET_GUID;

// A form set with one form holding one checkbox.
hii::IfrBuilder FormSet(const EFI_GUID &Guid, EFI_STRING_ID Title, std::vector<EFI_GUID> Classes) {
  // The checkbox names no variable store, so these form sets have no stored question data.
  hii::IfrBuilder Ifr;
  Ifr.FormSet(Guid, Title, 0, Classes).Form(1, Title).CheckBox({.Prompt = Title, .QuestionId = 1}).End().End();
  return Ifr;
}

class FormSetLoadTest : public DriverTest {
 protected:
  // The order matters: the base fixture comes first, the driver must exist before a list is
  // registered for it, and the title must be in the table before Strings.Packages() is built into
  // the list.
  void SetUp() override {
    DriverTest::SetUp();
    Driver = AddDriver(kVendorA);
    Title = Strings.Add("Title");
    // Three form sets: the first has a class GUID that is not platform setup,
    // the second none, the third the platform-setup class.
    hii::Bytes List = hii::PackageListBuilder(kListGuid)
                          .Forms(FormSet(kFirst, Title, {kClassX}))
                          .Forms(FormSet(kSecond, Title, {}))
                          .Forms(FormSet(kThird, Title, {kClassX, kPlatformSetup}))
                          .Strings(Strings.Packages())
                          .Build();
    Handle = RegisterList(Driver, List);
  }

  hii::StringTable Strings;
  EFI_STRING_ID Title = 0;
  TestDriver *Driver = nullptr;
  EFI_HII_HANDLE Handle = nullptr;
};

TEST_F(FormSetLoadTest, FetchFindsFormSetsByGuidClassAndPlatformSetup) {
  // The first match in package order wins. Class X is carried by the first and the third form set,
  // and the first is found. A form set without class GUIDs counts as platform setup, so the second
  // is found ahead of the third, which names that class.
  struct Case {
    const char *Name;
    EFI_GUID Requested;
    EFI_GUID Found;
    size_t Length;  // the found form set's whole forms package, header excluded
  } Cases[] = {
      {"zero GUID gives the first", {}, kFirst, FormSet(kFirst, Title, {kClassX}).Size()},
      {"own GUID", kThird, kThird, FormSet(kThird, Title, {kClassX, kPlatformSetup}).Size()},
      {"class GUID", kClassX, kFirst, FormSet(kFirst, Title, {kClassX}).Size()},
      {"platform setup matches no class GUIDs first", kPlatformSetup, kSecond, FormSet(kSecond, Title, {}).Size()},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // A copy, because the call may write the GUID it found back into its argument.
    EFI_GUID Guid = C.Requested;
    UINT32 Length = 0;
    UINT8 *Data = nullptr;
    ASSERT_EQ(FetchFormSetIfr(Handle, &Guid, &Length, &Data), EFI_SUCCESS);
    EXPECT_EQ(Data[0], EFI_IFR_FORM_SET_OP);
    // The form set's GUID follows the two-byte opcode header.
    EXPECT_EQ(CompareMem(Data + 2, &C.Found, sizeof(EFI_GUID)), 0);
    // A zero request learns the GUID found; a GUID request keeps its own.
    EXPECT_TRUE(CompareGuid(&Guid, IsZeroGuid(&C.Requested) ? &C.Found : &C.Requested));
    // The copy runs to the end of the form set's forms package.
    EXPECT_EQ(Length, C.Length);
    // The caller owns the returned copy and frees it.
    FreePool(Data);
  }
}

TEST_F(FormSetLoadTest, OpenByZeroGuidParsesAndFillsTheGuid) {
  FB_FORM_SET *Set = Open(Handle);
  ASSERT_NE(Set, nullptr);
  EXPECT_TRUE(CompareGuid(&Set->FormSetGuid, &kFirst));
  // The driver and its config access protocol are found from the HII handle alone.
  EXPECT_EQ(Set->DriverHandle, Driver->Handle);
  EXPECT_EQ(Set->ConfigAccess, &Driver->Access);
  EXPECT_NE(LookupForm(Set, 1), nullptr);
  EXPECT_EQ(ListCount(&Private()->FormSetCache), 1u);
}

TEST_F(FormSetLoadTest, CachedLookupsByHandleGuidAndZeroGuid) {
  // Opened on its own first, so that the lookups below can miss before the third form set joins
  // the cache.
  FB_FORM_SET *First = Open(Handle, kFirst);
  FB_FORM_SET *Found = nullptr;
  // The first form set is not the handle's platform-setup form set.
  EXPECT_FALSE(LookupCachedFormSet(Handle, &kSecond, &Found));
  // Here a zero GUID asks for the handle's platform-setup form set, whereas FetchFormSetIfr takes
  // it as the first form set. It therefore misses while just the first one is cached and finds the
  // third later, although that was opened last.
  EFI_GUID Zero = {};
  EXPECT_FALSE(LookupCachedFormSet(Handle, &Zero, &Found));
  FB_FORM_SET *Third = Open(Handle, kThird);
  EXPECT_TRUE(LookupCachedFormSet(Handle, &Zero, &Found));
  EXPECT_EQ(Found, Third);
  EXPECT_TRUE(LookupCachedFormSet(Handle, &kFirst, &Found));
  EXPECT_EQ(Found, First);
  // A miss also clears the result: Found still held the first form set from the lookup before.
  EXPECT_FALSE(LookupCachedFormSet(nullptr, &kFirst, &Found));
  EXPECT_EQ(Found, nullptr);
  // This lookup takes no handle, and a null GUID gives null.
  EXPECT_EQ(LookupFormSetByGuid(&kThird), Third);
  EXPECT_EQ(LookupFormSetByGuid(nullptr), nullptr);
}

TEST_F(FormSetLoadTest, FailedLoadStaysCachedUnloadedUntilReleased) {
  // Taken before the failed open, so the record it leaves behind has to be freed for the counts to
  // match at the end.
  UINT64 Before = LiveBlocks();
  EFI_GUID Missing = {0xDEAD, 0, 0, {}};
  FB_FORM_SET *Set = nullptr;
  // The call reports the error and still hands out the record, which the caller needs in order to
  // release it.
  EXPECT_EQ(OpenFormSet(Handle, &Missing, &Set, TRUE), EFI_NOT_FOUND);
  ASSERT_NE(Set, nullptr);
  EXPECT_EQ(Set->Loaded, 0);
  FB_FORM_SET *Found = nullptr;
  // The lookup by handle passes over a record that is not loaded, while the lookup by GUID returns
  // it.
  EXPECT_FALSE(LookupCachedFormSet(Handle, &Missing, &Found));
  EXPECT_EQ(LookupFormSetByGuid(&Missing), Set);
  // Dropping by handle leaves an unloaded record alone.
  EXPECT_EQ(DropFormSetsOfHandle(Handle), EFI_NOT_FOUND);
  EXPECT_EQ(ListCount(&Private()->FormSetCache), 1u);
  // Takes the record out of the cache and frees it; Set must not be used after this.
  ReleaseFailedFormSet(Set);
  EXPECT_TRUE(ListIsEmpty(&Private()->FormSetCache));
  EXPECT_EQ(LiveBlocks(), Before);
}

TEST_F(FormSetLoadTest, ReopenAndDropReleaseEveryBlock) {
  // The first parse grows the driver's parse stacks, which it keeps.
  Open(Handle, kFirst);
  ASSERT_EQ(DropFormSetsOfHandle(Handle), EFI_SUCCESS);
  UINT64 Before = LiveBlocks();
  FB_FORM_SET *Set = Open(Handle, kSecond);
  FB_FORM_SET *Other = Open(Handle, kThird);
  // Kept just to compare addresses. ReopenFormSet replaces the record and updates the caller's
  // pointer, so the old one must not be read again.
  FB_FORM_SET *Old = Set;
  ASSERT_EQ(ReopenFormSet(&Set, nullptr, TRUE), EFI_SUCCESS);
  EXPECT_NE(Set, Old);
  EXPECT_EQ(Set->Loaded, 1);
  EXPECT_TRUE(CompareGuid(&Set->FormSetGuid, &kSecond));
  // Replaces the records once more, this time with no pointer of the caller to update. From here
  // on the test goes through the cache and not through Set or Other.
  ASSERT_EQ(ReopenAllFormSets(nullptr), EFI_SUCCESS);
  // Same form sets, same order.
  ASSERT_EQ(ListCount(&Private()->FormSetCache), 2u);
  FB_FORM_SET *Head = FB_RECORD(Private()->FormSetCache.Next, FB_FORM_SET, CacheLink);
  // The order was second, third. Reopening the second put its new record at the end, and reopening
  // them all kept that order, so the third is now the head.
  EXPECT_TRUE(CompareGuid(&Head->FormSetGuid, &kThird));
  (void)Other;
  // One call drops both form sets of the handle; with none left, the next call reports not found.
  EXPECT_EQ(DropFormSetsOfHandle(Handle), EFI_SUCCESS);
  EXPECT_TRUE(ListIsEmpty(&Private()->FormSetCache));
  EXPECT_EQ(DropFormSetsOfHandle(Handle), EFI_NOT_FOUND);
  EXPECT_EQ(LiveBlocks(), Before);
}

TEST_F(FormSetLoadTest, ReopenAllKeepsOrderAndReattachesMenus) {
  FB_FORM_SET *A = Open(Handle, kFirst);
  FB_FORM_SET *B = Open(Handle, kSecond);
  // The array lives on the stack while the driver's private data points at it, so the pointer has
  // to be cleared before the test returns.
  FB_MENU_ENTRY Menus[2] = {};
  Menus[0].HiiHandle = Handle;
  Menus[1].HiiHandle = Handle;
  Private()->Menus = Menus;
  Private()->MenuCount = 2;
  AttachFormSetToMenu(A);
  EXPECT_EQ(Menus[0].FormSet, A);
  EXPECT_EQ(Menus[1].FormSet, nullptr);  // later entries of the handle stay alone

  FB_SELECTION *Selection = Private()->Selection;
  Selection->FormSetGuid = kSecond;
  Selection->FormSet = B;
  // The form is looked up again by this id once the form set is replaced, since the old form
  // record goes with the old form set.
  Selection->FormId = 1;
  ASSERT_EQ(ReopenAllFormSets(Selection), EFI_SUCCESS);
  ASSERT_EQ(ListCount(&Private()->FormSetCache), 2u);
  FB_FORM_SET *NewA = FB_RECORD(Private()->FormSetCache.Next, FB_FORM_SET, CacheLink);
  // The reopened records keep their order in the cache, so the second follows the first.
  FB_FORM_SET *NewB = FB_RECORD(NewA->CacheLink.Next, FB_FORM_SET, CacheLink);
  EXPECT_TRUE(CompareGuid(&NewA->FormSetGuid, &kFirst));
  EXPECT_TRUE(CompareGuid(&NewB->FormSetGuid, &kSecond));
  // Each reopened record was attached in turn; the last of the handle wins.
  EXPECT_EQ(Menus[0].FormSet, NewB);
  EXPECT_EQ(Selection->FormSet, NewB);
  EXPECT_EQ(Selection->Form, LookupForm(NewB, 1));
  // Detached before the array goes out of scope, so nothing that runs later can reach it.
  Private()->Menus = nullptr;
  Private()->MenuCount = 0;
}

TEST_F(FormSetLoadTest, ReopenLeavesASelectionOfAnotherFormSet) {
  FB_FORM_SET *A = Open(Handle, kFirst);
  FB_FORM_SET *B = Open(Handle, kSecond);
  FB_SELECTION *Selection = Private()->Selection;
  Selection->FormSetGuid = kSecond;
  Selection->FormSet = B;
  Selection->Form = LookupForm(B, 1);
  // Remembered so the test can show that reopening A touches neither pointer of a selection that
  // stands on B.
  FB_FORM *Form = Selection->Form;
  ASSERT_EQ(ReopenFormSet(&A, Selection, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Selection->FormSet, B);
  EXPECT_EQ(Selection->Form, Form);
  // There must be a pointer to update; a null one is refused, even with a selection given.
  EXPECT_EQ(ReopenFormSet(nullptr, Selection, TRUE), EFI_INVALID_PARAMETER);
}

// Package lists the walk must refuse or not match, each registered on its own.
TEST_F(DriverTest, FetchRefusesBrokenOrMissingForms) {
  TestDriver *D = AddDriver(kVendorA);
  hii::StringTable Strings;
  EFI_STRING_ID Title = Strings.Add("T");
  hii::IfrBuilder ZeroLength;
  // A length of 0 would keep the walk on the same opcode for good. The form set appended behind it
  // is the one asked for, so the walk must stop at the bad header and not skip ahead to the match.
  ZeroLength.RawHeader(EFI_IFR_GUID_OP, 0).Raw({0, 0, 0});
  ZeroLength.Append(FormSet(kFirst, Title, {}));
  hii::IfrBuilder PastEnd;
  // Claims 40 bytes while the package holds just the two of the header.
  PastEnd.RawHeader(EFI_IFR_GUID_OP, 40);
  hii::IfrBuilder ShortFormSet;
  // The length agrees with the ten bytes present, but header and GUID together need 18, so reading
  // the GUID would run past the opcode.
  ShortFormSet.RawHeader(EFI_IFR_FORM_SET_OP, 10).Raw({0, 0, 0, 0, 0, 0, 0, 0});
  struct Case {
    const char *Name;
    hii::Bytes List;
    EFI_STATUS Expected;
  } Cases[] = {
      {"no forms package", hii::PackageListBuilder(kListGuid).Strings(Strings.Packages()).Build(), EFI_NOT_FOUND},
      {"no matching form set", hii::PackageListBuilder(kListGuid).Forms(FormSet(kSecond, Title, {kClassX})).Build(),
       EFI_NOT_FOUND},
      {"opcode length 0", hii::PackageListBuilder(kListGuid).Forms(ZeroLength).Build(), EFI_INVALID_PARAMETER},
      {"opcode past its package", hii::PackageListBuilder(kListGuid).Forms(PastEnd).Build(), EFI_INVALID_PARAMETER},
      {"form set too short for its GUID", hii::PackageListBuilder(kListGuid).Forms(ShortFormSet).Build(),
       EFI_INVALID_PARAMETER},
  };
  UINT8 Tag = 0;
  for (Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // A package list starts with its 16-byte GUID, so index 15 is the GUID's last byte. The tags
    // run from 1 to 5.
    C.List[15] = ++Tag;  // each list its own package-list GUID
    EFI_HII_HANDLE H = RegisterList(D, C.List);
    ASSERT_NE(H, nullptr);
    // Taken after the list is registered, so that only what the fetch allocates is measured.
    UINT64 Before = LiveBlocks();
    EFI_GUID Guid = kFirst;
    UINT32 Length = 0;
    UINT8 *Data = nullptr;
    EXPECT_EQ(FetchFormSetIfr(H, &Guid, &Length, &Data), C.Expected);
    // A refused fetch hands out no buffer, so the caller has nothing to free.
    EXPECT_EQ(Data, nullptr);
    EXPECT_EQ(LiveBlocks(), Before);
  }
}

}  // namespace

namespace {

// The big vendor form set, loaded with its driver's data and released again:
// every question takes its bytes from the driver, and no block stays.
TEST_F(DriverTest, BigFormSetLoadsFromItsDriverAndReleasesEverything) {
  hii::BigFormSetOptions Options;
  Options.Questions = 400;
  hii::BigFormSet Big = hii::MakeBigVendorFormSet(Options);
  TestDriver *D = AddDriver(kVendorA);
  std::vector<UINT8> Block(Big.VarStoreSize);
  // The pattern gives 1, 8, 15 and so on, wrapping at 256. Seven is odd, so no value repeats
  // within 256 bytes, and a question read from a slightly wrong offset gets different bytes.
  for (size_t I = 0; I < Block.size(); I++) Block[I] = static_cast<UINT8>(I * 7 + 1);
  // The driver's data is keyed by the hex spelling of the store's name. It has to be in place
  // before the form set is opened, since the load reads it.
  D->Blocks[NameHex(Options.VarStoreName)] = Block;
  EFI_HII_HANDLE H = RegisterList(D, Big.PackageList);

  // The first parse grows the driver's parse stacks, which it keeps.
  Open(H);
  ASSERT_EQ(DropFormSetsOfHandle(H), EFI_SUCCESS);
  UINT64 Before = LiveBlocks();
  FB_FORM_SET *Set = Open(H);
  ASSERT_NE(Set, nullptr);
  EXPECT_TRUE(CompareGuid(&Set->FormSetGuid, &Options.FormSetGuid));
  size_t Checked = 0;
  for (const hii::BigFormSetQuestion &Q : Big.Questions) {
    FB_STATEMENT *S = Question(Set, Q.QuestionId);
    ASSERT_NE(S, nullptr);
    // Left out are questions without storage, those without a width, and those whose value comes
    // from an expression and so need not match the driver's bytes.
    if (S->Storage == nullptr || Q.Width == 0 || S->ValueExpr != nullptr) continue;
    // Values with a buffer of their own are compared there. The others lie inside the value
    // record, one byte in, behind the type.
    const UINT8 *Own = S->ValueBuffer != nullptr ? S->ValueBuffer : reinterpret_cast<UINT8 *>(&S->Value) + 1;
    EXPECT_EQ(CompareMem(Own, Block.data() + Q.VarOffset, Q.Width), 0) << "question " << Q.QuestionId;
    Checked++;
  }
  // Keeps the test from passing with nearly all questions skipped: of 400 listed questions, at
  // least 201 must have been compared.
  EXPECT_GT(Checked, Big.Questions.size() / 2);
  EXPECT_TRUE(Popups.empty());
  ASSERT_EQ(DropFormSetsOfHandle(H), EFI_SUCCESS);
  EXPECT_EQ(LiveBlocks(), Before);
}

}  // namespace

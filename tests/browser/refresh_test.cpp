// Questions re-read at their intervals while the engine waits, counted in
// changes of the clock's second, and a refresh list that ends with its
// SendForm.
#include "platform.h"

namespace fbe {
namespace {

constexpr EFI_QUESTION_ID kEvery2 = 1;
constexpr EFI_QUESTION_ID kEvery3 = 2;
constexpr UINT64 kSecond = 1000000000ULL;

class Refresh : public Platform {
 protected:
  Driver &Build() {
    hii::StringTable S;
    EFI_STRING_ID Title = S.Add("Main");
    EFI_STRING_ID P = S.Add("Item");
    hii::IfrBuilder Ifr;
    BeginFormSet(Ifr, 0x600, Title, 2)
        .Form(1, Title)
        .Numeric({.Prompt = P, .QuestionId = kEvery2, .VarStoreId = 1, .VarStoreInfo = 0,
                  .Flags = EFI_IFR_FLAG_CALLBACK},
                 EFI_IFR_NUMERIC_SIZE_1, 0, 255, 1, true)
        .Refresh(2)
        .End()
        .Numeric({.Prompt = P, .QuestionId = kEvery3, .VarStoreId = 1, .VarStoreInfo = 1,
                  .Flags = EFI_IFR_FLAG_CALLBACK},
                 EFI_IFR_NUMERIC_SIZE_1, 0, 255, 1, true)
        .Refresh(3)
        .End()
        .End()
        .End();
    return AddDriver(0x600, Ifr, S, 2);
  }
};

TEST_F(Refresh, IntervalsTwoAndThreeTogether) {
  Driver &D = Build();
  // Each RETRIEVE answers a new reading, which the statement then shows.
  UINT8 Reading = 100;
  std::vector<EFI_QUESTION_ID> Read;
  bool Waiting = false;
  D.OnCallback = [&](Driver &, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8,
                     EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *) {
    if (Action == EFI_BROWSER_ACTION_RETRIEVE && Waiting) {
      Read.push_back(Id);
      Value->u8 = ++Reading;
    }
    return EFI_SUCCESS;
  };
  std::vector<std::vector<EFI_QUESTION_ID>> PerSecond;
  Then([&] {
    EXPECT_EQ(gBrowserPrivate->RefreshActive, 1);
    Waiting = true;
    for (int Second = 1; Second <= 6; Second++) {
      Read.clear();
      HostClockAdvance(kSecond);
      PerSecond.push_back(Read);
    }
    Waiting = false;
    // The last reading of each question is what the engine reads in place.
    EXPECT_EQ(Q(kEvery2)->Value.Value.u8, Reading - 1);
    EXPECT_EQ(Q(kEvery3)->Value.Value.u8, Reading);
  });
  Then([&] {
    // Shown again: the counts started over, and no timer runs between the
    // engine's returns.
    Waiting = true;
    Read.clear();
    HostClockAdvance(kSecond);
    EXPECT_TRUE(Read.empty());
    HostClockAdvance(kSecond);
    EXPECT_EQ(Read, std::vector<EFI_QUESTION_ID>{kEvery2});
    Waiting = false;
    Engine_.DialogAnswers.push_back(0);
    Key(SCAN_F10);
  });
  ASSERT_EQ(Send({D.Hii}), EFI_SUCCESS);
  // The first sample after the form is shown counts as the first change of
  // the second: every 2nd change re-reads the first question, every 3rd the
  // second, both at the 6th in list order.
  std::vector<std::vector<EFI_QUESTION_ID>> Expected = {
      {kEvery2}, {kEvery3}, {kEvery2}, {}, {kEvery2, kEvery3}, {}};
  EXPECT_EQ(PerSecond, Expected);
  // Nothing of the form outlives the SendForm that showed it.
  EXPECT_TRUE(ListIsEmpty(&gBrowserPrivate->RefreshList));
  EXPECT_EQ(gBrowserPrivate->RefreshActive, 0);
}

}  // namespace
}  // namespace fbe

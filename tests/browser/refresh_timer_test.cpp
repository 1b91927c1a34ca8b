// The refresh timer itself: it samples the clock every 5 ms, and its
// notification runs at TPL_CALLBACK.
#include "platform.h"

namespace fbe {
namespace {

constexpr EFI_QUESTION_ID kEverySecond = 1;
constexpr UINT64 kMillisecond = 1000000ULL;

class RefreshTimer : public Platform {};

TEST_F(RefreshTimer, FiveMillisecondPeriodAtCallbackPriority) {
  hii::StringTable S;
  EFI_STRING_ID Title = S.Add("Main");
  hii::IfrBuilder Ifr;
  BeginFormSet(Ifr, 0x680, Title, 1)
      .Form(1, Title)
      .Numeric({.Prompt = Title, .QuestionId = kEverySecond, .VarStoreId = 1, .VarStoreInfo = 0,
                .Flags = EFI_IFR_FLAG_CALLBACK},
               EFI_IFR_NUMERIC_SIZE_1, 0, 255, 1, true)
      .Refresh(1)
      .End()
      .End()
      .End();
  Driver &D = AddDriver(0x680, Ifr, S, 1);
  bool Waiting = false;
  std::vector<EFI_TPL> Priorities;  // of each re-read made while the engine waits
  D.OnCallback = [&](Driver &, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID, UINT8,
                     EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
    if (Action == EFI_BROWSER_ACTION_RETRIEVE && Waiting) {
      EFI_TPL Current = gBS->RaiseTPL(TPL_HIGH_LEVEL);
      gBS->RestoreTPL(Current);
      Priorities.push_back(Current);
    }
    return EFI_SUCCESS;
  };
  Then([&] {
    Waiting = true;
    // The first sample always counts as a change of the second; it comes
    // with the first period, not before.
    HostClockAdvance(4 * kMillisecond);
    EXPECT_TRUE(Priorities.empty());
    HostClockAdvance(1 * kMillisecond);
    EXPECT_EQ(Priorities, std::vector<EFI_TPL>{TPL_CALLBACK});
    // Samples within the same second re-read nothing.
    HostClockAdvance(900 * kMillisecond);
    EXPECT_EQ(Priorities.size(), 1u);
    Waiting = false;
    Engine_.DialogAnswers.push_back(0);
    Key(SCAN_F10);
  });
  ASSERT_EQ(Send({D.Hii}), EFI_SUCCESS);
}

}  // namespace
}  // namespace fbe

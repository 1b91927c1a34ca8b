// The real-time clock and its wake-up alarm on the firmware clock.
#include "host_boot/fixture.h"

namespace {

// Drives the runtime time services and the wake-up alarm by moving a virtual clock in nanoseconds
// with HostClockAdvance, then compares what GetTime and GetWakeupTime return with times built
// here. The tests count on a clock that starts at 2026-01-01 00:00:00 and stands still between
// advances, which is why they can compare down to the nanosecond. The last test switches to wall
// time, where only lower bounds can be checked, and switches back at its end.
EFI_TIME MakeTime(UINT16 Year, UINT8 Month, UINT8 Day, UINT8 Hour, UINT8 Minute, UINT8 Second,
                  UINT32 Nanosecond = 0) {
  EFI_TIME Time = {};
  Time.Year = Year;
  Time.Month = Month;
  Time.Day = Day;
  Time.Hour = Hour;
  Time.Minute = Minute;
  Time.Second = Second;
  Time.Nanosecond = Nanosecond;
  // Zero would mean UTC, so the zone has to be set explicitly; Daylight stays at the zero of the
  // initializer.
  Time.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  return Time;
}

// TimeZone and Daylight are not compared here; tests that care about them check them separately.
void ExpectTime(const EFI_TIME &Time, const EFI_TIME &Expected) {
  EXPECT_EQ(Time.Year, Expected.Year);
  EXPECT_EQ(Time.Month, Expected.Month);
  EXPECT_EQ(Time.Day, Expected.Day);
  EXPECT_EQ(Time.Hour, Expected.Hour);
  EXPECT_EQ(Time.Minute, Expected.Minute);
  EXPECT_EQ(Time.Second, Expected.Second);
  EXPECT_EQ(Time.Nanosecond, Expected.Nanosecond);
}

TEST_F(HostTest, ClockStartsAt2026AndFollowsTheVirtualClock) {
  EFI_TIME Time = {};
  EFI_TIME_CAPABILITIES Caps = {};
  ASSERT_EQ(Rt->GetTime(&Time, &Caps), EFI_SUCCESS);
  ExpectTime(Time, MakeTime(2026, 1, 1, 0, 0, 0));
  EXPECT_EQ(Time.TimeZone, EFI_UNSPECIFIED_TIMEZONE);
  EXPECT_EQ(Caps.Resolution, 1u);
  // 31 days, 1 hour, 1 minute, 1.5 seconds later.
  HostClockAdvance(((31ULL * 24 + 1) * 3600 + 61) * 1000000000ULL + 500000000ULL);
  ASSERT_EQ(Rt->GetTime(&Time, nullptr), EFI_SUCCESS);
  // 31 days after 1 January is 1 February, and 3600 + 61 seconds is 01:01:01; the half second
  // stays in Nanosecond.
  ExpectTime(Time, MakeTime(2026, 2, 1, 1, 1, 1, 500000000));
  // The capabilities pointer may be null, as in the call before, but the time pointer may not.
  EXPECT_EQ(Rt->GetTime(nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HostTest, SetTimeShiftsTheClockAndKeepsItRunning) {
  EFI_TIME Leap = MakeTime(2024, 2, 28, 23, 59, 59);
  // The zone is an offset in minutes. GetTime must hand back the same local time and zone rather
  // than a converted one.
  Leap.TimeZone = -60;
  Leap.Daylight = EFI_TIME_ADJUST_DAYLIGHT;
  ASSERT_EQ(Rt->SetTime(&Leap), EFI_SUCCESS);
  // One second carries through minute, hour and day into 29 February, which exists because 2024 is
  // a leap year.
  HostClockAdvance(1000000000ULL);
  EFI_TIME Time = {};
  ASSERT_EQ(Rt->GetTime(&Time, nullptr), EFI_SUCCESS);
  ExpectTime(Time, MakeTime(2024, 2, 29, 0, 0, 0));
  EXPECT_EQ(Time.TimeZone, -60);
  EXPECT_EQ(Time.Daylight, EFI_TIME_ADJUST_DAYLIGHT);
  HostClockAdvance(86400ULL * 1000000000ULL);
  ASSERT_EQ(Rt->GetTime(&Time, nullptr), EFI_SUCCESS);
  ExpectTime(Time, MakeTime(2024, 3, 1, 0, 0, 0));
}

TEST_F(HostTest, SetTimeRefusesImpossibleTimes) {
  // The two accepted times come first and every refused one after them. The final check relies on
  // this order: it expects the clock to stand at the second accepted time.
  struct Case {
    EFI_TIME Time;
    EFI_STATUS Expected;
  } Cases[] = {
      {MakeTime(2000, 2, 29, 12, 0, 0), EFI_SUCCESS},  // divisible by 400
      {MakeTime(9999, 12, 31, 23, 59, 59, 999999999), EFI_SUCCESS},
      {MakeTime(1900, 2, 29, 0, 0, 0), EFI_INVALID_PARAMETER},  // divisible by 100
      {MakeTime(2025, 2, 29, 0, 0, 0), EFI_INVALID_PARAMETER},
      {MakeTime(2025, 4, 31, 0, 0, 0), EFI_INVALID_PARAMETER},
      {MakeTime(2025, 13, 1, 0, 0, 0), EFI_INVALID_PARAMETER},
      {MakeTime(2025, 0, 1, 0, 0, 0), EFI_INVALID_PARAMETER},
      {MakeTime(2025, 1, 0, 0, 0, 0), EFI_INVALID_PARAMETER},
      {MakeTime(1899, 12, 31, 0, 0, 0), EFI_INVALID_PARAMETER},
      {MakeTime(2025, 1, 1, 24, 0, 0), EFI_INVALID_PARAMETER},
      {MakeTime(2025, 1, 1, 0, 60, 0), EFI_INVALID_PARAMETER},
      {MakeTime(2025, 1, 1, 0, 0, 60), EFI_INVALID_PARAMETER},
      {MakeTime(2025, 1, 1, 0, 0, 0, 1000000000), EFI_INVALID_PARAMETER},
  };
  for (Case &C : Cases) {
    // The int casts make the stream print numbers; a UINT8 would come out as a character.
    EXPECT_EQ(Rt->SetTime(&C.Time), C.Expected) << C.Time.Year << "-" << int(C.Time.Month) << "-"
                                                 << int(C.Time.Day);
  }
  EFI_TIME Zone = MakeTime(2025, 1, 1, 0, 0, 0);
  Zone.TimeZone = 1441;
  EXPECT_EQ(Rt->SetTime(&Zone), EFI_INVALID_PARAMETER);
  // -1440 is the lower limit UEFI allows for the zone, so the Daylight value alone is left as the
  // reason for the refusal.
  Zone.TimeZone = -1440;
  Zone.Daylight = 0x04;
  EXPECT_EQ(Rt->SetTime(&Zone), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->SetTime(nullptr), EFI_INVALID_PARAMETER);
  // A refused time leaves the clock where the last good one put it.
  EFI_TIME Time = {};
  ASSERT_EQ(Rt->GetTime(&Time, nullptr), EFI_SUCCESS);
  ExpectTime(Time, MakeTime(9999, 12, 31, 23, 59, 59, 999999999));
}

TEST_F(HostTest, WakeupAlarmBecomesPendingWhenItsTimePasses) {
  // Both flags start as TRUE so that reading FALSE proves the call wrote them.
  BOOLEAN Enabled = TRUE;
  BOOLEAN Pending = TRUE;
  EFI_TIME Alarm = {};
  ASSERT_EQ(Rt->GetWakeupTime(&Enabled, &Pending, &Alarm), EFI_SUCCESS);
  EXPECT_FALSE(Enabled);
  EXPECT_FALSE(Pending);

  EFI_TIME At = MakeTime(2026, 1, 1, 0, 0, 10);
  ASSERT_EQ(Rt->SetWakeupTime(TRUE, &At), EFI_SUCCESS);
  // One nanosecond short of the 10 seconds to the alarm; the advance by 1 below reaches it
  // exactly.
  HostClockAdvance(9999999999ULL);
  ASSERT_EQ(Rt->GetWakeupTime(&Enabled, &Pending, &Alarm), EFI_SUCCESS);
  EXPECT_TRUE(Enabled);
  EXPECT_FALSE(Pending);
  ExpectTime(Alarm, At);
  HostClockAdvance(1);
  ASSERT_EQ(Rt->GetWakeupTime(&Enabled, &Pending, &Alarm), EFI_SUCCESS);
  EXPECT_TRUE(Enabled);
  EXPECT_TRUE(Pending);

  // Moving the clock back does not take the signal away; a new alarm does.
  EFI_TIME Earlier = MakeTime(2025, 6, 1, 0, 0, 0);
  ASSERT_EQ(Rt->SetTime(&Earlier), EFI_SUCCESS);
  ASSERT_EQ(Rt->GetWakeupTime(&Enabled, &Pending, &Alarm), EFI_SUCCESS);
  EXPECT_TRUE(Pending);
  // One minute after the clock's new time. The alarm lies in the future again, so setting it
  // clears the pending state.
  EFI_TIME Later = MakeTime(2025, 6, 1, 0, 1, 0);
  ASSERT_EQ(Rt->SetWakeupTime(TRUE, &Later), EFI_SUCCESS);
  ASSERT_EQ(Rt->GetWakeupTime(&Enabled, &Pending, &Alarm), EFI_SUCCESS);
  EXPECT_FALSE(Pending);
  // SetTime past the alarm makes it pending too.
  EFI_TIME Past = MakeTime(2025, 6, 2, 0, 0, 0);
  ASSERT_EQ(Rt->SetTime(&Past), EFI_SUCCESS);
  ASSERT_EQ(Rt->GetWakeupTime(&Enabled, &Pending, &Alarm), EFI_SUCCESS);
  EXPECT_TRUE(Pending);

  // Switching the alarm off needs no time and also drops the pending state; switching it on with a
  // null time is refused below.
  ASSERT_EQ(Rt->SetWakeupTime(FALSE, nullptr), EFI_SUCCESS);
  ASSERT_EQ(Rt->GetWakeupTime(&Enabled, &Pending, &Alarm), EFI_SUCCESS);
  EXPECT_FALSE(Enabled);
  EXPECT_FALSE(Pending);

  EFI_TIME Bad = MakeTime(2026, 2, 30, 0, 0, 0);
  EXPECT_EQ(Rt->SetWakeupTime(TRUE, &Bad), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->SetWakeupTime(TRUE, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetWakeupTime(nullptr, &Pending, &Alarm), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetWakeupTime(&Enabled, nullptr, &Alarm), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetWakeupTime(&Enabled, &Pending, nullptr), EFI_INVALID_PARAMETER);
}

void EFIAPI Count(EFI_EVENT, VOID *Context) { ++*static_cast<int *>(Context); }

TEST_F(HostTest, WallClockRunsOnItsOwnAndWaitsForTimers) {
  HostClockAdvance(5000000);
  HostClockUseWallTime(TRUE);
  // Read before the timer is set, so the 2 ms wait cannot end before Start + 2000000 ns.
  UINT64 Start = HostClockNow();
  EXPECT_GE(Start, 5000000u);  // no jump back on the switch
  int Calls = 0;
  EFI_EVENT Timer = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_WAIT, TPL_CALLBACK, Count, &Calls, &Timer),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->SetTimer(Timer, TimerRelative, 20000), EFI_SUCCESS);  // 2 ms
  // Starts at 1 so that the 0 checked below must have been written by the wait.
  UINTN Index = 1;
  ASSERT_EQ(Bs->WaitForEvent(1, &Timer, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 0u);
  EXPECT_GE(HostClockNow(), Start + 2000000);
  EXPECT_GT(Calls, 0);  // the wait notification ran while waiting
  HostClockUseWallTime(FALSE);
  // Back on the virtual clock, time stands still without an advance, so two reads in a row are
  // equal.
  UINT64 Frozen = HostClockNow();
  EXPECT_EQ(HostClockNow(), Frozen);
}

}  // namespace

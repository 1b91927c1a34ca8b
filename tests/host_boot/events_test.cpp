// Events, groups, TPLs and timers on the virtual clock.
#include <string>
#include <vector>

#include "host_boot/fixture.h"

namespace {

// What notifications saw: who ran, at which TPL and at what time.
struct Trace {
  EFI_BOOT_SERVICES *Bs;
  // Entries look like "n10@16/10": the name, the TPL the notification ran at, and the clock in
  // whole milliseconds.
  std::vector<std::string> Calls;
};

// The context of one event. Many probes point to the same Trace, so their calls land in one
// ordered list.
struct Probe {
  Trace *Log;
  std::string Name;
};

void EFIAPI Record(EFI_EVENT, VOID *Context) {
  Probe *P = static_cast<Probe *>(Context);
  // RaiseTPL returns the level it replaces, which is how the current TPL is read. It is restored
  // at once so that the rest runs at the notification's own level.
  EFI_TPL Tpl = P->Log->Bs->RaiseTPL(TPL_HIGH_LEVEL);
  P->Log->Bs->RestoreTPL(Tpl);
  P->Log->Calls.push_back(P->Name + "@" + std::to_string(Tpl) + "/" +
                          std::to_string(HostClockNow() / 1000000));
}

class EventTest : public HostTest {
 protected:
  // Each event gets its own heap probe as context. The vector holds pointers, so a probe keeps its
  // address when the vector grows. A null Group leaves the event outside any group.
  EFI_EVENT Make(UINT32 Type, EFI_TPL Tpl, const std::string &Name, const EFI_GUID *Group = nullptr) {
    Probes.push_back(new Probe{&Log, Name});
    EFI_EVENT Event = nullptr;
    EXPECT_EQ(Bs->CreateEventEx(Type, Tpl, Record, Probes.back(), Group, &Event), EFI_SUCCESS);
    return Event;
  }
  // Events keep raw pointers to the probes, so these are deleted only after the base class
  // teardown.
  void TearDown() override {
    HostTest::TearDown();
    for (Probe *P : Probes) delete P;
  }
  void SetUp() override {
    // Bs comes from the base class and is copied into the log only after its SetUp has run.
    HostTest::SetUp();
    Log.Bs = Bs;
  }

  Trace Log;
  std::vector<Probe *> Probes;
};

constexpr UINT32 kTimer = EVT_TIMER | EVT_NOTIFY_SIGNAL;
constexpr UINT64 kMs = 10000;  // in 100 ns units

TEST_F(EventTest, TimersFireInTimeOrderAndBySameInstantTpl) {
  // The timers are set out of time order, and n10 after c10, so the order of the calls below
  // cannot come from the order of setting.
  ASSERT_EQ(Bs->SetTimer(Make(kTimer, TPL_CALLBACK, "c30"), TimerRelative, 30 * kMs), EFI_SUCCESS);
  ASSERT_EQ(Bs->SetTimer(Make(kTimer, TPL_CALLBACK, "c10"), TimerRelative, 10 * kMs), EFI_SUCCESS);
  ASSERT_EQ(Bs->SetTimer(Make(kTimer, TPL_NOTIFY, "n10"), TimerRelative, 10 * kMs), EFI_SUCCESS);
  ASSERT_EQ(Bs->SetTimer(Make(kTimer, TPL_NOTIFY, "n20"), TimerRelative, 20 * kMs), EFI_SUCCESS);
  // One nanosecond before the first two timers are due.
  HostClockAdvance(9999999);
  EXPECT_TRUE(Log.Calls.empty());
  // A single advance crosses all due times, yet each notification sees the clock at its own due
  // time, not at the end of the advance.
  HostClockAdvance(100000000);
  EXPECT_EQ(Log.Calls, (std::vector<std::string>{"n10@16/10", "c10@8/10", "n20@16/20", "c30@8/30"}));
  EXPECT_EQ(HostClockNow(), 109999999u);
}

TEST_F(EventTest, PeriodicTimersReArmFromTheirDueTime) {
  EFI_EVENT Tick = Make(kTimer, TPL_CALLBACK, "t");
  ASSERT_EQ(Bs->SetTimer(Tick, TimerPeriodic, 10 * kMs), EFI_SUCCESS);
  HostClockAdvance(35000000);
  EXPECT_EQ(Log.Calls, (std::vector<std::string>{"t@8/10", "t@8/20", "t@8/30"}));
  // Now at 40 ms. The fourth tick comes here because the period counts from 30 ms, when the third
  // was due, not from the 35 ms where the last advance ended.
  HostClockAdvance(5000000);
  EXPECT_EQ(Log.Calls.size(), 4u);
  ASSERT_EQ(Bs->SetTimer(Tick, TimerCancel, 0), EFI_SUCCESS);
  HostClockAdvance(100000000);
  EXPECT_EQ(Log.Calls.size(), 4u);
  // Stall moves the same clock.
  ASSERT_EQ(Bs->SetTimer(Tick, TimerRelative, 2 * kMs), EFI_SUCCESS);
  // Stall counts microseconds: 2000 of them take the clock from 140 to 142 ms, where the timer is
  // due.
  ASSERT_EQ(Bs->Stall(2000), EFI_SUCCESS);
  EXPECT_EQ(Log.Calls.back(), "t@8/142");
}

TEST_F(EventTest, RestoringTheTplRunsPendingNotificationsHighestFirst) {
  EFI_EVENT Callback = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "c");
  EFI_EVENT Notify = Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "n");
  EFI_TPL Old = Bs->RaiseTPL(TPL_NOTIFY);
  EXPECT_EQ(Old, (EFI_TPL)TPL_APPLICATION);
  ASSERT_EQ(Bs->SignalEvent(Callback), EFI_SUCCESS);
  ASSERT_EQ(Bs->SignalEvent(Callback), EFI_SUCCESS);  // coalesced
  ASSERT_EQ(Bs->SignalEvent(Notify), EFI_SUCCESS);
  EXPECT_TRUE(Log.Calls.empty());
  // At TPL_CALLBACK only notifications above that level may run, so "n" runs while "c" waits for
  // the drop to TPL_APPLICATION.
  Bs->RestoreTPL(TPL_CALLBACK);
  EXPECT_EQ(Log.Calls, (std::vector<std::string>{"n@16/0"}));
  Bs->RestoreTPL(Old);
  EXPECT_EQ(Log.Calls, (std::vector<std::string>{"n@16/0", "c@8/0"}));
  // Below its TPL a signal runs the notification at once.
  ASSERT_EQ(Bs->SignalEvent(Notify), EFI_SUCCESS);
  EXPECT_EQ(Log.Calls.size(), 3u);
}

TEST_F(EventTest, SignallingAGroupMemberSignalsTheGroup) {
  EFI_EVENT First = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "g1", &kGuidA);
  Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "g2", &kGuidA);
  EFI_EVENT Third = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "g3", &kGuidA);
  Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "other", &kGuidB);
  Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "alone");
  // A member without a notification; its signal stays set until CheckEvent reads it, which also
  // clears it.
  EFI_EVENT Plain = nullptr;
  ASSERT_EQ(Bs->CreateEventEx(0, 0, nullptr, nullptr, &kGuidA, &Plain), EFI_SUCCESS);
  ASSERT_EQ(Bs->CloseEvent(Third), EFI_SUCCESS);
  EXPECT_EQ(Bs->SignalEvent(Third), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Bs->SignalEvent(First), EFI_SUCCESS);
  // g2 runs first by its higher TPL. g3 is missing because it was closed, and the events outside
  // the group are not touched.
  EXPECT_EQ(Log.Calls, (std::vector<std::string>{"g2@16/0", "g1@8/0"}));
  EXPECT_EQ(Bs->CheckEvent(Plain), EFI_SUCCESS);
  EXPECT_EQ(Bs->CheckEvent(Plain), EFI_NOT_READY);
}

void EFIAPI SignalSelf(EFI_EVENT Event, VOID *Context) {
  EFI_BOOT_SERVICES *Bs = static_cast<EFI_BOOT_SERVICES *>(Context);
  Bs->SignalEvent(Event);
}

TEST_F(EventTest, CheckEventAndWaitForEvent) {
  EFI_EVENT Signal = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "s");
  // An event whose notification runs on signal cannot be polled, and WaitForEvent refuses it below
  // for the same reason.
  EXPECT_EQ(Bs->CheckEvent(Signal), EFI_INVALID_PARAMETER);
  EFI_EVENT Wait = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, SignalSelf, Bs, &Wait), EFI_SUCCESS);
  EXPECT_EQ(Bs->CheckEvent(Wait), EFI_SUCCESS);  // its notification signalled it

  // On the virtual clock a wait jumps to the timer that ends it.
  EFI_EVENT Timer = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Timer), EFI_SUCCESS);
  ASSERT_EQ(Bs->SetTimer(Timer, TimerRelative, 1000 * kMs), EFI_SUCCESS);
  EFI_EVENT List[] = {Timer};
  // A value no wait here can return, so the 0 below must have been written.
  UINTN Index = 9;
  ASSERT_EQ(Bs->WaitForEvent(1, List, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 0u);
  EXPECT_EQ(HostClockNow(), 1000000000u);
  // Nothing left that could ever end the wait.
  EXPECT_EQ(Bs->WaitForEvent(1, List, &Index), EFI_NOT_READY);

  // The timer is valid but not signalled, so the wait gets as far as the second event and reports
  // its index, 1, with the refusal.
  EFI_EVENT Mixed[] = {Timer, Signal};
  EXPECT_EQ(Bs->WaitForEvent(2, Mixed, &Index), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Index, 1u);
  EXPECT_EQ(Bs->WaitForEvent(0, List, &Index), EFI_INVALID_PARAMETER);
  // Waiting is allowed only at TPL_APPLICATION; the level is restored afterwards.
  EFI_TPL Old = Bs->RaiseTPL(TPL_CALLBACK);
  EXPECT_EQ(Bs->WaitForEvent(1, List, &Index), EFI_UNSUPPORTED);
  Bs->RestoreTPL(Old);
}

struct Closer {
  EFI_BOOT_SERVICES *Bs;
  // Another event to close on the first call, or null for none.
  EFI_EVENT Also;
  int Calls;
};

void EFIAPI CloseSelfAndOther(EFI_EVENT Event, VOID *Context) {
  Closer *C = static_cast<Closer *>(Context);
  C->Calls++;
  C->Bs->CloseEvent(Event);
  if (C->Also != nullptr) {
    C->Bs->CloseEvent(C->Also);
    // Cleared so that a later call does not close the same event again.
    C->Also = nullptr;
  }
}

TEST_F(EventTest, ANotificationMayCloseItsOwnEventAndPendingOnes) {
  Closer First = {Bs, nullptr, 0};
  Closer Second = {Bs, nullptr, 0};
  EFI_EVENT A = nullptr;
  EFI_EVENT B = nullptr;
  ASSERT_EQ(Bs->CreateEvent(kTimer, TPL_NOTIFY, CloseSelfAndOther, &First, &A), EFI_SUCCESS);
  ASSERT_EQ(Bs->CreateEvent(kTimer, TPL_CALLBACK, CloseSelfAndOther, &Second, &B), EFI_SUCCESS);
  // Set only now because B did not exist when A was created. Both are due at 1 ms; A runs first by
  // its higher TPL and closes B while B is queued.
  First.Also = B;
  ASSERT_EQ(Bs->SetTimer(A, TimerPeriodic, kMs), EFI_SUCCESS);
  ASSERT_EQ(Bs->SetTimer(B, TimerPeriodic, kMs), EFI_SUCCESS);
  HostClockAdvance(10000000);
  // The advance covers ten periods, but the event closed itself in the first one.
  EXPECT_EQ(First.Calls, 1);
  EXPECT_EQ(Second.Calls, 0);  // closed while its notification was queued
  EXPECT_EQ(Bs->CheckEvent(A), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->SetTimer(B, TimerCancel, 0), EFI_INVALID_PARAMETER);
}

TEST_F(EventTest, CreateEventAndSetTimerCheckTheirArguments) {
  EFI_EVENT Event = nullptr;
  // A notification needs a function and a TPL above TPL_APPLICATION and not above TPL_HIGH_LEVEL;
  // a plain timer needs neither. Signal and wait notification exclude each other.
  struct Case {
    UINT32 Type;
    EFI_TPL Tpl;
    bool WithFunction;
    EFI_STATUS Expected;
  } Cases[] = {
      {EVT_NOTIFY_SIGNAL, TPL_CALLBACK, true, EFI_SUCCESS},
      {EVT_TIMER, 0, false, EFI_SUCCESS},
      {EVT_NOTIFY_SIGNAL, TPL_CALLBACK, false, EFI_INVALID_PARAMETER},
      {EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT, TPL_CALLBACK, true, EFI_INVALID_PARAMETER},
      {EVT_NOTIFY_WAIT, TPL_APPLICATION, true, EFI_INVALID_PARAMETER},
      {EVT_NOTIFY_WAIT, TPL_HIGH_LEVEL + 1, true, EFI_INVALID_PARAMETER},
      {0x00000001, 0, false, EFI_INVALID_PARAMETER},
  };
  for (const Case &C : Cases) {
    // The context is null, which Record would dereference, so the events created here must not be
    // signalled.
    EXPECT_EQ(Bs->CreateEvent(C.Type, C.Tpl, C.WithFunction ? Record : nullptr, nullptr, &Event),
              C.Expected)
        << std::hex << C.Type;
  }
  EXPECT_EQ(Bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // A type that already stands for a fixed event group cannot be given another group.
  EXPECT_EQ(Bs->CreateEventEx(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, Record, nullptr, &kGuidA,
                              &Event),
            EFI_INVALID_PARAMETER);

  EFI_EVENT NotTimer = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "x");
  EXPECT_EQ(Bs->SetTimer(NotTimer, TimerRelative, 1), EFI_INVALID_PARAMETER);
  EFI_EVENT Timer = Make(kTimer, TPL_CALLBACK, "t");
  EXPECT_EQ(Bs->SetTimer(Timer, static_cast<EFI_TIMER_DELAY>(3), 1), EFI_INVALID_PARAMETER);
  // The address of a local variable serves as a handle no create call returned; it has to be
  // refused.
  int Stack = 0;
  EXPECT_EQ(Bs->SetTimer(&Stack, TimerRelative, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->CloseEvent(&Stack), EFI_INVALID_PARAMETER);
  // A huge trigger time saturates instead of wrapping into the past.
  ASSERT_EQ(Bs->SetTimer(Timer, TimerRelative, UINT64_MAX), EFI_SUCCESS);
  // 1000 seconds pass without the timer firing.
  HostClockAdvance(1000000000000ULL);
  EXPECT_TRUE(Log.Calls.empty());
}

}  // namespace

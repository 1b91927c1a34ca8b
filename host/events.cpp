// Events, event groups, timers and task priority levels.
//
// Notifications run only from inside a service call: when an event is
// signalled at a TPL below its own, when the TPL is restored, or when the
// clock moves. Closed events stay allocated (and invalid) until the firmware
// stops, so an event pointer is never handed out twice in one run.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <unordered_set>
#include <vector>

#include "host/internal.h"
#include "platform/lib.h"

const EFI_GUID gHostEventGroupExitBootServices = {
    0x27ABF055, 0xB1B8, 0x4C26, {0x80, 0x48, 0x74, 0x8F, 0x37, 0xBA, 0xA2, 0xDF}};
const EFI_GUID gHostEventGroupBeforeExitBootServices = {
    0x8BE0E274, 0x3970, 0x4B44, {0x80, 0xC5, 0x1A, 0xB9, 0x50, 0x2F, 0x3B, 0xFC}};
const EFI_GUID gHostEventGroupVirtualAddressChange = {
    0x13FA7698, 0xC831, 0x49C7, {0x87, 0xEA, 0x8F, 0x43, 0xFC, 0xC2, 0x51, 0x96}};
const EFI_GUID gHostEventGroupMemoryMapChange = {
    0x78BEE926, 0x692F, 0x48FD, {0x9E, 0xDB, 0x01, 0x42, 0x2E, 0xF0, 0xD7, 0xAB}};
const EFI_GUID gHostEventGroupReadyToBoot = {
    0x7CE88FB3, 0x4BD7, 0x4679, {0x87, 0xA8, 0xA8, 0xD8, 0xDE, 0xE5, 0x0D, 0x2B}};
const EFI_GUID gHostEventGroupResetSystem = {
    0x62DA6A56, 0x13FB, 0x485A, {0xA8, 0xDA, 0xA3, 0xDD, 0x79, 0x12, 0xCB, 0x6B}};

namespace {

// A zero trigger time means "at the next timer tick".
constexpr UINT64 kTimerTickNs = 1000000;

struct HostEvent {
  UINT32 Type;
  EFI_TPL NotifyTpl;
  EFI_EVENT_NOTIFY NotifyFunction;
  VOID *NotifyContext;
  bool InGroup;
  EFI_GUID Group;
  bool Signaled;
  bool Queued;
  bool Armed;
  UINT64 Due;     // ns on the firmware clock
  UINT64 Period;  // ns; 0 for a one-shot timer
  UINT64 ArmOrder;
};

struct EventState {
  std::vector<std::unique_ptr<HostEvent>> Owned;
  std::unordered_set<HostEvent *> Live;
  std::vector<HostEvent *> Order;  // live events in creation order
  std::deque<HostEvent *> Pending[TPL_HIGH_LEVEL + 1];
  EFI_TPL CurrentTpl = TPL_APPLICATION;
  UINT64 ArmCounter = 0;
  void (*IdleHook)(void *) = nullptr;
  void *IdleContext = nullptr;
};

EventState *gEvents = nullptr;

HostEvent *Lookup(EFI_EVENT Event) {
  if (gEvents == nullptr) {
    return nullptr;
  }
  HostEvent *Found = static_cast<HostEvent *>(Event);
  return gEvents->Live.count(Found) != 0 ? Found : nullptr;
}

void Queue(HostEvent *Event) {
  if (!Event->Queued) {
    Event->Queued = true;
    gEvents->Pending[Event->NotifyTpl].push_back(Event);
  }
}

// Marks one event signalled; a notify-signal event gets its notification
// queued once however often it is signalled before the notification runs.
void SignalOne(HostEvent *Event) {
  if ((Event->Type & EVT_NOTIFY_SIGNAL) != 0) {
    if (!Event->Signaled) {
      Event->Signaled = true;
      Queue(Event);
    }
  } else {
    Event->Signaled = true;
  }
}

int HighestPending() {
  for (int Level = TPL_HIGH_LEVEL; Level > 0; Level--) {
    if (!gEvents->Pending[Level].empty()) {
      return Level;
    }
  }
  return 0;
}

// Runs every queued notification above Level, highest TPL first and in
// queueing order within a TPL, each at its own TPL; ends at Level.
void DispatchAbove(EFI_TPL Level) {
  for (;;) {
    int Top = HighestPending();
    if (Top <= static_cast<int>(Level)) {
      break;
    }
    HostEvent *Event = gEvents->Pending[Top].front();
    gEvents->Pending[Top].pop_front();
    Event->Queued = false;
    if ((Event->Type & EVT_NOTIFY_SIGNAL) != 0) {
      Event->Signaled = false;
    }
    gEvents->CurrentTpl = static_cast<EFI_TPL>(Top);
    // The notification may close its own event; nothing of it is touched after.
    Event->NotifyFunction(Event, Event->NotifyContext);
  }
  gEvents->CurrentTpl = Level;
}

void DispatchNow() { DispatchAbove(gEvents->CurrentTpl); }

void SignalWithGroup(HostEvent *Event) {
  if (!Event->InGroup) {
    SignalOne(Event);
    return;
  }
  EFI_GUID Group = Event->Group;
  for (HostEvent *Member : gEvents->Order) {
    if (Member->InGroup && CompareGuid(&Member->Group, &Group)) {
      SignalOne(Member);
    }
  }
}

bool IsNotifyTpl(EFI_TPL Tpl) { return Tpl > TPL_APPLICATION && Tpl <= TPL_HIGH_LEVEL; }

EFI_STATUS CheckOne(HostEvent *Event) {
  if ((Event->Type & EVT_NOTIFY_SIGNAL) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Event->Signaled && (Event->Type & EVT_NOTIFY_WAIT) != 0) {
    Queue(Event);
    DispatchNow();
  }
  if (Event->Signaled) {
    Event->Signaled = false;
    return EFI_SUCCESS;
  }
  return EFI_NOT_READY;
}

UINT64 SaturatingAdd(UINT64 A, UINT64 B) { return A > UINT64_MAX - B ? UINT64_MAX : A + B; }

}  // namespace

void HostEventsStart(void) {
  HostEventsStop();
  gEvents = new EventState();
}

void HostEventsStop(void) {
  delete gEvents;
  gEvents = nullptr;
}

bool HostIsValidEvent(EFI_EVENT Event) { return Lookup(Event) != nullptr; }

void HostSetIdleHook(void (*Hook)(void *Context), void *Context) {
  if (gEvents != nullptr) {
    gEvents->IdleHook = Hook;
    gEvents->IdleContext = Context;
  }
}

void HostRunIdleHook(void) {
  if (gEvents != nullptr && gEvents->IdleHook != nullptr) {
    gEvents->IdleHook(gEvents->IdleContext);
  }
}

EFI_TPL EFIAPI HostRaiseTpl(EFI_TPL NewTpl) {
  if (gEvents == nullptr) {
    return TPL_APPLICATION;
  }
  EFI_TPL Old = gEvents->CurrentTpl;
  // Lowering through RaiseTPL is a caller fault; the level stays.
  if (NewTpl > Old && NewTpl <= TPL_HIGH_LEVEL) {
    gEvents->CurrentTpl = NewTpl;
  }
  return Old;
}

VOID EFIAPI HostRestoreTpl(EFI_TPL OldTpl) {
  if (gEvents == nullptr || OldTpl > gEvents->CurrentTpl) {
    return;
  }
  if (OldTpl < TPL_HIGH_LEVEL) {
    // Time may have passed while the level was raised.
    if (HostClockIsWallTime()) {
      gEvents->CurrentTpl = TPL_HIGH_LEVEL;
      HostClockPoll();
    }
  }
  DispatchAbove(OldTpl);
}

EFI_STATUS EFIAPI HostCreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                    const VOID *NotifyContext, const EFI_GUID *EventGroup,
                                    EFI_EVENT *Event) {
  if (Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const EFI_GUID *Group = EventGroup;
  // The two legacy types stand for their groups and take no other one.
  if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    if (EventGroup != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    Group = Type == EVT_SIGNAL_EXIT_BOOT_SERVICES ? &gHostEventGroupExitBootServices
                                                  : &gHostEventGroupVirtualAddressChange;
  } else {
    const UINT32 Known = EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL;
    if ((Type & ~Known) != 0) {
      return EFI_INVALID_PARAMETER;
    }
  }
  const UINT32 Notify = Type & (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL);
  if (Notify == (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Notify != 0 && (NotifyFunction == nullptr || !IsNotifyTpl(NotifyTpl))) {
    return EFI_INVALID_PARAMETER;
  }
  if (gEvents == nullptr) {
    return EFI_NOT_READY;
  }
  auto Created = std::make_unique<HostEvent>();
  std::memset(Created.get(), 0, sizeof(HostEvent));
  Created->Type = Type;
  Created->NotifyTpl = Notify != 0 ? NotifyTpl : 0;
  Created->NotifyFunction = Notify != 0 ? NotifyFunction : nullptr;
  Created->NotifyContext = Notify != 0 ? const_cast<VOID *>(NotifyContext) : nullptr;
  if (Group != nullptr) {
    Created->InGroup = true;
    Created->Group = *Group;
  }
  HostEvent *Raw = Created.get();
  gEvents->Owned.push_back(std::move(Created));
  gEvents->Live.insert(Raw);
  gEvents->Order.push_back(Raw);
  *Event = Raw;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostCreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                  VOID *NotifyContext, EFI_EVENT *Event) {
  return HostCreateEventEx(Type, NotifyTpl, NotifyFunction, NotifyContext, nullptr, Event);
}

EFI_STATUS EFIAPI HostSignalEvent(EFI_EVENT Event) {
  HostEvent *Found = Lookup(Event);
  if (Found == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SignalWithGroup(Found);
  DispatchNow();
  return EFI_SUCCESS;
}

void HostSignalEventGroup(const EFI_GUID *Group) {
  if (gEvents == nullptr || Group == nullptr) {
    return;
  }
  for (HostEvent *Member : gEvents->Order) {
    if (Member->InGroup && CompareGuid(&Member->Group, Group)) {
      SignalOne(Member);
    }
  }
  DispatchNow();
}

EFI_STATUS EFIAPI HostCloseEvent(EFI_EVENT Event) {
  HostEvent *Found = Lookup(Event);
  if (Found == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Found->Queued) {
    std::deque<HostEvent *> &Level = gEvents->Pending[Found->NotifyTpl];
    Level.erase(std::remove(Level.begin(), Level.end(), Found), Level.end());
  }
  Found->Queued = false;
  Found->Armed = false;
  gEvents->Live.erase(Found);
  gEvents->Order.erase(std::remove(gEvents->Order.begin(), gEvents->Order.end(), Found),
                       gEvents->Order.end());
  HostProtocolsForgetEvent(Found);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostCheckEvent(EFI_EVENT Event) {
  HostEvent *Found = Lookup(Event);
  if (Found == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HostClockPoll();
  // The poll may have run a notification that closed the event.
  if (Lookup(Event) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return CheckOne(Found);
}

EFI_STATUS EFIAPI HostWaitForEvent(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index) {
  if (NumberOfEvents == 0 || Event == nullptr || Index == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gEvents == nullptr || gEvents->CurrentTpl != TPL_APPLICATION) {
    return EFI_UNSUPPORTED;
  }
  for (int Pass = 0;; Pass++) {
    HostClockPoll();
    for (UINTN Position = 0; Position < NumberOfEvents; Position++) {
      HostEvent *Found = Lookup(Event[Position]);
      EFI_STATUS Status = Found != nullptr ? CheckOne(Found) : EFI_INVALID_PARAMETER;
      if (Status != EFI_NOT_READY) {
        *Index = Position;
        return Status;
      }
    }
    // Nothing signalled: let outside input in once, then move the clock.
    if (Pass % 2 == 0) {
      HostRunIdleHook();
      continue;
    }
    UINT64 Due = 0;
    bool HaveTimer = HostNextTimerDue(&Due);
    if (HostClockIsWallTime()) {
      UINT64 Now = HostClockPoll();
      UINT64 Nap = 10000000;  // at most 10 ms between looks at the input
      if (HaveTimer && Due > Now && Due - Now < Nap) {
        Nap = Due - Now;
      }
      if (!HaveTimer || Due > Now) {
        struct timespec Sleep = {static_cast<time_t>(Nap / 1000000000ULL),
                                 static_cast<long>(Nap % 1000000000ULL)};
        nanosleep(&Sleep, nullptr);
      }
      continue;
    }
    // On the virtual clock nothing else can happen: jump to the next timer,
    // or report that the wait could never end.
    if (!HaveTimer) {
      return EFI_NOT_READY;
    }
    HostRunTimersUntil(Due);
  }
}

EFI_STATUS EFIAPI HostSetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  HostEvent *Found = Lookup(Event);
  if (Found == nullptr || (Found->Type & EVT_TIMER) == 0 ||
      static_cast<UINT32>(Type) > static_cast<UINT32>(TimerRelative)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Type == TimerCancel) {
    Found->Armed = false;
    return EFI_SUCCESS;
  }
  UINT64 Now = HostClockPoll();
  UINT64 Delay = TriggerTime > UINT64_MAX / 100 ? UINT64_MAX : TriggerTime * 100;
  if (Delay == 0) {
    Delay = kTimerTickNs;
  }
  Found->Armed = true;
  Found->Period = Type == TimerPeriodic ? Delay : 0;
  Found->Due = SaturatingAdd(Now, Delay);
  Found->ArmOrder = gEvents->ArmCounter++;
  return EFI_SUCCESS;
}

bool HostNextTimerDue(UINT64 *Due) {
  bool Found = false;
  if (gEvents == nullptr) {
    return false;
  }
  for (HostEvent *Event : gEvents->Order) {
    if (Event->Armed && (!Found || Event->Due < *Due)) {
      *Due = Event->Due;
      Found = true;
    }
  }
  return Found;
}

void HostFireTimersDue(UINT64 Now) {
  if (gEvents == nullptr) {
    return;
  }
  // Like a timer interrupt: signal every expired timer at TPL_HIGH_LEVEL,
  // then let the notifications run by TPL as the level drops.
  EFI_TPL Old = HostRaiseTpl(TPL_HIGH_LEVEL);
  std::vector<HostEvent *> Expired;
  for (HostEvent *Event : gEvents->Order) {
    if (Event->Armed && Event->Due <= Now) {
      Expired.push_back(Event);
    }
  }
  std::sort(Expired.begin(), Expired.end(), [](HostEvent *A, HostEvent *B) {
    return A->Due != B->Due ? A->Due < B->Due : A->ArmOrder < B->ArmOrder;
  });
  for (HostEvent *Event : Expired) {
    if (Event->Period != 0 && Event->Due <= UINT64_MAX - Event->Period) {
      // Re-armed from its due time, so the period does not drift.
      Event->Due += Event->Period;
    } else {
      Event->Armed = false;
    }
    SignalWithGroup(Event);
  }
  HostRestoreTpl(Old);
}

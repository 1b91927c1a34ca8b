// The firmware clock (virtual or wall), Stall, and the real-time clock with
// its wake-up alarm, which both follow the firmware clock.
#include <chrono>
#include <ctime>

#include "host/internal.h"

namespace {

// 128 bits are needed: a signed 64-bit count of ns reaches only about 292 years either side of
// 1970, while IsValidTime accepts 1900 to 9999.
typedef __int128 Nanos;  // calendar instants in ns since 1970-01-01 00:00:00

constexpr Nanos kSecond = 1000000000;

struct ClockState {
  // Only HostRunTimersUntil moves this, and only forward.
  UINT64 Now = 0;  // ns since the start
  bool Wall = false;
  // Set while HostClockPoll runs timers, so a timer callback that asks for the time gets Now
  // instead of starting a nested run.
  bool Polling = false;
  // In wall mode: Now = WallBase + (host monotonic - HostBase) + Skew.
  UINT64 WallBase = 0;
  std::chrono::steady_clock::time_point HostBase;
  // Time added by HostClockAdvance in wall mode, on top of what the host clock measured.
  UINT64 Skew = 0;
  Nanos Base = 0;        // calendar instant the clock started at
  Nanos RtcAtStart = 0;  // calendar instant at Now == 0, moved by SetTime
  INT16 TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  UINT8 Daylight = 0;
  bool WakeupEnabled = false;
  bool WakeupPending = false;
  EFI_TIME WakeupTime = {};
};

ClockState *gClock = nullptr;

// Days from 1970-01-01 to a proleptic Gregorian date.
INT64 DaysFromCivil(INT64 Year, unsigned Month, unsigned Day) {
  // Years are counted from March, so a leap day falls at the end of its year and month lengths
  // follow one formula. 2026-01-01 becomes year 2025, era 5, year 25 of the era, day 306, which
  // gives 730485 + 9437 - 719468 = 20454 days.
  Year -= Month <= 2 ? 1 : 0;
  const INT64 Era = (Year >= 0 ? Year : Year - 399) / 400;
  const unsigned YearOfEra = static_cast<unsigned>(Year - Era * 400);
  const unsigned DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
  const unsigned DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  return Era * 146097 + static_cast<INT64>(DayOfEra) - 719468;
}

// Inverse of DaysFromCivil, using the same 400-year eras of 146097 days and years that start in
// March.
void CivilFromDays(INT64 Days, INT64 *Year, unsigned *Month, unsigned *Day) {
  Days += 719468;
  const INT64 Era = (Days >= 0 ? Days : Days - 146096) / 146097;
  const unsigned DayOfEra = static_cast<unsigned>(Days - Era * 146097);
  // The corrections take out leap days before dividing by 365. Day 1460 of an era is the leap day
  // ending year 3: (1460 - 1) / 365 = 3, where a plain division would give 4.
  const unsigned YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  const unsigned DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  const unsigned MonthPart = (5 * DayOfYear + 2) / 153;
  *Day = DayOfYear - (153 * MonthPart + 2) / 5 + 1;
  *Month = MonthPart < 10 ? MonthPart + 3 : MonthPart - 9;
  *Year = static_cast<INT64>(YearOfEra) + Era * 400 + (*Month <= 2 ? 1 : 0);
}

bool IsLeap(unsigned Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

unsigned DaysInMonth(unsigned Year, unsigned Month) {
  static const unsigned Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return Month == 2 && IsLeap(Year) ? 29 : Days[Month - 1];
}

// The range and field rules of the real-time clock.
bool IsValidTime(const EFI_TIME *Time) {
  // Month is checked before DaysInMonth uses it as an array index, so the order of these tests
  // matters.
  if (Time->Year < 1900 || Time->Year > 9999 || Time->Month < 1 || Time->Month > 12 ||
      Time->Day < 1 || Time->Day > DaysInMonth(Time->Year, Time->Month) || Time->Hour > 23 ||
      Time->Minute > 59 || Time->Second > 59 || Time->Nanosecond > 999999999) {
    return false;
  }
  if (Time->TimeZone != EFI_UNSPECIFIED_TIMEZONE &&
      (Time->TimeZone < -1440 || Time->TimeZone > 1440)) {
    return false;
  }
  return (Time->Daylight & ~(EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT)) == 0;
}

// TimeZone and Daylight are ignored: instants compare as the calendar fields read. The fields must
// already be valid.
Nanos ToNanos(const EFI_TIME *Time) {
  INT64 Days = DaysFromCivil(Time->Year, Time->Month, Time->Day);
  INT64 Seconds = Days * 86400 + Time->Hour * 3600 + Time->Minute * 60 + Time->Second;
  return static_cast<Nanos>(Seconds) * kSecond + Time->Nanosecond;
}

EFI_TIME FromNanos(Nanos Instant) {
  EFI_TIME Time = {};
  INT64 Seconds = static_cast<INT64>(Instant / kSecond);
  INT64 Nano = static_cast<INT64>(Instant % kSecond);
  // Division truncates toward zero, so instants before 1970 leave negative remainders that must
  // borrow from the next unit. For -1 ns this gives second -1 and 999999999 ns, then day -1 and
  // 86399 s: 1969-12-31 23:59:59.999999999.
  if (Nano < 0) {
    Nano += 1000000000;
    Seconds -= 1;
  }
  INT64 Days = Seconds / 86400;
  INT64 Rest = Seconds % 86400;
  if (Rest < 0) {
    Rest += 86400;
    Days -= 1;
  }
  INT64 Year = 0;
  unsigned Month = 0;
  unsigned Day = 0;
  CivilFromDays(Days, &Year, &Month, &Day);
  Time.Year = static_cast<UINT16>(Year);
  Time.Month = static_cast<UINT8>(Month);
  Time.Day = static_cast<UINT8>(Day);
  Time.Hour = static_cast<UINT8>(Rest / 3600);
  Time.Minute = static_cast<UINT8>(Rest / 60 % 60);
  Time.Second = static_cast<UINT8>(Rest % 60);
  Time.Nanosecond = static_cast<UINT32>(Nano);
  return Time;
}

Nanos RtcNow() { return gClock->RtcAtStart + gClock->Now; }

// The alarm is pending from the moment the clock reaches it until the next
// SetWakeupTime acknowledges it.
void LatchWakeup() {
  // Once latched, the alarm stays pending even if the clock is later set back before WakeupTime.
  if (gClock->WakeupEnabled && !gClock->WakeupPending &&
      RtcNow() >= ToNanos(&gClock->WakeupTime)) {
    gClock->WakeupPending = true;
  }
}

// Needs a running clock in wall mode. The steady clock is used so that changes to the host's date
// don't move firmware time.
UINT64 WallNow() {
  auto Elapsed = std::chrono::steady_clock::now() - gClock->HostBase;
  UINT64 Ns = static_cast<UINT64>(std::chrono::duration_cast<std::chrono::nanoseconds>(Elapsed).count());
  return gClock->WallBase + Ns + gClock->Skew;
}

UINT64 SaturatingAdd(UINT64 A, UINT64 B) { return A > UINT64_MAX - B ? UINT64_MAX : A + B; }

void SleepNs(UINT64 Ns) {
  struct timespec Sleep = {static_cast<time_t>(Ns / 1000000000ULL), static_cast<long>(Ns % 1000000000ULL)};
  // An interrupted nanosleep writes the remaining time back into Sleep, so the loop continues with
  // just the rest.
  while (nanosleep(&Sleep, &Sleep) != 0) {
  }
}

}  // namespace

void HostClockStart(void) {
  HostClockStop();
  gClock = new ClockState();
  EFI_TIME Start = {};
  Start.Year = 2026;
  Start.Month = 1;
  Start.Day = 1;
  gClock->Base = ToNanos(&Start);
  gClock->RtcAtStart = gClock->Base;
  gClock->WakeupTime = Start;
  // A zeroed TimeZone would mean an offset of 0, not an unspecified zone.
  gClock->WakeupTime.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
}

void HostClockStop(void) {
  delete gClock;
  gClock = nullptr;
}

INT64 HostClockOffset(void) {
  return gClock == nullptr ? 0 : static_cast<INT64>(gClock->RtcAtStart - gClock->Base);
}

void HostClockSetOffset(INT64 Offset) {
  if (gClock != nullptr) {
    gClock->RtcAtStart = gClock->Base + Offset;
  }
}

// Tests the date that the clock would show right now with this offset. With no clock it accepts
// anything, as HostClockSetOffset then does nothing.
bool HostClockOffsetFits(INT64 Offset) {
  if (gClock == nullptr) {
    return true;
  }
  EFI_TIME First = {};
  First.Year = 1900;
  First.Month = 1;
  First.Day = 1;
  EFI_TIME Last = {};
  Last.Year = 9999;
  Last.Month = 12;
  Last.Day = 31;
  Last.Hour = 23;
  Last.Minute = 59;
  Last.Second = 59;
  Last.Nanosecond = 999999999;
  const Nanos Shown = gClock->Base + Offset + static_cast<Nanos>(gClock->Now);
  return Shown >= ToNanos(&First) && Shown <= ToNanos(&Last);
}

extern "C" void HostClockStartAtHostTime(void) {
  if (gClock == nullptr) {
    return;
  }
  struct timespec Now = {};
  clock_gettime(CLOCK_REALTIME, &Now);
  struct tm Local = {};
  time_t Seconds = Now.tv_sec;
  if (localtime_r(&Seconds, &Local) == nullptr) {
    return;
  }
  // The clock shows the host's local time, as a PC's real-time clock
  // usually does; the offset a store applied stays.
  EFI_TIME Start = {};
  Start.Year = static_cast<UINT16>(Local.tm_year + 1900);
  Start.Month = static_cast<UINT8>(Local.tm_mon + 1);
  Start.Day = static_cast<UINT8>(Local.tm_mday);
  Start.Hour = static_cast<UINT8>(Local.tm_hour);
  Start.Minute = static_cast<UINT8>(Local.tm_min);
  // tm_sec can be 60 in a leap second, which IsValidTime would reject.
  Start.Second = static_cast<UINT8>(Local.tm_sec > 59 ? 59 : Local.tm_sec);
  Start.Nanosecond = static_cast<UINT32>(Now.tv_nsec);
  if (!IsValidTime(&Start)) {
    return;
  }
  // Must be read before Base changes, since the offset is the distance from Base to RtcAtStart.
  const INT64 Offset = HostClockOffset();
  // The new start is the instant at Now == 0, so time already run counts.
  gClock->Base = ToNanos(&Start) - static_cast<Nanos>(HostClockPoll());
  gClock->RtcAtStart = gClock->Base + Offset;
  LatchWakeup();
}

bool HostClockIsWallTime(void) { return gClock != nullptr && gClock->Wall; }

// Steps through the due times so that timers fire with Now at their due time, not at the end. With
// Now 0, timers due at 10 and 30 and Time 20, Now goes to 10, the first timer fires, then Now goes
// to 20 and the second waits. A timer already overdue fires without moving Now back.
void HostRunTimersUntil(UINT64 Time) {
  if (gClock == nullptr) {
    return;
  }
  UINT64 Due = 0;
  while (HostNextTimerDue(&Due) && Due <= Time) {
    if (Due > gClock->Now) {
      gClock->Now = Due;
    }
    // Latched before firing, so callbacks already see an alarm reached at this instant.
    LatchWakeup();
    HostFireTimersDue(gClock->Now);
  }
  // A callback may itself have moved the clock past Time, so Now is only raised.
  if (Time > gClock->Now) {
    gClock->Now = Time;
  }
  LatchWakeup();
}

UINT64 HostClockPoll(void) {
  if (gClock == nullptr) {
    return 0;
  }
  // In virtual mode a poll changes nothing; time moves only through HostClockAdvance and
  // HostStall.
  if (gClock->Wall && !gClock->Polling) {
    gClock->Polling = true;
    HostRunTimersUntil(WallNow());
    gClock->Polling = false;
  }
  return gClock->Now;
}

extern "C" void HostClockAdvance(UINT64 Nanoseconds) {
  if (gClock == nullptr) {
    return;
  }
  if (gClock->Wall) {
    // The skew goes in first, so the poll's WallNow includes it and fires the timers that became
    // due. From inside a polling callback the poll returns at once, and a later one picks up the
    // skew.
    gClock->Skew = SaturatingAdd(gClock->Skew, Nanoseconds);
    HostClockPoll();
    return;
  }
  HostRunTimersUntil(SaturatingAdd(gClock->Now, Nanoseconds));
}

extern "C" UINT64 HostClockNow(void) { return HostClockPoll(); }

extern "C" void HostClockUseWallTime(BOOLEAN WallTime) {
  if (gClock == nullptr || (WallTime != 0) == gClock->Wall) {
    return;
  }
  // When leaving wall mode, this brings the elapsed host time into Now before the clock freezes
  // there.
  HostClockPoll();
  gClock->Wall = WallTime != 0;
  if (gClock->Wall) {
    // Rebasing on Now makes WallNow start where virtual time stood, without a jump.
    gClock->WallBase = gClock->Now;
    gClock->HostBase = std::chrono::steady_clock::now();
    gClock->Skew = 0;
  }
}

EFI_STATUS EFIAPI HostStall(UINTN Microseconds) {
  if (gClock == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  // Saturates where the conversion to ns would overflow.
  UINT64 Ns = Microseconds > UINT64_MAX / 1000 ? UINT64_MAX : Microseconds * 1000;
  if (gClock->Wall) {
    SleepNs(Ns);
    HostClockPoll();
  } else {
    // Virtual time passes at once, without sleeping, and the timers due in the span still fire.
    HostRunTimersUntil(SaturatingAdd(gClock->Now, Ns));
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostGetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) {
  if (Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gClock == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  HostClockPoll();
  *Time = FromNanos(RtcNow());
  // An instant carries no zone, so these come from the last successful HostSetTime.
  Time->TimeZone = gClock->TimeZone;
  Time->Daylight = gClock->Daylight;
  if (Capabilities != nullptr) {
    Capabilities->Resolution = 1;
    Capabilities->Accuracy = 50000000;  // 50 ppm, in parts per trillion
    Capabilities->SetsToZero = FALSE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostSetTime(EFI_TIME *Time) {
  if (Time == nullptr || !IsValidTime(Time)) {
    return EFI_INVALID_PARAMETER;
  }
  if (gClock == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  HostClockPoll();
  const Nanos Before = gClock->RtcAtStart;
  // Stored relative to Now == 0: setting 12:00:00 when Now is 5 s stores 11:59:55. The poll above
  // makes Now current in wall mode first.
  gClock->RtcAtStart = ToNanos(Time) - gClock->Now;
  // An attached store keeps the clock's offset; a set the store can't take
  // is undone, as a variable's would be.
  EFI_STATUS Status = HostVariableStoreClockChanged();
  if (EFI_ERROR(Status)) {
    gClock->RtcAtStart = Before;
    return Status;
  }
  // Changed only after the store has accepted the new time, so a failed set leaves them untouched.
  gClock->TimeZone = Time->TimeZone;
  gClock->Daylight = Time->Daylight;
  // Setting the clock forward past the alarm makes it pending at once.
  LatchWakeup();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostGetWakeupTime(BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time) {
  if (Enabled == nullptr || Pending == nullptr || Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gClock == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  HostClockPoll();
  // The poll doesn't latch in virtual mode, and HostClockSetOffset may have moved the clock past
  // the alarm without latching.
  LatchWakeup();
  *Enabled = gClock->WakeupEnabled ? TRUE : FALSE;
  *Pending = gClock->WakeupPending ? TRUE : FALSE;
  *Time = gClock->WakeupTime;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostSetWakeupTime(BOOLEAN Enable, EFI_TIME *Time) {
  // Time is read only when enabling; it may be null when disabling, and the earlier alarm time is
  // then kept.
  if (Enable != 0 && (Time == nullptr || !IsValidTime(Time))) {
    return EFI_INVALID_PARAMETER;
  }
  if (gClock == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  HostClockPoll();
  gClock->WakeupEnabled = Enable != 0;
  gClock->WakeupPending = false;
  if (Enable != 0) {
    gClock->WakeupTime = *Time;
    // An alarm time that has already passed becomes pending immediately.
    LatchWakeup();
  }
  return EFI_SUCCESS;
}

// Questions re-read at their refresh interval while the display engine waits:
// a 5 ms timer samples the real-time clock and counts changes of its second.
#include "browser/browser.h"
#include "browser/services_used.h"

// The clock's second at the last tick; 60 so that the first sample counts.
static UINT8 LastSecond = 60;

// A question with a zero interval never enters the list, so RefreshTick can count up from 1 and
// test for equality.
VOID AddRefreshEntry(FB_FORM_SET *FormSet, FB_FORM *Form, FB_STATEMENT *Statement) {
  if (Statement->RefreshInterval == 0) {
    return;
  }
  // RefreshTimerNotify walks this list at TPL_CALLBACK. Raising to TPL_NOTIFY holds it off while
  // the links change, and the level is restored even when the allocation fails.
  EFI_TPL Old = gBS->RaiseTPL(TPL_NOTIFY);
  FB_REFRESH_ENTRY *Entry = (FB_REFRESH_ENTRY *)AllocateZeroPool(sizeof(FB_REFRESH_ENTRY));
  if (Entry != nullptr) {
    Entry->Signature = FB_REFRESH_ENTRY_SIGNATURE;
    Entry->FormSet = FormSet;
    Entry->Form = Form;
    Entry->Statement = Statement;
    ListAppend(&gBrowserPrivate->RefreshList, &Entry->Link);
  }
  gBS->RestoreTPL(Old);
}

VOID ClearRefreshList(VOID) {
  EFI_TPL Old = gBS->RaiseTPL(TPL_NOTIFY);
  FB_LIST_HEAD *List = &gBrowserPrivate->RefreshList;
  while (!ListIsEmpty(List)) {
    FB_REFRESH_ENTRY *Entry = FB_RECORD(List->Next, FB_REFRESH_ENTRY, Link);
    // The count lives in the statement and outlasts the entry, so it is zeroed here for a question
    // listed again to wait a full interval.
    Entry->Statement->RefreshElapsed = 0;
    ListRemove(&Entry->Link);
    FreePool(Entry);
  }
  gBS->RestoreTPL(Old);
}

EFI_STATUS RebuildRefreshList(FB_FORM *Form) {
  // Clearing first keeps each statement listed once per rebuild; a second entry would advance the
  // same counter twice a second.
  ClearRefreshList();
  FB_FOR_EACH(FB_STATEMENT, Statement, &Form->StatementList, StatementLink) {
    AddRefreshEntry(Form->FormSet, Form, Statement);
  }
  return EFI_SUCCESS;
}

EFI_STATUS StartRefreshTimer(VOID) {
  FB_PRIVATE *Private = gBrowserPrivate;
  if (Private->RefreshActive) {
    return EFI_SUCCESS;
  }
  // No event is created for an empty list, so the entries must be added before the timer is
  // started.
  if (ListIsEmpty(&Private->RefreshList)) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                                       RefreshTimerNotify, nullptr, &Private->RefreshEvent);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->SetTimer(Private->RefreshEvent, TimerPeriodic, FB_REFRESH_PERIOD);
  // Set whatever SetTimer returned, because the event now exists and StopRefreshTimer closes it
  // only when this flag is set.
  Private->RefreshActive = 1;
  return Status;
}

EFI_STATUS StopRefreshTimer(VOID) {
  FB_PRIVATE *Private = gBrowserPrivate;
  if (!Private->RefreshActive) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = gBS->SetTimer(Private->RefreshEvent, TimerCancel, 0);
  gBS->CloseEvent(Private->RefreshEvent);
  Private->RefreshEvent = nullptr;
  Private->RefreshActive = 0;
  return Status;
}

VOID EFIAPI RefreshTimerNotify(EFI_EVENT, VOID *) {
  EFI_TIME Now;
  // Samples within the same second end here, as does a failed clock read, which leaves LastSecond
  // as it was. A jump from 10 to 13 counts as one tick, not three.
  if (EFI_ERROR(gRT->GetTime(&Now, nullptr)) || Now.Second == LastSecond) {
    return;
  }
  LastSecond = Now.Second;
  RefreshTick();
}

VOID RefreshTick(VOID) {
  FB_FOR_EACH(FB_REFRESH_ENTRY, Entry, &gBrowserPrivate->RefreshList, Link) {
    FB_STATEMENT *Statement = Entry->Statement;
    Statement->RefreshElapsed++;
    // With an interval of 3 the count goes 1, 2, 3; the third tick reads the question and starts
    // again from 0.
    if (Statement->RefreshElapsed == Statement->RefreshInterval) {
      GetQuestionValue(Entry->Form, Statement, TRUE);
      Statement->RefreshElapsed = 0;
    }
  }
}

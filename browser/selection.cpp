// The saved-selection stack: copies of the live selection, newest first, so
// that "back" and nested SendForm calls can return to where they were. The
// list is kept newest first, so that pushing and popping cost the same
// however long the history grows.
#include "browser/browser.h"

static FB_SELECTION *TopSelection(VOID) {
  FB_LIST_LINK *First = gBrowserPrivate->SavedSelections.Next;
  return First == nullptr ? nullptr : FB_RECORD(First, FB_SELECTION, Link);
}

EFI_STATUS PushSelection(const FB_SELECTION *Selection) {
  FB_SELECTION *Copy = (FB_SELECTION *)AllocateCopyPool(sizeof(FB_SELECTION), Selection);
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  ListInsertFirst(&gBrowserPrivate->SavedSelections, &Copy->Link);
  return EFI_SUCCESS;
}

EFI_STATUS PopSelection(FB_SELECTION *Selection) {
  if (Selection == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FB_SELECTION *Top = TopSelection();
  if (Top == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (gBrowserPrivate->ExitAll) {
    Top->Action = FB_SEL_EXIT;
  } else if (Top->Action != FB_SEL_ACTION && Top->Action != FB_SEL_GOTO) {
    Top->Action = Top->Handle == Selection->Handle ? FB_SEL_REFRESH : FB_SEL_RELOAD;
  }
  ListRemove(&Top->Link);
  CopyMem(Selection, Top, sizeof(FB_SELECTION));
  Selection->Link.Previous = nullptr;
  Selection->Link.Next = nullptr;
  FreePool(Top);
  return EFI_SUCCESS;
}

EFI_STATUS PeekSelection(FB_SELECTION *Buffer) {
  FB_SELECTION *Top = TopSelection();
  if (Top == nullptr) {
    return EFI_NOT_FOUND;
  }
  Top->Action = Top->Handle == Buffer->Handle ? FB_SEL_REFRESH : FB_SEL_GOTO;
  CopyMem(Buffer, Top, sizeof(FB_SELECTION));
  return EFI_SUCCESS;
}

BOOLEAN IsTopLevel(VOID) {
  return gBrowserPrivate->SendFormDepth == 1 && ListIsEmpty(&gBrowserPrivate->SavedSelections);
}

VOID DiscardSavedSelections(UINT64 Level) {
  for (FB_SELECTION *Top = TopSelection(); Top != nullptr && Top->Level >= Level;
       Top = TopSelection()) {
    ListRemove(&Top->Link);
    FreePool(Top);
  }
}

VOID PopOwnSelection(FB_SELECTION *Selection) {
  FB_SELECTION *Top = TopSelection();
  if (Top != nullptr && Top->Level >= Selection->Level) {
    PopSelection(Selection);
  }
}

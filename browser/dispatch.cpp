// The display engine's reports of what the user did. Each handler records
// the outcome in the live selection, which ProcessForm acts on once the
// engine returns; a few act at once (hot keys, values, passwords, action
// configuration strings).
#include "browser/browser.h"
#include "browser/services_used.h"
#include "driver/binding.h"
#include "strings/strings.h"

// Characters a configuration string needs to hold "GUID=" and a GUID.
#define GUID_CONFIG_MIN_LENGTH 37

// TRUE when the nodes of the Size bytes at Path reach an end node without
// running past them.
static BOOLEAN DevicePathFits(const UINT8 *Path, UINTN Size) {
  UINTN Offset = 0;
  // A node header takes four bytes: type, subtype and a two-byte length. When fewer than four
  // bytes remain and no end node was met, the loop ends and the path is refused.
  while (Offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= Size) {
    UINT16 Length = ReadUnaligned16(Path + Offset + 2);
    // A length below the header size is refused because a zero length would never move Offset on.
    // With Size 10 and a node at offset 6, a length of 4 just fits and a length of 5 is refused.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Offset + Length > Size) {
      return FALSE;
    }
    // Only the end of the entire path stops the walk. An end-of-instance node has subtype 0x01 and
    // is stepped over like any other node.
    if (Path[Offset] == 0x7F && Path[Offset + 1] == 0xFF) {
      return TRUE;
    }
    Offset += Length;
  }
  return FALSE;
}

// F9 and F10 act at once through the confirm functions. Other keys can only trigger an action
// question, by leaving a refresh in the selection for ProcessForm. EFI_UNSUPPORTED means that the
// key was not used here.
EFI_STATUS HandleHotKey(FB_HOT_KEY_ARGS *Args) {
  if (Args == nullptr || Args->Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FB_PRIVATE *Private = gBrowserPrivate;
  FB_SELECTION *Selection = Private->Selection;
  FB_BROWSER_UTILITY_PROTOCOL *Utility = Private->Utility;
  // The key is published before any decision is made, so Utility holds it even when the key is
  // refused below.
  CopyMem(&Utility->KeyData, Args->Key, sizeof(EFI_KEY_DATA));
  UINT16 Scan = Args->Key->Key.ScanCode;
  FB_STATEMENT *Statement = Args->Statement;

  if ((Scan == SCAN_F9 || Scan == SCAN_F10) && Selection->Form != nullptr &&
      !Selection->Form->Modal) {
    EFI_STATUS Status;
    if (Scan == SCAN_F9) {
      Status = ConfirmLoadDefaults(0);
    } else {
      // A number still being typed goes into the working copy before saving.
      if (Statement != nullptr && Statement->OpCode == EFI_IFR_NUMERIC_OP &&
          IsBufferStorage(Statement->Storage) &&
          Statement->Storage->EditBuffer != nullptr && Statement->ValueWidth <= 8 &&
          (UINTN)Statement->VarStoreInfo + Statement->ValueWidth <= Statement->Storage->Size) {
        // The condition above keeps the copy inside the working copy: at offset 6 with width 2,
        // the storage must hold at least 8 bytes. The source is EditValue, which holds the number
        // being typed, not Value.
        CopyMem(Statement->Storage->EditBuffer + Statement->VarStoreInfo,
                Statement->EditValue.Value.Bytes, Statement->ValueWidth);
      }
      Status = ConfirmSaveAndExit();
    }
    // A failed load or save is not reported to the engine, which gets success either way. The
    // failure only makes the current statement the selected one.
    if (EFI_ERROR(Status) && Statement != nullptr) {
      Selection->Statement = Statement;
    }
    return EFI_SUCCESS;
  }
  if (Statement == nullptr || Scan == SCAN_ESC) {
    return EFI_UNSUPPORTED;
  }
  if (Statement->OpCode == EFI_IFR_ACTION_OP && Statement->ValueKeys == 1) {
    if (Scan == SCAN_F5 || Scan == SCAN_F6) {
      // The scan code is cleared so that the published key reads as a plain character: F5 becomes
      // '-' and F6 becomes '+'.
      Utility->KeyData.Key.ScanCode = SCAN_NULL;
      Utility->KeyData.Key.UnicodeChar = Scan == SCAN_F5 ? u'-' : u'+';
    }
    // The choice of action matters: ProcessForm makes the CHANGING callback for a refresh, but
    // skips CHANGED for an action question unless the action is FB_SEL_ACTION.
    Selection->Action = FB_SEL_REFRESH;
    Selection->Statement = Statement;
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS GotoForm(EFI_HII_REF *Ref) {
  if (Ref == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FB_SELECTION *Selection = gBrowserPrivate->Selection;
  Selection->Action = FB_SEL_GOTO;
  // Going back saves nothing here. ProcessForm sees FB_SEL_BACK and then either pops the saved
  // selection or leaves this level.
  if (Ref->FormId == FB_FORM_ID_BACK) {
    Selection->FormId = 0;
    Selection->Action = FB_SEL_BACK;
  } else {
    // The push comes before FormId is overwritten, so the saved entry names the form being left
    // and "back" can return to it.
    PushSelection(Selection);
    Selection->FormId = Ref->FormId;
  }
  return EFI_SUCCESS;
}

EFI_STATUS GotoFormSet(EFI_HII_REF *Ref) {
  if (Ref == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FB_SELECTION *Selection = gBrowserPrivate->Selection;
  Selection->Action = FB_SEL_GOTO;
  if (Ref->FormId == FB_FORM_ID_BACK) {
    return EFI_UNSUPPORTED;
  }
  PushSelection(Selection);
  Selection->FormId = Ref->FormId;
  // EFI_HII_REF is a packed structure, so its GUID may be unaligned; the local copy gives CopyGuid
  // an aligned source.
  EFI_GUID Guid = Ref->FormSetGuid;
  CopyGuid(&Selection->FormSetGuid, &Guid);
  return EFI_SUCCESS;
}

// The reference names its target by a string holding a device path in hexadecimal. The text is
// turned into bytes, the bytes are checked as a path, and the path is looked up as an HII handle.
EFI_STATUS GotoDevicePath(EFI_HII_REF *Ref) {
  if (Ref == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FB_PRIVATE *Private = gBrowserPrivate;
  FB_SELECTION *Selection = Private->Selection;
  Selection->Action = FB_SEL_GOTO;
  if (Selection->FormSet == nullptr) {
    return EFI_NOT_FOUND;
  }
  CHAR16 *Text = GetBrowserString(Ref->DevicePath, Selection->FormSet->HiiHandle);
  if (Text == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Two hexadecimal digits make one byte, so the text "7FFF0400" gives a Count of 4.
  UINTN Count = StrLen(Text) / 2;
  UINT8 *Path = (UINT8 *)AllocateZeroPool(FB_MAX(Count, (UINTN)1));
  EFI_HII_HANDLE Found = nullptr;
  if (Path != nullptr) {
    UINTN Filled = Count;
    HexTextToBytes(Path, &Filled, Text, nullptr);
    // The conversion reads the text as one little-endian number; reversed,
    // the bytes come out in the order they are written in the text.
    for (UINTN Low = 0, High = Count; Low + 1 < High; Low++, High--) {
      // For "7FFF0400" the buffer holds 00 04 FF 7F after the conversion. Swapping the outer pair
      // and then the inner pair gives 7F FF 04 00, an end node of length 4.
      UINT8 Byte = Path[Low];
      Path[Low] = Path[High - 1];
      Path[High - 1] = Byte;
    }
    // Only a path that ends within the buffer may be walked.
    if (Count >= sizeof(EFI_DEVICE_PATH_PROTOCOL) && DevicePathFits(Path, Count)) {
      Found = HiiHandleFromDevicePath(Private->HiiDatabase, (EFI_DEVICE_PATH_PROTOCOL *)Path);
    }
  }
  // Both buffers are released before the result is tested, so none of the returns below has to
  // free them.
  FreePool(Text);
  FreePool(Path);
  // Found is still null after a failed allocation, a malformed path or a lookup without a match,
  // and all of these are reported alike.
  if (Found == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (Ref->FormId == FB_FORM_ID_BACK) {
    return EFI_UNSUPPORTED;
  }
  // The selection is saved only once the target is known, so a failed lookup leaves no extra entry
  // for "back" to find.
  PushSelection(Selection);
  Selection->Handle = Found;
  Selection->FormId = Ref->FormId;
  EFI_GUID Guid = Ref->FormSetGuid;
  CopyGuid(&Selection->FormSetGuid, &Guid);
  return EFI_SUCCESS;
}

EFI_STATUS SelectMenu(FB_MENU_ARGS *Args) {
  if (Args == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FB_PRIVATE *Private = gBrowserPrivate;
  if (Args->Index >= Private->MenuCount) {
    return EFI_INVALID_PARAMETER;
  }
  FB_SELECTION *Selection = Private->Selection;
  FB_MENU_ENTRY *Entry = &Private->Menus[Args->Index];
  // An entry whose form set is loaded is entered by GUID and leaves Handle as it was; otherwise
  // the package list's handle is the only thing to go by.
  if (Entry->FormSet != nullptr) {
    CopyGuid(&Selection->FormSetGuid, &Entry->FormSet->FormSetGuid);
  } else {
    Selection->Handle = Entry->HiiHandle;
  }
  // A menu is entered at its first form, whatever form was wanted before.
  Selection->FormId = 0;
  Selection->Action = FB_SEL_GOTO;
  return EFI_SUCCESS;
}

// The minimum of 37 is the five characters of "GUID=" plus 32 hexadecimal digits for 16 bytes. The
// digits themselves are not checked. Null gives FALSE, which SelectStatement relies on for
// questions without a configuration string.
BOOLEAN IsGuidConfigString(const CHAR16 *Text) {
  return Text != nullptr && StrnLenS(Text, GUID_CONFIG_MIN_LENGTH) >= GUID_CONFIG_MIN_LENGTH &&
         StrnCmp(Text, u"GUID=", 5) == 0;
}

// The driver gets the string first, and only if it accepts is the same string applied to the
// browser's own storage. Selection->FormSet must not be null when the question has a configuration
// string.
EFI_STATUS RouteActionConfig(FB_SELECTION *Selection, FB_STATEMENT *Statement) {
  if (Statement->QuestionConfig == 0) {
    return EFI_SUCCESS;
  }
  FB_FORM_SET *FormSet = Selection->FormSet;
  CHAR16 *Text = GetBrowserString(Statement->QuestionConfig, FormSet->HiiHandle);
  if (Text == nullptr) {
    return EFI_NOT_FOUND;
  }
  // A statement's own configuration access takes precedence over that of its form set.
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Target =
      Statement->DeviceConfigAccess != nullptr ? Statement->DeviceConfigAccess : FormSet->ConfigAccess;
  if (Target == nullptr) {
    FreePool(Text);
    return EFI_UNSUPPORTED;
  }
  EFI_STRING Progress = nullptr;
  EFI_STATUS Status = Target->RouteConfig(Target, Text, &Progress);
  if (EFI_ERROR(Status)) {
    FreePool(Text);
    return Status;
  }
  EFI_GUID Guid = {};
  CHAR16 *Name = nullptr;
  ParseConfigHdr(Text, &Guid, &Name);
  FB_STORAGE *Match = nullptr;
  // The name is compared as well as the GUID, since several storages may share one GUID. If none
  // matches, the result is EFI_NOT_FOUND although the driver has already accepted the string.
  FB_FOR_EACH(FB_STORAGE, Storage, &FormSet->StorageList, StorageLink) {
    if (IsBufferStorage(Storage) && CompareGuid(&Storage->Guid, &Guid) &&
        Storage->Name != nullptr && Name != nullptr && StrCmp(Storage->Name, Name) == 0) {
      Match = Storage;
      break;
    }
  }
  Status = Match == nullptr ? EFI_NOT_FOUND : ApplyResponseToStorage(Match, Text, FALSE);
  FreePool(Text);
  FreePool(Name);
  return Status;
}

EFI_STATUS SelectStatement(FB_STATEMENT_ARGS *Args) {
  if (Args == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FB_PRIVATE *Private = gBrowserPrivate;
  FB_SELECTION *Selection = Private->Selection;
  FB_STATEMENT *Statement = Args->Statement;
  if (Statement == nullptr) {
    return EFI_NOT_FOUND;
  }
  Selection->Statement = Statement;
  EFI_STATUS Status = EFI_SUCCESS;
  switch (Statement->OpCode) {
    case EFI_IFR_ACTION_OP: {
      CHAR16 *Text = Selection->FormSet != nullptr && Statement->QuestionConfig != 0
                         ? GetBrowserString(Statement->QuestionConfig, Selection->FormSet->HiiHandle)
                         : nullptr;
      BOOLEAN Route = IsGuidConfigString(Text);
      FreePool(Text);
      if (Route) {
        Status = RouteActionConfig(Selection, Statement);
        // On failure the action is not set to FB_SEL_ACTION, so this press does not request the
        // question's callbacks.
        if (EFI_ERROR(Status)) {
          Args->ResultAction = Selection->Action;
          return Status;
        }
      }
      Selection->Action = FB_SEL_ACTION;
      break;
    }
    case EFI_IFR_REF_OP: {
      // The reference's own id is stored before the push, so the saved entry carries it and
      // ProcessForm can highlight the reference again after "back".
      Selection->QuestionId = Statement->QuestionId;
      PushSelection(Selection);
      BOOLEAN Highlight = FALSE;
      if (Statement->TargetDevicePath != 0) {
        CopyGuid(&Selection->FormSetGuid, &Statement->TargetFormSetGuid);
        Selection->FormId = Statement->TargetFormId;
        Selection->QuestionId = Statement->TargetQuestionId;
        Selection->Action = FB_SEL_GOTO;
      } else if (!IsZeroGuid(&Statement->TargetFormSetGuid)) {
        CopyGuid(&Selection->FormSetGuid, &Statement->TargetFormSetGuid);
        Selection->FormId = Statement->TargetFormId;
        Highlight = TRUE;
      } else if (Statement->TargetFormId != 0) {
        Selection->FormId = Statement->TargetFormId;
        Highlight = TRUE;
      } else if (Statement->TargetQuestionId != 0) {
        // The target is on the form already shown, so the push is undone. The target id must be
        // set after the pop, which would otherwise overwrite it.
        PopSelection(Selection);
        Selection->QuestionId = Statement->TargetQuestionId;
        Private->DisplayEngine->Command(Private->CoreService, FB_DISPLAY_HIGHLIGHT,
                                        FB_INTERFACE_VERSION, &Selection->QuestionId);
        // The refresh makes ProcessForm treat the reference as eligible for its driver callback,
        // though no other form is opened.
        if (Statement->HeaderFlags & EFI_IFR_FLAG_CALLBACK) {
          Selection->Action = FB_SEL_REFRESH;
        }
      } else {
        // A reference without any target leaves no saved entry and asks for nothing.
        PopSelection(Selection);
        Selection->Action = FB_SEL_NONE;
      }
      if (Highlight) {
        Selection->QuestionId = Statement->TargetQuestionId;
        Selection->Action = FB_SEL_GOTO;
        Private->DisplayEngine->Command(Private->CoreService, FB_DISPLAY_HIGHLIGHT,
                                        FB_INTERFACE_VERSION, &Selection->QuestionId);
      }
      break;
    }
    default:
      Status = EFI_UNSUPPORTED;
      break;
  }
  Args->ResultAction = Selection->Action;
  return Status;
}

// The driver sees the typed password as a temporary string. When nothing was typed, or the string
// could not be made, it gets string id 0 instead.
EFI_STATUS PasswordCallback(FB_FORM *Form, FB_STATEMENT *Statement) {
  FB_FORM_SET *FormSet = Form->FormSet;
  if (FormSet == nullptr || FormSet->ConfigAccess == nullptr) {
    return EFI_UNSUPPORTED;
  }
  EFI_STRING_ID Temporary = 0;
  CHAR16 *Typed = (CHAR16 *)Statement->EditBuffer;
  if (Typed != nullptr && Statement->ValueBufferSize >= sizeof(CHAR16) && Typed[0] != 0) {
    // The typed text is passed on only up to the end of its buffer.
    UINTN Chars = StrnLenS(Typed, Statement->ValueBufferSize / sizeof(CHAR16));
    // The extra zeroed character terminates the text even when the buffer is full: a 40-byte
    // buffer gives up to 20 characters and an allocation of 42 bytes.
    CHAR16 *Text = (CHAR16 *)AllocateZeroPool((Chars + 1) * sizeof(CHAR16));
    if (Text != nullptr) {
      CopyMem(Text, Typed, Chars * sizeof(CHAR16));
      Temporary = NewBrowserString(Text, FormSet->HiiHandle);
      FreePool(Text);
    }
  }
  Statement->Value.Value.string = Temporary;
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  FB_SELECTION *Selection = gBrowserPrivate->Selection;
  EFI_STATUS Status = CallQuestionCallback(Selection, Form, Statement, EFI_BROWSER_ACTION_CHANGED,
                                           Statement->Value.Type, &Statement->Value.Value, &Request);
  if (Request == EFI_BROWSER_ACTION_REQUEST_NONE) {
    Selection->Action = FB_SEL_REFRESH;
  }
  if (Temporary != 0) {
    BlankBrowserString(Temporary, FormSet->HiiHandle);
  }
  return Status;
}

EFI_STATUS ChangeValue(FB_VALUE_ARGS *Args) {
  if (Args == nullptr || Args->Statement == nullptr || Args->Form == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FB_SELECTION *Selection = gBrowserPrivate->Selection;
  FB_STATEMENT *Statement = Args->Statement;
  Args->ResultAction = 0;
  Selection->Statement = Statement;
  if (Statement->OpCode == EFI_IFR_PASSWORD_OP) {
    // The counter rises with each form set reload. A difference after the callback means that Form
    // and Statement may have been freed and must not be touched again.
    UINT32 Reloads = FormSetReloads;
    PasswordCallback(Args->Form, Statement);
    if (Reloads != FormSetReloads) {
      // The driver's request reloaded the form sets; the form is gone.
      Args->ResultAction = Selection->Action;
      return EFI_SUCCESS;
    }
    // The callback left a temporary string id in the statement's value, so the form's values are
    // loaded again before the check.
    LoadFormValues(Args->Form);
  }
  // Validation comes before the store, so a value that fails it is never written.
  EFI_STATUS Status = ValidateQuestion(Args->Form, Statement, 0);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = SetQuestionValue(Args->Form, Statement, Args->SkipStorage != 0);
  // The action is read after the store because SetQuestionValue can change it.
  Args->ResultAction = Selection->Action;
  return Status;
}

EFI_STATUS EFIAPI DispatchUserAction(FB_DISPLAY_ENGINE_PROTOCOL *Engine, UINT32 Code,
                                     UINT16 Revision, VOID *Arguments) {
  // The revision is checked before Arguments is cast, since Code alone decides which structure it
  // is taken to be.
  if (Revision != FB_INTERFACE_VERSION) {
    return EFI_UNSUPPORTED;
  }
  // Null is tested separately because it would equal a DisplayEngine that is itself null.
  if (Engine == nullptr || Engine != gBrowserPrivate->DisplayEngine) {
    return EFI_ACCESS_DENIED;
  }
  // The refresh timer stays off while a handler changes the selection or reloads form sets. Each
  // case must leave by break, not return, or the timer would not be started again.
  StopRefreshTimer();
  EFI_STATUS Status;
  switch (Code) {
    case FB_USER_HOT_KEY:
      Status = HandleHotKey((FB_HOT_KEY_ARGS *)Arguments);
      break;
    case FB_USER_GOTO_FORM:
      Status = GotoForm((EFI_HII_REF *)Arguments);
      break;
    case FB_USER_GOTO_FORM_SET:
      Status = GotoFormSet((EFI_HII_REF *)Arguments);
      break;
    case FB_USER_GOTO_DEVICE:
      Status = GotoDevicePath((EFI_HII_REF *)Arguments);
      break;
    case FB_USER_SELECT_MENU:
      Status = SelectMenu((FB_MENU_ARGS *)Arguments);
      break;
    case FB_USER_SELECT_STATEMENT:
      Status = SelectStatement((FB_STATEMENT_ARGS *)Arguments);
      break;
    case FB_USER_VALUE_CHANGED:
      Status = ChangeValue((FB_VALUE_ARGS *)Arguments);
      break;
    default:
      Status = EFI_UNSUPPORTED;
      break;
  }
  StartRefreshTimer();
  return Status;
}

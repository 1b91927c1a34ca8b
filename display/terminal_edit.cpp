// The editors Enter opens on a question: a line editor for numbers,
// strings and passwords, and list popups for one-of choices and for
// reordering ordered lists. They change only the statement's EditValue or
// EditBuffer; the form reports the change to the browser.
#include "display/terminal_internal.h"

namespace {

// What EditLine needs for one field. The pointers are borrowed: the caller owns the strings and
// the buffer. The buffer is changed in place as the user types and is not restored on Esc, so
// callers pass a working copy and write to the statement themselves once EditLine has returned.
typedef struct {
  const CHAR16 *Title;
  const CHAR16 *Hint;  // shown above the field
  BOOLEAN HintIsError;
  CHAR16 *Buffer;      // MaxChars + 1 characters
  UINTN MaxChars;
  BOOLEAN Mask;        // passwords show stars
  BOOLEAN Numeric;     // only characters of numbers are taken
  BOOLEAN AllowSaveExit;
} LINE_EDIT;

// Lets through what 0x1F or -5 needs. Each character is judged without its position, so "5-x" can
// be typed too; TeEditNumber has the whole text parsed after Enter or F10.
BOOLEAN NumberCharacter(CHAR16 Char) {
  return ((Char >= u'0' && Char <= u'9') || (Char >= u'a' && Char <= u'f') ||
          (Char >= u'A' && Char <= u'F') || Char == u'x' || Char == u'X' || Char == u'-')
             ? TRUE
             : FALSE;
}

// Enter: EFI_SUCCESS; Esc: EFI_ABORTED; F10 when allowed: TE_EDIT_SAVE_EXIT.
EFI_STATUS EditLine(LINE_EDIT *Edit) {
  CHAR16 *Lines[1] = {(CHAR16 *)(Edit->Hint != nullptr ? Edit->Hint : u"")};
  TE_POPUP Popup;
  // One cell more than the characters allowed, for the cursor behind the last one, but at most 60:
  // a limit of 22 gives 23 cells, a limit of 100 gives 60.
  UINTN FieldWidth = FB_MIN(Edit->MaxChars + 1, (UINTN)60);
  UINTN Width = 0;
  BOOLEAN Draw = TRUE;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  EFI_STATUS Result;
  for (;;) {
    if (Draw) {
      TeDrawPopup(&Popup, Edit->Title, 1, Lines, FieldWidth, 1,
                  Edit->HintIsError ? TE_ATTR_POPUP_ERROR : TE_ATTR_POPUP);
      // The popup may have less room inside than was asked for, and the field has to stay within
      // it.
      Width = FB_MIN(FieldWidth, Popup.InnerWidth);
      Draw = FALSE;
    }
    UINTN Length = StrnLenS(Edit->Buffer, Edit->MaxChars + 1);
    // A text longer than the field shows its end, where the cursor is.
    UINTN First = Length;
    UINTN Used = 1;  // the cursor's cell
    // Walks back from the end for as long as whole characters fit. With Width 10 and 12 narrow
    // characters, Used grows from 1 to 10 after nine of them, so First stops at 3. A wide
    // character that would need one cell too many is left out entirely.
    while (First > 0) {
      UINTN CharWidth = Edit->Mask ? 1 : TeCharWidth(Edit->Buffer[First - 1]);
      if (Used + CharWidth > Width) {
        break;
      }
      Used += CharWidth;
      First--;
    }
    CHAR16 Shown[TE_MAX_COLUMNS + 1];
    UINTN Count = 0;
    for (UINTN Index = First; Index < Length && Count < TE_MAX_COLUMNS; Index++) {
      Shown[Count++] = Edit->Mask ? u'*' : Edit->Buffer[Index];
    }
    Shown[Count] = 0;
    TePrintAt(Popup.InnerColumn, Popup.FooterRow, TE_ATTR_POPUP_SELECTED, Shown, Width);
    if (Out != nullptr) {
      Out->SetCursorPosition(Out, Popup.InnerColumn + TeTextWidth(Shown, Count), Popup.FooterRow);
      Out->EnableCursor(Out, TRUE);
    }
    EFI_KEY_DATA Key;
    EFI_STATUS Status = TePopupKey(&Key);
    // Tested before the error check, so that a redraw request leads back to drawing with the typed
    // text kept in the buffer.
    if (Status == TE_POPUP_REDRAW) {
      Draw = TRUE;
      continue;
    }
    if (EFI_ERROR(Status)) {
      Result = Status;
      break;
    }
    CHAR16 Char = Key.Key.UnicodeChar;
    if (Key.Key.ScanCode == SCAN_ESC) {
      Result = EFI_ABORTED;
      break;
    }
    // Where AllowSaveExit is off, F10 ends up at the scan-code test below and is ignored.
    if (Key.Key.ScanCode == SCAN_F10 && Edit->AllowSaveExit) {
      Result = TE_EDIT_SAVE_EXIT;
      break;
    }
    if (Char == CHAR_CARRIAGE_RETURN) {
      Result = EFI_SUCCESS;
      break;
    }
    if (Char == CHAR_BACKSPACE) {
      if (Length > 0) {
        Edit->Buffer[Length - 1] = 0;
      }
      continue;
    }
    // Past this point only a plain character may remain: function and arrow keys carry a scan
    // code, and control characters and the two width markers are not text.
    if (Key.Key.ScanCode != SCAN_NULL || Char < 0x20 || Char == 0x7F || Char == TE_NARROW_CHAR ||
        Char == TE_WIDE_CHAR) {
      continue;
    }
    if ((Edit->Numeric && !NumberCharacter(Char)) || Length >= Edit->MaxChars) {
      continue;
    }
    // Length is below MaxChars here, so the terminator lands at index MaxChars at the latest, the
    // last element of the buffer.
    Edit->Buffer[Length] = Char;
    Edit->Buffer[Length + 1] = 0;
  }
  // The loop is left by break alone, never by return, so the cursor is switched off again on every
  // way out.
  if (Out != nullptr) {
    Out->EnableCursor(Out, FALSE);
  }
  return Result;
}

// Moves an element of a list popup; FALSE when it can't move.
typedef BOOLEAN (*LIST_MOVE)(VOID *Context, UINTN Index, BOOLEAN Up);

// A popup list of Count texts. Enter: EFI_SUCCESS with *Selected; Esc:
// EFI_ABORTED. With Move, +/- (and F6/F5) move the highlighted element.
EFI_STATUS RunList(const CHAR16 *Title, CHAR16 **Texts, UINTN Count, UINTN *Selected, LIST_MOVE Move,
                   VOID *Context) {
  // An empty list has no element to highlight, and Count - 1 below would wrap around.
  if (Count == 0) {
    return EFI_ABORTED;
  }
  UINTN Widest = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    Widest = FB_MAX(Widest, TeTextWidth(Texts[Index], TE_WHOLE_TEXT));
  }
  TE_POPUP Popup;
  UINTN Visible = 0;
  BOOLEAN Draw = TRUE;
  UINTN Current = *Selected < Count ? *Selected : 0;
  UINTN Top = 0;
  for (;;) {
    if (Draw) {
      // Measured again on each redraw, since the console may have changed its size. Eight rows are
      // held back: 25 rows leave 17 for the list, and 8 or fewer still leave one, so Visible is at
      // least 1 and at most Count.
      TeUpdateScreenSize();
      UINTN Room = gTe.Rows > 8 ? gTe.Rows - 8 : 1;
      Visible = FB_MIN(Count, Room);
      // Room on the right of the texts for the scroll marks.
      TeDrawPopup(&Popup, Title, 0, nullptr, Widest + 2, Visible, TE_ATTR_POPUP);
      Draw = FALSE;
    }
    // Scrolls just far enough to bring Current into view. With 4 rows visible and Top 0, moving to
    // element 7 gives Top 4, and rows 4 to 7 are shown.
    if (Current < Top) {
      Top = Current;
    } else if (Current >= Top + Visible) {
      Top = Current + 1 - Visible;
    }
    // After a redraw with more room the old Top may leave blank rows at the end. With 10 texts,
    // Top 4 and 8 rows, Top goes back to 2. Visible never exceeds Count, so the subtraction can't
    // wrap.
    if (Top + Visible > Count) {
      Top = Count - Visible;
    }
    UINTN TextWidth = Popup.InnerWidth > 2 ? Popup.InnerWidth - 2 : Popup.InnerWidth;
    for (UINTN Line = 0; Line < Visible; Line++) {
      UINTN Index = Top + Line;
      UINTN Row = Popup.FooterRow - 1 + Line;
      TePrintAt(Popup.InnerColumn, Row, Index == Current ? TE_ATTR_POPUP_SELECTED : TE_ATTR_POPUP,
                Texts[Index], TextWidth);
      // More options above the first row shown, or below the last.
      const CHAR16 *Mark = u" ";
      if (Line == 0 && Top > 0) {
        Mark = u"\u2191";
      } else if (Line + 1 == Visible && Top + Visible < Count) {
        Mark = u"\u2193";
      }
      TePrintAt(Popup.InnerColumn + Popup.InnerWidth - 1, Row, TE_ATTR_POPUP, Mark, 1);
    }
    EFI_KEY_DATA Key;
    EFI_STATUS Status = TePopupKey(&Key);
    if (Status == TE_POPUP_REDRAW) {
      Draw = TRUE;
      continue;
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
    UINT16 Scan = Key.Key.ScanCode;
    CHAR16 Char = Key.Key.UnicodeChar;
    if (Scan == SCAN_ESC) {
      return EFI_ABORTED;
    }
    if (Char == CHAR_CARRIAGE_RETURN) {
      *Selected = Current;
      return EFI_SUCCESS;
    }
    if (Scan == SCAN_UP && Current > 0) {
      Current--;
    } else if (Scan == SCAN_DOWN && Current + 1 < Count) {
      Current++;
    } else if (Scan == SCAN_PAGE_UP || Scan == SCAN_HOME) {
      // Compared before subtracting, because the indexes are unsigned: with 4 rows, Page Up from
      // element 2 goes to 0 and from element 6 to 2.
      Current = (Scan == SCAN_HOME || Current < Visible) ? 0 : Current - Visible;
    } else if (Scan == SCAN_PAGE_DOWN || Scan == SCAN_END) {
      // Page Down stops at the last element: with 10 texts and 4 rows, element 3 leads to 7 and
      // element 7 to 9.
      Current = (Scan == SCAN_END || Current + Visible >= Count) ? Count - 1 : Current + Visible;
    } else if (Move != nullptr && (Char == u'+' || Char == u'-' || Scan == SCAN_F5 || Scan == SCAN_F6)) {
      BOOLEAN Up = (Char == u'+' || Scan == SCAN_F6) ? TRUE : FALSE;
      // Move changes the caller's values first; the texts are then swapped to match, and the
      // highlight follows the moved element. Other is not range-checked here, so Move must return
      // FALSE for the first element going up and the last going down.
      if (Move(Context, Current, Up)) {
        CHAR16 *Saved = Texts[Current];
        UINTN Other = Up ? Current - 1 : Current + 1;
        Texts[Current] = Texts[Other];
        Texts[Other] = Saved;
        Current = Other;
      }
    }
  }
}

VOID FreeTexts(CHAR16 **Texts, UINTN Count) {
  if (Texts == nullptr) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    FreePool(Texts[Index]);
  }
  FreePool(Texts);
}

// Carries what TeListMove needs through RunList's untyped Context. Buffer is the working copy made
// by TeEditOrderedList, not the statement's EditBuffer.
typedef struct {
  const FB_STATEMENT *Statement;
  UINT8 *Buffer;
} ORDER_CONTEXT;

BOOLEAN MoveElement(VOID *Context, UINTN Index, BOOLEAN Up) {
  ORDER_CONTEXT *Order = (ORDER_CONTEXT *)Context;
  return TeListMove(Order->Statement, Order->Buffer, Index, Up);
}

// The text of the option a value selects, or the value in digits.
CHAR16 *OptionTextFor(EFI_HII_HANDLE Handle, const FB_STATEMENT *Statement, UINT64 Value) {
  // A value without an option, or an option whose text can't be read, is shown as a number, so the
  // element can still be recognized and moved. The result belongs to the caller, who releases it
  // with FreeTexts.
  FB_OPTION *Option = TeFindOption(Statement, Value);
  CHAR16 *Text = Option != nullptr ? TeGetString(Handle, Option->Option) : nullptr;
  if (Text == nullptr) {
    CHAR16 Digits[24];
    FB_STATEMENT Plain;
    // A blank statement with just the format flags makes TeFormatNumber write plain unsigned
    // decimal, whatever the real statement's flags say.
    ZeroMem(&Plain, sizeof(Plain));
    Plain.Flags = EFI_IFR_NUMERIC_SIZE_8 | EFI_IFR_DISPLAY_UINT_DEC;
    TeFormatNumber(&Plain, Value, Digits, FB_ARRAY_SIZE(Digits));
    Text = AllocateCopyString(Digits);
  }
  return Text;
}

}  // namespace

// Edits a text copy of the number and stores it once it parses and lies in range. Esc or a console
// error leaves the statement untouched.
EFI_STATUS TeEditNumber(EFI_HII_HANDLE Handle, FB_STATEMENT *Statement) {
  CHAR16 Buffer[32];
  CHAR16 Range[72];
  CHAR16 Refusal[96];
  CHAR16 Low[24], High[24];
  TeFormatNumber(Statement, TeNumberValue(Statement), Buffer, FB_ARRAY_SIZE(Buffer));
  TeFormatNumber(Statement, Statement->MinValue, Low, FB_ARRAY_SIZE(Low));
  TeFormatNumber(Statement, Statement->MaxValue, High, FB_ARRAY_SIZE(High));
  // Low and High hold at most 23 characters each, so Range needs no more than 50 elements and
  // Refusal no more than 74, terminators included.
  StrCpyS(Range, FB_ARRAY_SIZE(Range), Low);
  StrCatS(Range, FB_ARRAY_SIZE(Range), u" - ");
  StrCatS(Range, FB_ARRAY_SIZE(Range), High);
  StrCpyS(Refusal, FB_ARRAY_SIZE(Refusal), u"Value must be between ");
  StrCatS(Refusal, FB_ARRAY_SIZE(Refusal), Low);
  StrCatS(Refusal, FB_ARRAY_SIZE(Refusal), u" and ");
  StrCatS(Refusal, FB_ARRAY_SIZE(Refusal), High);
  CHAR16 *Title = TeGetString(Handle, Statement->Prompt);
  LINE_EDIT Edit;
  ZeroMem(&Edit, sizeof(Edit));
  Edit.Title = Title;
  Edit.Hint = Range;
  Edit.Buffer = Buffer;
  Edit.MaxChars = 22;  // "0x" and 16 digits, or a sign and 20 digits
  Edit.Numeric = TRUE;
  Edit.AllowSaveExit = TRUE;
  EFI_STATUS Status;
  for (;;) {
    Status = EditLine(&Edit);
    if (Status != EFI_SUCCESS && Status != TE_EDIT_SAVE_EXIT) {
      break;
    }
    UINT64 Value = 0;
    // F10 has to pass the same check as Enter, so TE_EDIT_SAVE_EXIT reaches the caller only after
    // a valid number has been stored. A refused text stays in Buffer to be corrected.
    if (TeParseNumber(Statement, Buffer, &Value) && TeNumberInRange(Statement, Value)) {
      TeSetNumberValue(Statement, Value);
      break;
    }
    // Said at once, and kept until the number fits.
    Edit.Hint = Refusal;
    Edit.HintIsError = TRUE;
    TeRedrawBackdrop();  // the popup with the refusal replaces this one
  }
  FreePool(Title);
  return Status;
}

EFI_STATUS TeEditString(EFI_HII_HANDLE Handle, FB_STATEMENT *Statement) {
  UINTN Limit = TeStringLimit(Statement);
  if (Limit == 0) {
    return EFI_ABORTED;  // nothing can be stored
  }
  BOOLEAN Password = Statement->OpCode == EFI_IFR_PASSWORD_OP ? TRUE : FALSE;
  // A password is typed twice; the second copy is compared with the first.
  CHAR16 *Buffer = (CHAR16 *)AllocateZeroPool(2 * (Limit + 1) * sizeof(CHAR16));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *Again = Buffer + Limit + 1;
  // A stored password is not loaded, so its field starts empty. Other text is measured with a
  // bound, as it need not be terminated within Limit.
  if (!Password) {
    TeCopyLine(Buffer, Limit + 1, (const CHAR16 *)Statement->EditBuffer,
               StrnLenS((const CHAR16 *)Statement->EditBuffer, Limit));
  }
  CHAR16 *Title = TeGetString(Handle, Statement->Prompt);
  CHAR16 *Hint = TeGetString(gTe.BrowserHandle, Password ? TE_STR_ENTER_PASSWORD : TE_STR_TYPE_DATA);
  CHAR16 *Short = TeGetString(gTe.BrowserHandle, TE_STR_ENOUGH_CHARACTERS);
  LINE_EDIT Edit;
  ZeroMem(&Edit, sizeof(Edit));
  Edit.Title = Title;
  Edit.Hint = Hint;
  Edit.Buffer = Buffer;
  Edit.MaxChars = Limit;
  Edit.Mask = Password;
  // Copied once title, limit and mask are set, so both password popups behave alike; only hint and
  // buffer differ.
  LINE_EDIT Confirm = Edit;
  Confirm.Hint = u"Type the new password again";
  Confirm.Buffer = Again;
  EFI_STATUS Status;
  for (BOOLEAN First = TRUE;; First = FALSE) {
    if (!First) {
      TeRedrawBackdrop();  // the next popup may be smaller than the last
    }
    Status = EditLine(&Edit);
    if (Status != EFI_SUCCESS) {
      break;
    }
    // Applies to empty input as well, which passes only if MinValue is 0. The text is kept, so the
    // user can add to it.
    if (StrLen(Buffer) < Statement->MinValue) {
      Edit.Hint = Short;
      Edit.HintIsError = TRUE;
      continue;
    }
    if (Password) {
      TeRedrawBackdrop();
      Again[0] = 0;
      Status = EditLine(&Confirm);
      if (Status != EFI_SUCCESS) {
        break;
      }
      if (StrCmp(Buffer, Again) != 0) {
        // Both entries are wiped, so the new password is typed from the start and the error hint
        // stands above an empty field.
        ZeroMem(Buffer, 2 * (Limit + 1) * sizeof(CHAR16));
        Edit.Hint = u"The passwords are not the same; type the new one again";
        Edit.HintIsError = TRUE;
        continue;
      }
    }
    // Clears the whole buffer first, since a shorter text would otherwise leave the tail of the
    // old one behind; the copy brings no terminator of its own.
    ZeroMem(Statement->EditBuffer, Statement->ValueBufferSize);
    CopyMem(Statement->EditBuffer, Buffer, StrLen(Buffer) * sizeof(CHAR16));
    break;
  }
  ZeroMem(Buffer, 2 * (Limit + 1) * sizeof(CHAR16));  // no typed password left behind
  FreePool(Buffer);
  FreePool(Title);
  FreePool(Hint);
  FreePool(Short);
  return Status;
}

EFI_STATUS TeEditOneOf(EFI_HII_HANDLE Handle, FB_STATEMENT *Statement) {
  UINTN Count = 0;
  FB_FOR_EACH(FB_OPTION, Option, &Statement->OptionList, OptionLink) {
    if (TeOptionShown(Option)) {
      Count++;
    }
  }
  if (Count == 0) {
    return EFI_ABORTED;
  }
  CHAR16 **Texts = (CHAR16 **)AllocateZeroPool(Count * sizeof(CHAR16 *));
  FB_OPTION **Options = (FB_OPTION **)AllocateZeroPool(Count * sizeof(FB_OPTION *));
  if (Texts == nullptr || Options == nullptr) {
    FreePool(Texts);
    FreePool(Options);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Selected = 0, Index = 0;
  // May be null, or an option that is not shown; the highlight then starts on the first shown
  // option.
  FB_OPTION *Current = TeFindOption(Statement, TeValueNumber(&Statement->EditValue));
  // Uses the same filter as the counting pass, so the arrays are filled exactly. Selected counts
  // shown options: with A, a hidden B and C, the current option C has index 1.
  FB_FOR_EACH(FB_OPTION, Option, &Statement->OptionList, OptionLink) {
    if (TeOptionShown(Option)) {
      if (Option == Current) {
        Selected = Index;
      }
      Options[Index] = Option;
      Texts[Index++] = TeGetString(Handle, Option->Option);
    }
  }
  CHAR16 *Title = TeGetString(Handle, Statement->Prompt);
  EFI_STATUS Status = RunList(Title, Texts, Count, &Selected, nullptr, nullptr);
  if (Status == EFI_SUCCESS) {
    // Copies the whole value record, not just its number.
    CopyMem(&Statement->EditValue, &Options[Selected]->Value, sizeof(FB_VALUE));
  }
  FreePool(Title);
  FreeTexts(Texts, Count);
  FreePool(Options);
  return Status;
}

EFI_STATUS TeEditOrderedList(EFI_HII_HANDLE Handle, FB_STATEMENT *Statement) {
  UINTN Count = TeListCount(Statement, Statement->EditBuffer);
  if (Count == 0) {
    return EFI_ABORTED;
  }
  // Reordering works on this copy, so Esc discards all moves at once and Enter stores them
  // together.
  UINT8 *Copy = (UINT8 *)AllocateCopyPool(Statement->ValueBufferSize, Statement->EditBuffer);
  CHAR16 **Texts = (CHAR16 **)AllocateZeroPool(Count * sizeof(CHAR16 *));
  if (Copy == nullptr || Texts == nullptr) {
    FreePool(Copy);
    FreePool(Texts);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    Texts[Index] = OptionTextFor(Handle, Statement, TeListGet(Statement, Copy, Index));
  }
  CHAR16 *Title = TeGetString(Handle, Statement->Prompt);
  ORDER_CONTEXT Order = {Statement, Copy};
  UINTN Selected = 0;
  // Each accepted move changes Copy through MoveElement and then Texts in RunList, which keeps the
  // two in the same order.
  EFI_STATUS Status = RunList(Title, Texts, Count, &Selected, MoveElement, &Order);
  if (Status == EFI_SUCCESS) {
    CopyMem(Statement->EditBuffer, Copy, Statement->ValueBufferSize);
  }
  FreePool(Title);
  FreeTexts(Texts, Count);
  FreePool(Copy);
  return Status;
}

// The form screen: menu bar, form title, the statements with their values,
// the help panel and the key help, and the keys that move the highlight,
// edit values and report the user's actions to the browser.
//
//   row 0          menu bar (the menu list), or the form set's title
//   row 1          form title
//   row 2          line
//   rows 3..R-4    statements (left two thirds) | help of the highlighted one
//   row R-3        line
//   rows  key help from the browser's own strings
#include "display/terminal_internal.h"

namespace {

typedef struct {
  FB_STATEMENT *Statement;
  UINTN Height;  // screen rows it takes
} FORM_ROW;

typedef struct {
  FB_FORM_SET *FormSet;
  FB_FORM *Form;
  EFI_HII_HANDLE Handle;
  FORM_ROW *Rows;
  UINTN Count;
  UINTN Current;  // highlighted row; Count when nothing can be chosen
  UINTN Top;      // first row shown
  FB_MENU_ENTRY *Menus;
  UINT32 MenuCount;
  UINTN CurrentMenu;  // MenuCount when the form set is in no menu
  // Layout.
  UINTN Columns, ScreenRows;
  UINTN BodyTop, BodyHeight, LeftWidth, PromptWidth, ValueColumn, ValueWidth, HelpColumn, HelpWidth;
  // Digits typed into a date or time field.
  CHAR16 Typed[5];
  UINTN TypedCount;
  UINTN HeightsFor;  // the left width the row heights were measured for
  // FALSE while the rows below the last question are scrolled into view,
  // which may take the highlight out of it.
  BOOLEAN FollowHighlight;
} FORM_VIEW;

// What a statement held before an edit, to put back when the browser
// refuses the new value.
typedef struct {
  FB_VALUE EditValue;
  UINT8 *Buffer;
} SAVED_VALUE;

FB_STATEMENT *CurrentStatement(FORM_VIEW *View) {
  return View->Current < View->Count ? View->Rows[View->Current].Statement : nullptr;
}

BOOLEAN IsDateTime(const FB_STATEMENT *Statement) {
  return (Statement != nullptr &&
          (Statement->OpCode == EFI_IFR_DATE_OP || Statement->OpCode == EFI_IFR_TIME_OP))
             ? TRUE
             : FALSE;
}

EFI_STATUS Dispatch(UINT32 Code, VOID *Arguments) {
  return gTe.Core->DispatchUserAction(&gTerminalEngine, Code, FB_INTERFACE_VERSION, Arguments);
}

EFI_STATUS ReportHotKey(UINT16 Scan, CHAR16 Char, UINT32 Shift, FB_STATEMENT *Statement) {
  EFI_KEY_DATA Key;
  ZeroMem(&Key, sizeof(Key));
  Key.Key.ScanCode = Scan;
  Key.Key.UnicodeChar = Char;
  Key.KeyState.KeyShiftState = Shift;
  FB_HOT_KEY_ARGS Arguments = {&Key, Statement};
  return Dispatch(FB_USER_HOT_KEY, &Arguments);
}

// ---------------------------------------------------------------------------
// Building the view.

EFI_STATUS BuildRows(FORM_VIEW *View) {
  UINTN Total = ListCount(&View->Form->StatementList);
  View->Rows = (FORM_ROW *)AllocateZeroPool((Total + 1) * sizeof(FORM_ROW));
  if (View->Rows == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  View->Count = 0;
  FB_FOR_EACH(FB_STATEMENT, Statement, &View->Form->StatementList, StatementLink) {
    if (TeStatementHidden(Statement) || View->Count == Total) {
      continue;
    }
    View->Rows[View->Count].Statement = Statement;
    View->Rows[View->Count].Height = 1;
    View->Count++;
  }
  View->HeightsFor = 0;
  return EFI_SUCCESS;
}

// Whether a statement shows a value beside its prompt; the others have
// the whole line for it.
BOOLEAN HasValueColumn(const FB_STATEMENT *Statement) {
  switch (Statement->OpCode) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ORDERED_LIST_OP:
      return TRUE;
    case EFI_IFR_TEXT_OP:
      return Statement->TextTwo != 0 ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

UINTN PromptWidthOf(const FORM_VIEW *View, const FB_STATEMENT *Statement) {
  return HasValueColumn(Statement) ? View->PromptWidth : View->LeftWidth - 2;
}

// Rows each statement takes: its prompt wrapped to its column, and one
// row an element of an ordered list. Measured again when the width changes.
VOID MeasureRows(FORM_VIEW *View) {
  if (View->HeightsFor == View->LeftWidth) {
    return;
  }
  View->HeightsFor = View->LeftWidth;
  for (UINTN Index = 0; Index < View->Count; Index++) {
    FB_STATEMENT *Statement = View->Rows[Index].Statement;
    CHAR16 *Prompt = TeGetString(View->Handle, Statement->Prompt);
    UINTN Height = TeWrapCount(Prompt, PromptWidthOf(View, Statement));
    FreePool(Prompt);
    if (Statement->OpCode == EFI_IFR_ORDERED_LIST_OP) {
      Height = FB_MAX(Height, TeListCount(Statement, Statement->EditBuffer));
    }
    // A statement never takes more than the whole body.
    View->Rows[Index].Height = FB_MIN(FB_MAX(Height, (UINTN)1), View->BodyHeight);
  }
}

UINTN FirstSelectable(FORM_VIEW *View) {
  for (UINTN Index = 0; Index < View->Count; Index++) {
    if (TeStatementSelectable(View->Rows[Index].Statement)) {
      return Index;
    }
  }
  return View->Count;
}

VOID ChooseHighlight(FORM_VIEW *View) {
  View->Current = View->Count;
  View->Top = 0;
  View->FollowHighlight = TRUE;
  if (gTe.HighlightPending) {
    gTe.HighlightPending = FALSE;
    for (UINTN Index = 0; Index < View->Count; Index++) {
      FB_STATEMENT *Statement = View->Rows[Index].Statement;
      if (Statement->QuestionId == gTe.HighlightId && TeStatementSelectable(Statement)) {
        View->Current = Index;
        gTe.Field = 0;
        return;
      }
    }
  } else if (View->Form == gTe.LastForm) {
    for (UINTN Index = 0; Index < View->Count; Index++) {
      if (View->Rows[Index].Statement == gTe.LastStatement &&
          TeStatementSelectable(gTe.LastStatement)) {
        View->Current = Index;
        View->Top = FB_MIN(gTe.LastTop, Index);
        return;
      }
    }
  }
  View->Current = FirstSelectable(View);
  gTe.Field = 0;
}

VOID Layout(FORM_VIEW *View) {
  TeUpdateScreenSize();
  // Below the smallest layout the screen is laid out as if it were that
  // big; drawing is cut at the real edge.
  View->Columns = FB_MAX(gTe.Columns, (UINTN)TE_MIN_COLUMNS);
  View->ScreenRows = FB_MAX(gTe.Rows, (UINTN)TE_MIN_ROWS);
  View->BodyTop = 3;
  View->BodyHeight = View->ScreenRows - 6;
  if (View->Columns >= 60) {
    View->LeftWidth = View->Columns * 2 / 3;
    View->HelpColumn = View->LeftWidth + 2;
    View->HelpWidth = View->Columns - View->HelpColumn - 1;
  } else {
    View->LeftWidth = View->Columns;
    View->HelpColumn = View->Columns;
    View->HelpWidth = 0;
  }
  View->PromptWidth = (View->LeftWidth - 3) / 2;
  View->ValueColumn = 2 + View->PromptWidth;
  View->ValueWidth = View->LeftWidth - View->ValueColumn - 1;
  MeasureRows(View);
}

VOID KeepVisible(FORM_VIEW *View) {
  if (View->Current >= View->Count || !View->FollowHighlight) {
    return;
  }
  if (View->Current < View->Top) {
    View->Top = View->Current;
  }
  for (;;) {
    UINTN Used = 0;
    for (UINTN Index = View->Top; Index <= View->Current; Index++) {
      Used += View->Rows[Index].Height;
    }
    if (Used <= View->BodyHeight || View->Top == View->Current) {
      return;
    }
    View->Top++;
  }
}

// ---------------------------------------------------------------------------
// Drawing.

// " Title " of a menu into Label (TE_MAX_COLUMNS + 1 characters); its length.
UINTN MenuLabel(FORM_VIEW *View, UINT32 Index, CHAR16 *Label) {
  FB_MENU_ENTRY *Menu = &View->Menus[Index];
  CHAR16 *Title = nullptr;
  if (Menu->FormSet != nullptr) {
    Title = TeGetString(Menu->FormSet->HiiHandle, Menu->FormSet->FormSetTitle);
  } else if (Menu->ProviderWord4 != 0) {
    // Before its form set is loaded a menu is named by the string its
    // provider gives at offset 4.
    Title = TeGetString(Menu->HiiHandle, Menu->ProviderWord4);
  }
  const CHAR16 *Name = Title != nullptr ? Title : u"?";
  UINTN At = 0;
  Label[At++] = u' ';
  for (UINTN Char = 0; Name[Char] != 0 && At + 2 < TE_MAX_COLUMNS; Char++) {
    Label[At++] = Name[Char];
  }
  Label[At++] = u' ';
  Label[At] = 0;
  FreePool(Title);
  return At;
}

VOID DrawMenuBar(FORM_VIEW *View) {
  TeFill(0, 0, View->Columns, 2, TE_ATTR_BAR);
  if (View->MenuCount == 0) {
    CHAR16 *Title = TeGetString(View->Handle, View->FormSet->FormSetTitle);
    if (Title != nullptr) {
      UINTN Length = FB_MIN(TeTextWidth(Title, TE_WHOLE_TEXT), View->Columns);
      TePrintAt((View->Columns - Length) / 2, 0, TE_ATTR_BAR, Title, Length);
      FreePool(Title);
    }
    return;
  }
  // The bar starts late enough for the current menu to show; marks say
  // that more menus lie to the left or right.
  CHAR16 Label[TE_MAX_COLUMNS + 1];
  UINT32 First = 0;
  if (View->CurrentMenu < View->MenuCount) {
    UINTN Room = View->Columns > 2 ? View->Columns - 2 : 0;
    UINTN Used = 0;
    for (UINT32 Index = (UINT32)View->CurrentMenu + 1; Index > 0; Index--) {
      UINTN Width = TeTextWidth(Label, MenuLabel(View, Index - 1, Label)) + 1;
      if (Used + Width > Room && Index - 1 != View->CurrentMenu) {
        break;
      }
      Used += Width;
      First = Index - 1;
    }
  }
  if (First > 0) {
    TePrintAt(0, 0, TE_ATTR_BAR, u"\u25C4", 1);
  }
  UINTN Column = 1;
  for (UINT32 Index = First; Index < View->MenuCount; Index++) {
    UINTN Width = TeTextWidth(Label, MenuLabel(View, Index, Label));
    if (Column + Width + 1 > View->Columns && Index != First) {
      TePrintAt(View->Columns - 1, 0, TE_ATTR_BAR, u"\u25BA", 1);
      break;
    }
    TePrintAt(Column, 0, Index == View->CurrentMenu ? TE_ATTR_BAR_SELECTED : TE_ATTR_BAR, Label, Width);
    Column += Width + 1;
  }
}

VOID DrawTitle(FORM_VIEW *View) {
  CHAR16 *Title = TeGetString(View->Handle, View->Form->FormTitle);
  if (Title != nullptr) {
    UINTN Length = FB_MIN(TeTextWidth(Title, TE_WHOLE_TEXT), View->Columns);
    TePrintAt((View->Columns - Length) / 2, 1, TE_ATTR_BAR, Title, Length);
    FreePool(Title);
  }
  TeHorizontalLine(0, 2, View->Columns, TE_ATTR_BODY);
  TeHorizontalLine(0, View->BodyTop + View->BodyHeight, View->Columns, TE_ATTR_BODY);
}

// The text of one element of an ordered list.
CHAR16 *ElementText(FORM_VIEW *View, const FB_STATEMENT *Statement, UINTN Index) {
  FB_OPTION *Option = TeFindOption(Statement, TeListGet(Statement, Statement->EditBuffer, Index));
  return Option != nullptr ? TeGetString(View->Handle, Option->Option) : nullptr;
}

VOID DrawStatement(FORM_VIEW *View, UINTN Index, UINTN ScreenRow, UINTN RowsLeft) {
  FB_STATEMENT *Statement = View->Rows[Index].Statement;
  BOOLEAN Highlighted = Index == View->Current ? TRUE : FALSE;
  BOOLEAN Dimmed = TeStatementDimmed(Statement);
  UINTN Height = FB_MIN(View->Rows[Index].Height, RowsLeft);
  for (UINTN Line = 0; Line < Height; Line++) {
    TePrintAt(0, ScreenRow + Line, TE_ATTR_BODY, nullptr, View->LeftWidth);
  }
  CHAR16 *Prompt = TeGetString(View->Handle, Statement->Prompt);
  UINTN PromptAttr = Dimmed ? TE_ATTR_DIM : (Highlighted ? TE_ATTR_HIGHLIGHT : TE_ATTR_BODY);
  UINTN ValueAttr = Dimmed ? TE_ATTR_DIM : TE_ATTR_VALUE;
  if (Statement->OpCode == EFI_IFR_SUBTITLE_OP) {
    PromptAttr = Dimmed ? TE_ATTR_DIM : TE_ATTR_SUBTITLE;
  }
  if (Statement->OpCode == EFI_IFR_REF_OP) {
    TePrintAt(0, ScreenRow, PromptAttr, u"\u25BA", 1);
  }
  // A long prompt goes on over the next rows of its column.
  UINTN PromptWidth = PromptWidthOf(View, Statement);
  const CHAR16 *Piece = Prompt;
  for (UINTN Line = 0; Line < Height && Piece != nullptr; Line++) {
    const CHAR16 *Next = nullptr;
    UINTN Length = TeWrapLine(Piece, PromptWidth, &Next);
    CHAR16 Text[TE_MAX_COLUMNS + 1];
    TeCopyLine(Text, FB_ARRAY_SIZE(Text), Piece, Length);
    UINTN Shown = Highlighted ? PromptWidth : TeTextWidth(Text, TE_WHOLE_TEXT);
    TePrintAt(1, ScreenRow + Line, PromptAttr, Text, FB_MAX(Shown, (UINTN)1));
    Piece = Next;
  }
  FreePool(Prompt);
  if (Statement->OpCode == EFI_IFR_SUBTITLE_OP) {
    return;
  }
  if (Statement->OpCode == EFI_IFR_ORDERED_LIST_OP) {
    UINTN Elements = FB_MIN(Height, TeListCount(Statement, Statement->EditBuffer));
    for (UINTN Line = 0; Line < Elements; Line++) {
      CHAR16 *Text = ElementText(View, Statement, Line);
      TePrintAt(View->ValueColumn, ScreenRow + Line, ValueAttr, Text, View->ValueWidth);
      FreePool(Text);
    }
    return;
  }
  if (!HasValueColumn(Statement)) {
    return;  // the prompt has the whole line
  }
  CHAR16 *Value = TeValueText(View->Handle, Statement);
  TePrintAt(View->ValueColumn, ScreenRow, ValueAttr, Value, View->ValueWidth);
  FreePool(Value);
  if (Highlighted && IsDateTime(Statement) && !Dimmed) {
    // The field being edited stands out; digits typed so far replace it.
    CHAR16 Text[32];
    UINTN FieldColumn[3];
    TeFormatDateTime(Statement, Text, FB_ARRAY_SIZE(Text), FieldColumn);
    UINTN Field = gTe.Field < 3 ? gTe.Field : 0;
    UINTN Digits = TeFieldDigits(Statement, Field);
    CHAR16 Piece[6];
    for (UINTN Char = 0; Char < Digits; Char++) {
      Piece[Char] = View->TypedCount != 0
                        ? (Char < View->TypedCount ? View->Typed[Char] : u'_')
                        : Text[FieldColumn[Field] + Char];
    }
    Piece[Digits] = 0;
    UINTN At = View->ValueColumn + 1 + FieldColumn[Field];
    if (At + Digits <= View->ValueColumn + View->ValueWidth) {
      TePrintAt(At, ScreenRow, TE_ATTR_FIELD, Piece, Digits);
    }
  }
}

VOID DrawHelp(FORM_VIEW *View) {
  if (View->HelpWidth == 0) {
    return;
  }
  for (UINTN Line = 0; Line < View->BodyHeight; Line++) {
    TePrintAt(View->LeftWidth, View->BodyTop + Line, TE_ATTR_BODY, u"\u2502", 1);
    TePrintAt(View->LeftWidth + 1, View->BodyTop + Line, TE_ATTR_BODY, nullptr,
              View->Columns - View->LeftWidth - 1);
  }
  CHAR16 *Heading = TeGetString(gTe.BrowserHandle, TE_STR_ITEM_HELP);
  TePrintAt(View->HelpColumn, View->BodyTop, TE_ATTR_SUBTITLE, Heading, View->HelpWidth);
  FreePool(Heading);
  FB_STATEMENT *Statement = CurrentStatement(View);
  CHAR16 *Help = Statement != nullptr ? TeGetString(View->Handle, Statement->Help) : nullptr;
  const CHAR16 *Line = Help;
  for (UINTN Row = View->BodyTop + 2; Line != nullptr && Row < View->BodyTop + View->BodyHeight; Row++) {
    const CHAR16 *Next = nullptr;
    UINTN Length = TeWrapLine(Line, View->HelpWidth, &Next);
    CHAR16 Piece[TE_MAX_COLUMNS + 1];
    TeCopyLine(Piece, FB_ARRAY_SIZE(Piece), Line, Length);
    TePrintAt(View->HelpColumn, Row, TE_ATTR_BODY, Piece, View->HelpWidth);
    Line = Next;
  }
  FreePool(Help);
}

VOID DrawBody(FORM_VIEW *View) {
  KeepVisible(View);
  UINTN Row = View->BodyTop;
  UINTN End = View->BodyTop + View->BodyHeight;
  for (UINTN Index = View->Top; Index < View->Count && Row < End; Index++) {
    DrawStatement(View, Index, Row, End - Row);
    Row += View->Rows[Index].Height;
  }
  for (; Row < End; Row++) {
    TePrintAt(0, Row, TE_ATTR_BODY, nullptr, View->LeftWidth);
  }
  // Marks that more statements lie above or below.
  if (View->Top > 0) {
    TePrintAt(View->LeftWidth - 1, View->BodyTop, TE_ATTR_BODY, u"\u2191", 1);
  }
  if (Row >= End && View->Count > 0) {
    UINTN Used = 0;
    for (UINTN Index = View->Top; Index < View->Count; Index++) {
      Used += View->Rows[Index].Height;
    }
    if (Used > View->BodyHeight) {
      TePrintAt(View->LeftWidth - 1, End - 1, TE_ATTR_BODY, u"\u2193", 1);
    }
  }
  DrawHelp(View);
}

// Appends "  KEY TEXT" of two browser strings to a key-help line, whole or
// not at all.
VOID AddKeyHelp(CHAR16 *Line, UINTN LineChars, EFI_STRING_ID KeyId, EFI_STRING_ID TextId) {
  CHAR16 *Key = TeGetString(gTe.BrowserHandle, KeyId);
  CHAR16 *Text = TeGetString(gTe.BrowserHandle, TextId);
  CHAR16 Piece[TE_MAX_COLUMNS + 1];
  Piece[0] = 0;
  if (Key != nullptr && Text != nullptr && !EFI_ERROR(StrCatS(Piece, FB_ARRAY_SIZE(Piece), u"  ")) &&
      !EFI_ERROR(StrCatS(Piece, FB_ARRAY_SIZE(Piece), Key)) &&
      !EFI_ERROR(StrCatS(Piece, FB_ARRAY_SIZE(Piece), u" ")) &&
      !EFI_ERROR(StrCatS(Piece, FB_ARRAY_SIZE(Piece), Text))) {
    StrCatS(Line, LineChars, Piece);  // a piece that no longer fits is left out
  }
  FreePool(Key);
  FreePool(Text);
}

VOID DrawKeyHelp(FORM_VIEW *View) {
  // The lines are built longer than any screen and cut when drawn.
  CHAR16 First[TE_MAX_COLUMNS * 2];
  CHAR16 Second[TE_MAX_COLUMNS * 2];
  First[0] = Second[0] = 0;
  FB_STATEMENT *Statement = CurrentStatement(View);
  BOOLEAN ValueKeys =
      (Statement != nullptr && Statement->OpCode == EFI_IFR_ACTION_OP && Statement->ValueKeys) ? TRUE : FALSE;
  AddKeyHelp(First, FB_ARRAY_SIZE(First), TE_STR_F1, TE_STR_HELP);
  AddKeyHelp(First, FB_ARRAY_SIZE(First), TE_STR_UP_DOWN, TE_STR_SELECT_ITEM);
  if (ValueKeys) {
    AddKeyHelp(First, FB_ARRAY_SIZE(First), TE_STR_F5_F6, TE_STR_CHANGE_VALUES);
  } else if (Statement != nullptr && TeStatementSteps(Statement)) {
    // Only where the keys can change something.
    AddKeyHelp(First, FB_ARRAY_SIZE(First), TE_STR_PLUS_MINUS, TE_STR_CHANGE_VALUES);
  }
  AddKeyHelp(First, FB_ARRAY_SIZE(First), TE_STR_F9, TE_STR_DEFAULTS);
  AddKeyHelp(Second, FB_ARRAY_SIZE(Second), TE_STR_ESC, TE_STR_EXIT);
  if (gTe.TopLevel && View->MenuCount > 1) {
    AddKeyHelp(Second, FB_ARRAY_SIZE(Second), TE_STR_LEFT_RIGHT, TE_STR_SELECT_MENU);
  }
  if (Statement != nullptr) {
    if (Statement->OpCode == EFI_IFR_REF_OP) {
      AddKeyHelp(Second, FB_ARRAY_SIZE(Second), TE_STR_ENTER, TE_STR_SUB_MENU);
    } else if (Statement->OpCode == EFI_IFR_ACTION_OP || Statement->OpCode == EFI_IFR_RESET_BUTTON_OP) {
      AddKeyHelp(Second, FB_ARRAY_SIZE(Second), TE_STR_ENTER, TE_STR_EXECUTE);
    }
  }
  AddKeyHelp(Second, FB_ARRAY_SIZE(Second), TE_STR_F10, TE_STR_SAVE_EXIT);
  TePrintAt(0, View->ScreenRows - 2, TE_ATTR_BAR, First, View->Columns);
  TePrintAt(0, View->ScreenRows - 1, TE_ATTR_BAR, Second, View->Columns);
}

VOID DrawAll(FORM_VIEW *View) {
  Layout(View);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  Out->EnableCursor(Out, FALSE);
  DrawMenuBar(View);
  DrawTitle(View);
  DrawBody(View);
  DrawKeyHelp(View);
}

VOID DrawBackdrop(VOID *Context) { DrawAll((FORM_VIEW *)Context); }

// Redraws the statements whose values the browser refreshes while it waits.
VOID DrawRefreshed(FORM_VIEW *View) {
  UINTN Row = View->BodyTop;
  UINTN End = View->BodyTop + View->BodyHeight;
  for (UINTN Index = View->Top; Index < View->Count && Row < End; Index++) {
    FB_STATEMENT *Statement = View->Rows[Index].Statement;
    if (Statement->RefreshInterval != 0 || !IsZeroGuid(&Statement->RefreshGroup)) {
      DrawStatement(View, Index, Row, End - Row);
    }
    Row += View->Rows[Index].Height;
  }
}

// ---------------------------------------------------------------------------
// Moving the highlight.

VOID MoveBy(FORM_VIEW *View, BOOLEAN Down) {
  View->TypedCount = 0;
  if (View->Current >= View->Count) {
    // Nothing to choose: the arrows scroll.
    if (Down && View->Top + 1 < View->Count) {
      View->Top++;
    } else if (!Down && View->Top > 0) {
      View->Top--;
    }
    return;
  }
  if (!Down && !View->FollowHighlight) {
    View->FollowHighlight = TRUE;  // Up first brings the highlight back
    return;
  }
  UINTN Index = View->Current;
  while (Down ? Index + 1 < View->Count : Index > 0) {
    Index = Down ? Index + 1 : Index - 1;
    if (TeStatementSelectable(View->Rows[Index].Statement)) {
      View->Current = Index;
      View->FollowHighlight = TRUE;
      gTe.Field = 0;
      return;
    }
  }
  // Nothing further to choose: show what lies beyond (subtitles, texts),
  // a row a key, until the last one is in view.
  if (!Down) {
    View->Top = 0;
    return;
  }
  KeepVisible(View);  // from where the highlight is shown
  UINTN Used = 0;
  for (UINTN Row = View->Top; Row < View->Count; Row++) {
    Used += View->Rows[Row].Height;
  }
  if (Used > View->BodyHeight) {
    View->FollowHighlight = FALSE;
    View->Top++;
  }
}

// ---------------------------------------------------------------------------
// Changing values.

EFI_STATUS SaveValue(const FB_STATEMENT *Statement, SAVED_VALUE *Saved) {
  CopyMem(&Saved->EditValue, &Statement->EditValue, sizeof(FB_VALUE));
  Saved->Buffer = nullptr;
  if (Statement->EditBuffer != nullptr && Statement->ValueBufferSize != 0) {
    Saved->Buffer = (UINT8 *)AllocateCopyPool(Statement->ValueBufferSize, Statement->EditBuffer);
    if (Saved->Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_SUCCESS;
}

BOOLEAN ValueChanged(const FB_STATEMENT *Statement, const SAVED_VALUE *Saved) {
  if (CompareMem(&Saved->EditValue, &Statement->EditValue, sizeof(FB_VALUE)) != 0) {
    return TRUE;
  }
  return (Saved->Buffer != nullptr &&
          CompareMem(Saved->Buffer, Statement->EditBuffer, Statement->ValueBufferSize) != 0)
             ? TRUE
             : FALSE;
}

VOID RestoreValue(FB_STATEMENT *Statement, SAVED_VALUE *Saved) {
  CopyMem(&Statement->EditValue, &Saved->EditValue, sizeof(FB_VALUE));
  if (Saved->Buffer != nullptr) {
    CopyMem(Statement->EditBuffer, Saved->Buffer, Statement->ValueBufferSize);
  }
}

VOID ForgetValue(const FB_STATEMENT *Statement, SAVED_VALUE *Saved) {
  if (Saved->Buffer != nullptr) {
    ZeroMem(Saved->Buffer, Statement->ValueBufferSize);  // it may be a password
    FreePool(Saved->Buffer);
    Saved->Buffer = nullptr;
  }
}

}  // namespace

VOID TeForgetPending(VOID) {
  if (gTe.PendingBeforeBuffer != nullptr) {
    ZeroMem(gTe.PendingBeforeBuffer, gTe.PendingBufferSize);
    FreePool(gTe.PendingBeforeBuffer);
  }
  if (gTe.PendingReportedBuffer != nullptr) {
    ZeroMem(gTe.PendingReportedBuffer, gTe.PendingBufferSize);
    FreePool(gTe.PendingReportedBuffer);
  }
  gTe.PendingBeforeBuffer = nullptr;
  gTe.PendingReportedBuffer = nullptr;
  gTe.PendingBufferSize = 0;
  gTe.PendingForm = nullptr;
  gTe.PendingQuestion = 0;
}

namespace {

// Keeps what a callback question held and what was reported for it; the
// next pass of the form tells whether its driver took the value.
VOID RememberPending(FB_FORM *Form, const FB_STATEMENT *Statement, const SAVED_VALUE *Saved) {
  TeForgetPending();
  if (Statement->QuestionId == 0 || Statement->OpCode == EFI_IFR_PASSWORD_OP) {
    return;
  }
  CopyMem(&gTe.PendingBefore, &Saved->EditValue, sizeof(FB_VALUE));
  CopyMem(&gTe.PendingReported, &Statement->EditValue, sizeof(FB_VALUE));
  if (Saved->Buffer != nullptr) {
    gTe.PendingBeforeBuffer = (UINT8 *)AllocateCopyPool(Statement->ValueBufferSize, Saved->Buffer);
    gTe.PendingReportedBuffer = (UINT8 *)AllocateCopyPool(Statement->ValueBufferSize, Statement->EditBuffer);
    gTe.PendingBufferSize = Statement->ValueBufferSize;
    if (gTe.PendingBeforeBuffer == nullptr || gTe.PendingReportedBuffer == nullptr) {
      TeForgetPending();  // without the copies nothing can be told
      return;
    }
  }
  gTe.PendingForm = Form;
  gTe.PendingQuestion = Statement->QuestionId;
}

BOOLEAN SameValue(const FB_VALUE *Left, const FB_VALUE *Right) {
  UINTN Width = TeOptionWidth(Left->Type);
  if (Left->Type == Right->Type && Width != 0) {
    return TeValueNumber(Left) == TeValueNumber(Right) ? TRUE : FALSE;
  }
  return CompareMem(Left, Right, sizeof(FB_VALUE)) == 0 ? TRUE : FALSE;
}

// TRUE when the question reported last is back at the value it had before:
// its driver refused the new one (a driver that rewrote the value left
// something else).
BOOLEAN PendingRefused(FORM_VIEW *View) {
  if (gTe.PendingForm == nullptr || gTe.PendingForm != View->Form) {
    return FALSE;
  }
  FB_STATEMENT *Found = nullptr;
  FB_FOR_EACH(FB_STATEMENT, Statement, &View->Form->StatementList, StatementLink) {
    if (Statement->QuestionId == gTe.PendingQuestion) {
      Found = Statement;
      break;
    }
  }
  if (Found == nullptr) {
    return FALSE;
  }
  if (gTe.PendingBeforeBuffer != nullptr) {
    if (Found->EditBuffer == nullptr || Found->ValueBufferSize != gTe.PendingBufferSize) {
      return FALSE;
    }
    return (CompareMem(Found->EditBuffer, gTe.PendingBeforeBuffer, gTe.PendingBufferSize) == 0 &&
            CompareMem(gTe.PendingBeforeBuffer, gTe.PendingReportedBuffer, gTe.PendingBufferSize) != 0)
               ? TRUE
               : FALSE;
  }
  return (SameValue(&Found->EditValue, &gTe.PendingBefore) &&
          !SameValue(&gTe.PendingBefore, &gTe.PendingReported))
             ? TRUE
             : FALSE;
}

VOID ShowRefusal(VOID) {
  CHAR16 *Title = TeGetString(gTe.BrowserHandle, TE_STR_MESSAGE);
  CHAR16 *Lines[1] = {(CHAR16 *)u"The new value was refused; the setting keeps its previous value."};
  TeShowMessage(Title, TE_ATTR_POPUP_ERROR, 1, Lines);
  FreePool(Title);
}

// Reports a changed value. EFI_SUCCESS: the browser took it (the form
// returns). Anything else: the old value is back and the form stays.
EFI_STATUS ReportValue(FORM_VIEW *View, FB_STATEMENT *Statement, SAVED_VALUE *Saved) {
  if (!ValueChanged(Statement, Saved)) {
    return EFI_NOT_STARTED;
  }
  FB_VALUE_ARGS Arguments;
  ZeroMem(&Arguments, sizeof(Arguments));
  Arguments.Form = View->Form;
  Arguments.Statement = Statement;
  // A question with a callback keeps the value to itself until its driver
  // has accepted it, so that a refusal is undone from the storage.
  BOOLEAN Callback = (Statement->HeaderFlags & EFI_IFR_FLAG_CALLBACK) != 0 ? TRUE : FALSE;
  Arguments.SkipStorage = Callback ? 1 : 0;
  BOOLEAN Password = Statement->OpCode == EFI_IFR_PASSWORD_OP ? TRUE : FALSE;
  BOOLEAN Typed = (Password && Statement->EditBuffer != nullptr && Statement->ValueBufferSize >= 2 &&
                   (Statement->EditBuffer[0] | Statement->EditBuffer[1]) != 0)
                      ? TRUE
                      : FALSE;
  EFI_STATUS Status = Dispatch(FB_USER_VALUE_CHANGED, &Arguments);
  if (EFI_ERROR(Status)) {
    RestoreValue(Statement, Saved);
  } else if (Password) {
    TeRememberPassword(Statement, Typed);
  } else if (Callback) {
    RememberPending(View->Form, Statement, Saved);
  }
  return Status;
}

// Moves a one-of question to the next or previous shown option.
VOID StepOption(FB_STATEMENT *Statement, BOOLEAN Up) {
  FB_OPTION *Current = TeFindOption(Statement, TeValueNumber(&Statement->EditValue));
  FB_OPTION *First = nullptr, *Last = nullptr, *Before = nullptr, *After = nullptr;
  BOOLEAN Seen = FALSE;
  FB_FOR_EACH(FB_OPTION, Option, &Statement->OptionList, OptionLink) {
    if (!TeOptionShown(Option)) {
      continue;
    }
    if (First == nullptr) First = Option;
    Last = Option;
    if (Option == Current) {
      Seen = TRUE;
    } else if (!Seen) {
      Before = Option;
    } else if (After == nullptr) {
      After = Option;
    }
  }
  FB_OPTION *Next = Up ? (After != nullptr ? After : First) : (Before != nullptr ? Before : Last);
  if (Current == nullptr) {
    Next = First;
  }
  if (Next != nullptr) {
    CopyMem(&Statement->EditValue, &Next->Value, sizeof(FB_VALUE));
  }
}

// Applies the digits typed into a date or time field.
BOOLEAN ApplyTyped(FORM_VIEW *View, FB_STATEMENT *Statement) {
  if (View->TypedCount == 0) {
    return FALSE;
  }
  UINTN Value = 0;
  for (UINTN Index = 0; Index < View->TypedCount; Index++) {
    Value = Value * 10 + (UINTN)(View->Typed[Index] - u'0');
  }
  View->TypedCount = 0;
  return TeSetField(Statement, gTe.Field, Value);
}

VOID MoveField(FB_STATEMENT *Statement, BOOLEAN Right) {
  UINTN Field = gTe.Field;
  for (UINTN Tries = 0; Tries < 3; Tries++) {
    Field = Right ? (Field + 1) % 3 : (Field + 2) % 3;
    if (TeFieldShown(Statement, Field)) {
      gTe.Field = Field;
      return;
    }
  }
}

// Handles a key that changes the highlighted question's value. EFI_SUCCESS
// when an action was reported and the form ends; EFI_NOT_STARTED when the
// form goes on; an allocation or console failure.
EFI_STATUS ChangeValue(FORM_VIEW *View, FB_STATEMENT *Statement, EFI_KEY_DATA *Key) {
  UINT16 Scan = Key->Key.ScanCode;
  CHAR16 Char = Key->Key.UnicodeChar;
  BOOLEAN Enter = Char == CHAR_CARRIAGE_RETURN ? TRUE : FALSE;
  BOOLEAN Up = (Char == u'+' || Scan == SCAN_F6) ? TRUE : FALSE;
  BOOLEAN Step = (Up || Char == u'-' || Scan == SCAN_F5) ? TRUE : FALSE;
  BOOLEAN Digit = (Char >= u'0' && Char <= u'9') ? TRUE : FALSE;
  SAVED_VALUE Saved;
  if (EFI_ERROR(SaveValue(Statement, &Saved))) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Edit = EFI_NOT_STARTED;  // no new value
  switch (Statement->OpCode) {
    case EFI_IFR_ONE_OF_OP:
      if (Enter) {
        Edit = TeEditOneOf(View->Handle, Statement);
      } else if (Step) {
        StepOption(Statement, Up);
        Edit = EFI_SUCCESS;
      }
      break;
    case EFI_IFR_CHECKBOX_OP:
      if (Enter || Step || Char == u' ') {
        Statement->EditValue.Value.b = Statement->EditValue.Value.b != 0 ? 0 : 1;
        Edit = EFI_SUCCESS;
      }
      break;
    case EFI_IFR_NUMERIC_OP:
      if (Enter) {
        Edit = TeEditNumber(View->Handle, Statement);
      } else if (Step) {
        TeSetNumberValue(Statement, TeStepNumber(Statement, TeNumberValue(Statement), Up));
        Edit = EFI_SUCCESS;
      }
      break;
    case EFI_IFR_STRING_OP:
    case EFI_IFR_PASSWORD_OP:
      if (Enter) {
        Edit = TeEditString(View->Handle, Statement);
      }
      break;
    case EFI_IFR_ORDERED_LIST_OP:
      if (Enter) {
        Edit = TeEditOrderedList(View->Handle, Statement);
      }
      break;
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
      if (!TeFieldShown(Statement, gTe.Field)) {
        MoveField(Statement, TRUE);
      }
      if (Digit) {
        View->Typed[View->TypedCount++] = Char;
        if (View->TypedCount >= TeFieldDigits(Statement, gTe.Field)) {
          Edit = ApplyTyped(View, Statement) ? EFI_SUCCESS : EFI_NOT_STARTED;
        }
      } else if (Enter) {
        if (!ApplyTyped(View, Statement)) {
          MoveField(Statement, TRUE);  // Enter without digits moves on
        } else {
          Edit = EFI_SUCCESS;
        }
      } else if (Step) {
        View->TypedCount = 0;
        TeStepField(Statement, gTe.Field, Up);
        Edit = EFI_SUCCESS;
      } else if (Char == CHAR_BACKSPACE && View->TypedCount > 0) {
        View->TypedCount--;
      }
      break;
    default:
      break;
  }
  EFI_STATUS Status = EFI_NOT_STARTED;
  if (Edit == TE_EDIT_SAVE_EXIT) {
    // F10 while typing a number: the number stands, then save and exit.
    Status = ReportHotKey(SCAN_F10, 0, 0, Statement);
    if (EFI_ERROR(Status)) {
      RestoreValue(Statement, &Saved);
      Status = EFI_NOT_STARTED;
    }
  } else if (Edit == EFI_SUCCESS) {
    Status = ReportValue(View, Statement, &Saved);
    if (Status != EFI_SUCCESS) {
      Status = EFI_NOT_STARTED;  // refused: the old value is back
    }
  } else if (EFI_ERROR(Edit) && Edit != EFI_ABORTED) {
    RestoreValue(Statement, &Saved);
    Status = Edit;  // the console failed
  } else {
    RestoreValue(Statement, &Saved);
  }
  ForgetValue(Statement, &Saved);
  return Status;
}

// The menu that offers the Exit page, or MenuCount.
UINTN ExitMenu(const FORM_VIEW *View) {
  for (UINT32 Index = 0; Index < View->MenuCount; Index++) {
    if ((View->Menus[Index].ProviderWord6 & FB_MENU_EXIT_PAGE) != 0) {
      return Index;
    }
  }
  return View->MenuCount;
}

// The keys of this screen for the help popup: pairs of browser string ids
// (key, what it does) into Keys (room for 12 pairs); their count.
UINTN KeyOverview(const FORM_VIEW *View, const FB_STATEMENT *Statement, EFI_STRING_ID *Keys) {
  UINTN Count = 0;
  auto Add = [&](EFI_STRING_ID Key, EFI_STRING_ID Text) {
    Keys[2 * Count] = Key;
    Keys[2 * Count + 1] = Text;
    Count++;
  };
  Add(TE_STR_F1, TE_STR_HELP);
  Add(TE_STR_UP_DOWN, TE_STR_SELECT_ITEM);
  if (gTe.TopLevel && View->MenuCount > 1) {
    Add(TE_STR_LEFT_RIGHT, TE_STR_SELECT_MENU);
  }
  if (Statement != nullptr && Statement->OpCode == EFI_IFR_ACTION_OP && Statement->ValueKeys) {
    Add(TE_STR_F5_F6, TE_STR_CHANGE_VALUES);
  } else if (Statement != nullptr && TeStatementSteps(Statement)) {
    Add(TE_STR_PLUS_MINUS, TE_STR_CHANGE_VALUES);
  }
  if (Statement != nullptr && Statement->OpCode == EFI_IFR_REF_OP) {
    Add(TE_STR_ENTER, TE_STR_SUB_MENU);
  } else if (Statement != nullptr &&
             (Statement->OpCode == EFI_IFR_ACTION_OP || Statement->OpCode == EFI_IFR_RESET_BUTTON_OP)) {
    Add(TE_STR_ENTER, TE_STR_EXECUTE);
  }
  Add(TE_STR_F9, TE_STR_DEFAULTS);
  Add(TE_STR_F10, TE_STR_SAVE_EXIT);
  Add(TE_STR_ESC, TE_STR_EXIT);
  return Count;
}

// ---------------------------------------------------------------------------
// One key on the form. EFI_SUCCESS: an action was reported, the form ends.
// EFI_NOT_STARTED: the form goes on. Other errors end the form.

EFI_STATUS HandleKey(FORM_VIEW *View, EFI_KEY_DATA *Key, BOOLEAN *Redraw) {
  UINT16 Scan = Key->Key.ScanCode;
  CHAR16 Char = Key->Key.UnicodeChar;
  FB_STATEMENT *Statement = CurrentStatement(View);
  EFI_STATUS Status = EFI_NOT_STARTED;
  *Redraw = FALSE;

  // A date or time question takes the arrows left and right for its fields.
  if (IsDateTime(Statement) && (Scan == SCAN_LEFT || Scan == SCAN_RIGHT)) {
    View->TypedCount = 0;
    MoveField(Statement, Scan == SCAN_RIGHT ? TRUE : FALSE);
    *Redraw = TRUE;
    return EFI_NOT_STARTED;
  }
  switch (Scan) {
    case SCAN_UP:
    case SCAN_DOWN:
      MoveBy(View, Scan == SCAN_DOWN ? TRUE : FALSE);
      *Redraw = TRUE;
      return EFI_NOT_STARTED;
    case SCAN_PAGE_UP:
    case SCAN_PAGE_DOWN:
      for (UINTN Step = 0; Step + 1 < View->BodyHeight; Step++) {
        MoveBy(View, Scan == SCAN_PAGE_DOWN ? TRUE : FALSE);
      }
      *Redraw = TRUE;
      return EFI_NOT_STARTED;
    case SCAN_HOME:
    case SCAN_END:
      for (UINTN Step = 0; Step < View->Count; Step++) {
        MoveBy(View, Scan == SCAN_END ? TRUE : FALSE);
      }
      *Redraw = TRUE;
      return EFI_NOT_STARTED;
    case SCAN_LEFT:
    case SCAN_RIGHT:
      if (gTe.TopLevel && View->MenuCount > 1) {
        UINTN From = View->CurrentMenu < View->MenuCount ? View->CurrentMenu : 0;
        FB_MENU_ARGS Arguments;
        Arguments.Index = (UINT32)((Scan == SCAN_RIGHT ? From + 1 : From + View->MenuCount - 1) %
                                   View->MenuCount);
        Status = Dispatch(FB_USER_SELECT_MENU, &Arguments);
      }
      break;
    case SCAN_ESC: {
      // A top-level form has nothing to go back to: Esc leads to the Exit
      // page when a menu offers one.
      UINTN Exit = gTe.TopLevel ? ExitMenu(View) : View->MenuCount;
      if (Exit < View->MenuCount && Exit != View->CurrentMenu) {
        FB_MENU_ARGS Arguments;
        Arguments.Index = (UINT32)Exit;
        Status = Dispatch(FB_USER_SELECT_MENU, &Arguments);
        break;
      }
      EFI_HII_REF Back;
      ZeroMem(&Back, sizeof(Back));
      Back.FormId = FB_FORM_ID_BACK;
      Status = Dispatch(FB_USER_GOTO_FORM, &Back);
      break;
    }
    case SCAN_F1: {
      EFI_STRING_ID Keys[2 * 12];
      UINTN KeyCount = KeyOverview(View, Statement, Keys);
      TeShowHelp(View->Handle, Statement, Keys, KeyCount);
      *Redraw = TRUE;
      return EFI_NOT_STARTED;
    }
    case SCAN_F9:
    case SCAN_F10:
      Status = ReportHotKey(Scan, 0, Key->KeyState.KeyShiftState, Statement);
      *Redraw = TRUE;
      break;
    default:
      break;
  }
  if (Scan == SCAN_LEFT || Scan == SCAN_RIGHT || Scan == SCAN_ESC || Scan == SCAN_F9 ||
      Scan == SCAN_F10) {
    return Status == EFI_SUCCESS ? EFI_SUCCESS : EFI_NOT_STARTED;
  }
  if (Statement == nullptr) {
    return EFI_NOT_STARTED;
  }
  // An action question with value keys hands its keys to its driver.
  if (Statement->OpCode == EFI_IFR_ACTION_OP && Statement->ValueKeys &&
      (Char == u'+' || Char == u'-' || Scan == SCAN_F5 || Scan == SCAN_F6 || Scan == SCAN_DELETE)) {
    Status = ReportHotKey(Scan, Char, Key->KeyState.KeyShiftState, Statement);
    *Redraw = TRUE;
    return Status == EFI_SUCCESS ? EFI_SUCCESS : EFI_NOT_STARTED;
  }
  if (Char == CHAR_CARRIAGE_RETURN &&
      (Statement->OpCode == EFI_IFR_REF_OP || Statement->OpCode == EFI_IFR_ACTION_OP ||
       Statement->OpCode == EFI_IFR_RESET_BUTTON_OP)) {
    FB_STATEMENT_ARGS Arguments = {Statement, 0};
    Status = Dispatch(FB_USER_SELECT_STATEMENT, &Arguments);
    *Redraw = TRUE;
    return Status == EFI_SUCCESS ? EFI_SUCCESS : EFI_NOT_STARTED;
  }
  if (!TeStatementEditable(Statement)) {
    return EFI_NOT_STARTED;
  }
  Status = ChangeValue(View, Statement, Key);
  *Redraw = TRUE;  // values, typed digits, fields or an editor's popup
  return Status;
}

VOID ReleaseView(FORM_VIEW *View) {
  FreePool(View->Rows);
  View->Rows = nullptr;
}

}  // namespace

EFI_STATUS TeShowForm(VOID) {
  FORM_VIEW View;
  ZeroMem(&View, sizeof(View));
  EFI_STATUS Status = gTe.Core->GetCurrentSelection(&View.FormSet, &View.Form);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (View.FormSet == nullptr || View.Form == nullptr) {
    return EFI_NOT_FOUND;
  }
  View.Handle = View.FormSet->HiiHandle;
  if (EFI_ERROR(gTe.Core->GetMenuList(&View.MenuCount, &View.Menus)) || View.Menus == nullptr) {
    View.MenuCount = 0;
  }
  View.CurrentMenu = View.MenuCount;
  for (UINT32 Index = 0; Index < View.MenuCount; Index++) {
    if (View.Menus[Index].FormSet == View.FormSet ||
        (View.Menus[Index].FormSet == nullptr && View.Menus[Index].HiiHandle == View.Handle)) {
      View.CurrentMenu = Index;
      break;
    }
  }
  TeReadLanguage();  // the browser may have changed it since the last form
  Status = BuildRows(&View);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Layout(&View);
  ChooseHighlight(&View);
  gTe.Backdrop = DrawBackdrop;
  gTe.BackdropContext = &View;
  DrawAll(&View);
  BOOLEAN Refused = PendingRefused(&View);
  TeForgetPending();
  if (Refused) {
    ShowRefusal();
    DrawAll(&View);
  }
  for (;;) {
    EFI_KEY_DATA Key;
    Status = TeReadKey(&Key, TRUE);
    if (Status == EFI_TIMEOUT) {
      if (TeUpdateScreenSize()) {
        DrawAll(&View);
      } else {
        DrawRefreshed(&View);
      }
      continue;
    }
    if (EFI_ERROR(Status)) {
      break;
    }
    BOOLEAN Redraw = FALSE;
    Status = HandleKey(&View, &Key, &Redraw);
    if (Status != EFI_NOT_STARTED) {
      break;  // an action was reported, or the console failed
    }
    if (Redraw) {
      DrawAll(&View);
    }
  }
  gTe.Backdrop = nullptr;
  gTe.BackdropContext = nullptr;
  gTe.LastForm = View.Form;
  gTe.LastStatement = CurrentStatement(&View);
  gTe.LastTop = View.Top;
  ReleaseView(&View);
  return Status;
}

// Popups and dialogs drawn over whatever is on the screen: a frame with a
// title, wrapped lines of text and a footer (a hint, buttons or an input).
#include "display/terminal_internal.h"

namespace {

// Columns of the longest piece between line breaks of Text.
UINTN LongestSegment(const CHAR16 *Text) {
  // Null gives 0. Each piece between breaks is measured on its own, so "AB\r\nCDEF" gives 4, and a
  // run of CR and LF counts as one break.
  UINTN Longest = 0;
  while (Text != nullptr && *Text != 0) {
    UINTN Length = 0;
    while (Text[Length] != 0 && Text[Length] != u'\r' && Text[Length] != u'\n') {
      Length++;
    }
    Longest = FB_MAX(Longest, TeTextWidth(Text, Length));
    Text += Length;
    while (*Text == u'\r' || *Text == u'\n') {
      Text++;
    }
  }
  return Longest;
}

// Sums the label widths plus 5 columns a button: two for "[ ", two for " ]" and one for the gap.
// "Yes" and "No" make 8 + 7 = 15, which includes a gap after the last button.
UINT32 ButtonsWidth(UINT32 ButtonCount, CHAR16 *const *Buttons) {
  UINTN Width = 0;
  for (UINT32 Index = 0; Index < ButtonCount; Index++) {
    Width += TeTextWidth(Buttons[Index], TE_WHOLE_TEXT) + 5;  // "[ x ]" and a gap
  }
  return (UINT32)Width;
}

// Centres the row of buttons in the text area. When they need more than InnerWidth they start at
// its left edge, and TePrintAt clips them at the edge of the screen.
VOID DrawButtons(const TE_POPUP *Popup, UINT32 ButtonCount, CHAR16 *const *Buttons, UINT32 Selected) {
  UINTN Total = ButtonsWidth(ButtonCount, Buttons);
  UINTN Column = Popup->InnerColumn + (Popup->InnerWidth > Total ? (Popup->InnerWidth - Total) / 2 : 0);
  for (UINT32 Index = 0; Index < ButtonCount; Index++) {
    const CHAR16 *Label = Buttons[Index] != nullptr ? Buttons[Index] : u"";
    UINTN Length = StrLen(Label);
    CHAR16 Text[TE_MAX_COLUMNS + 1];
    UINTN At = 0;
    Text[At++] = u'[';
    Text[At++] = u' ';
    // Stops early enough to leave room for the closing " ]" and the terminator, however long the
    // label is.
    for (UINTN Char = 0; Char < Length && At + 3 < TE_MAX_COLUMNS; Char++) {
      Text[At++] = Label[Char];
    }
    Text[At++] = u' ';
    Text[At++] = u']';
    Text[At] = 0;
    // Measured in columns, not characters, because a wide glyph takes two; the next button's
    // position depends on it.
    UINTN Columns = TeTextWidth(Text, At);
    TePrintAt(Column, Popup->FooterRow, Index == Selected ? TE_ATTR_POPUP_SELECTED : Popup->Attribute,
              Text, Columns);
    Column += Columns + 1;
  }
}

}  // namespace

VOID TeDrawPopup(TE_POPUP *Popup, const CHAR16 *Title, UINT32 LineCount, CHAR16 *const *Lines,
                 UINTN FooterWidth, UINTN FooterRows, UINTN Attribute) {
  // The layout must use the current size. This also records that size in gTe, so TePopupKey
  // reports just the changes that come after this drawing.
  TeUpdateScreenSize();
  // The frame adds 4 columns to the text (two borders, two blanks); the other 2 leave a margin
  // beside it. At 80 columns the text gets at most 74 and the frame 78, starting at column 1.
  UINTN MaxInner = gTe.Columns > 6 ? gTe.Columns - 6 : 1;
  UINTN Inner = FB_MAX(FooterWidth, LongestSegment(Title));
  for (UINT32 Index = 0; Index < LineCount; Index++) {
    Inner = FB_MAX(Inner, LongestSegment(Lines[Index]));
  }
  Inner = FB_MIN(FB_MAX(Inner, (UINTN)20), MaxInner);
  UINTN TextRows = 0;
  for (UINT32 Index = 0; Index < LineCount; Index++) {
    UINTN Count = TeWrapCount(Lines[Index], Inner);
    // An empty line still takes a row, matching the drawing loop below; otherwise the frame would
    // come out too short.
    TextRows += Count != 0 ? Count : 1;
  }
  BOOLEAN HasTitle = (Title != nullptr && Title[0] != 0) ? TRUE : FALSE;
  UINTN TitleRows = HasTitle ? 2 : 0;
  // The 5 rows are two borders, the blank row above the footer and a margin above and below the
  // frame. With 25 rows, a title and one footer row, 17 rows of text remain and the frame is 23
  // high.
  UINTN MaxText = gTe.Rows > TitleRows + FooterRows + 5 ? gTe.Rows - TitleRows - FooterRows - 5 : 1;
  TextRows = FB_MIN(TextRows, MaxText);  // what does not fit is cut off
  UINTN Height = 2 + TitleRows + TextRows + (FooterRows != 0 ? FooterRows + 1 : 0);
  UINTN Width = Inner + 4;
  Popup->Attribute = Attribute;
  Popup->Column = gTe.Columns > Width ? (gTe.Columns - Width) / 2 : 0;
  Popup->Row = gTe.Rows > Height ? (gTe.Rows - Height) / 2 : 0;
  Popup->InnerColumn = Popup->Column + 2;
  Popup->InnerWidth = Inner;
  TeFrame(Popup->Column, Popup->Row, Width, Height, Attribute);
  UINTN Row = Popup->Row + 1;
  if (HasTitle) {
    UINTN Length = FB_MIN(TeTextWidth(Title, TE_WHOLE_TEXT), Inner);
    TePrintAt(Popup->InnerColumn + (Inner - Length) / 2, Row, Attribute, Title, Length);
    CHAR16 Rule[TE_MAX_COLUMNS + 1];
    // Inner is at least 1, so the rule is at least 5 wide and both end positions below exist.
    UINTN RuleWidth = FB_MIN(Width, (UINTN)TE_MAX_COLUMNS);
    for (UINTN Index = 0; Index < RuleWidth; Index++) {
      Rule[Index] = 0x2500;
    }
    // The ends are tee pieces that join the rule to the side borders TeFrame has already drawn, so
    // this must come after the frame.
    Rule[0] = 0x251C;
    Rule[RuleWidth - 1] = 0x2524;
    Rule[RuleWidth] = 0;
    TePrintAt(Popup->Column, Row + 1, Attribute, Rule, RuleWidth);
    Row += 2;
  }
  UINTN Shown = 0;
  // Shown counts screen rows, not entries of Lines, so a long wrapped line can be cut in the
  // middle once TextRows is reached.
  for (UINT32 Index = 0; Index < LineCount && Shown < TextRows; Index++) {
    const CHAR16 *Line = Lines[Index];
    if (Line == nullptr || Line[0] == 0) {
      Shown++;
      Row++;
      continue;
    }
    while (Line != nullptr && Line[0] != 0 && Shown < TextRows) {
      const CHAR16 *Next = nullptr;
      UINTN Length = TeWrapLine(Line, Inner, &Next);
      CHAR16 Piece[TE_MAX_COLUMNS + 1];
      TeCopyLine(Piece, FB_ARRAY_SIZE(Piece), Line, Length);
      TePrintAt(Popup->InnerColumn, Row, Attribute, Piece, Inner);
      Row++;
      Shown++;
      Line = Next;
    }
  }
  // Leaves one blank row between the text and the footer, the extra row counted in Height.
  Popup->FooterRow = Row + 1;
}

VOID TeShowMessage(const CHAR16 *Title, UINTN Attribute, UINT32 LineCount, CHAR16 *const *Lines) {
  CHAR16 *Hint = TeGetString(gTe.BrowserHandle, TE_STR_PRESS_ENTER);
  const CHAR16 *Footer = Hint != nullptr ? Hint : u"Press ENTER to continue";
  UINTN FooterWidth = TeTextWidth(Footer, TE_WHOLE_TEXT);
  // The outer loop draws the popup, the inner one reads keys. A size change goes back to the outer
  // loop for a new layout; keys other than Enter and Esc are ignored.
  for (BOOLEAN Done = FALSE; !Done;) {
    TE_POPUP Popup;
    TeDrawPopup(&Popup, Title, LineCount, Lines, FooterWidth, 1, Attribute);
    UINTN Length = FB_MIN(FooterWidth, Popup.InnerWidth);
    TePrintAt(Popup.InnerColumn + (Popup.InnerWidth - Length) / 2, Popup.FooterRow, Attribute, Footer,
              Length);
    for (;;) {
      EFI_KEY_DATA Key;
      EFI_STATUS Status = TePopupKey(&Key);
      if (Status == TE_POPUP_REDRAW) {
        break;
      }
      // A read error also closes the message, since waiting on a failing console could loop
      // forever. Status is tested before Key, which need not hold a keystroke after an error.
      if (EFI_ERROR(Status) || Key.Key.UnicodeChar == CHAR_CARRIAGE_RETURN ||
          Key.Key.ScanCode == SCAN_ESC) {
        Done = TRUE;
        break;
      }
    }
  }
  FreePool(Hint);
}

// Returns the index of the chosen button, or 0xFFFFFFFF for Esc, a read error, or Enter when there
// are no buttons. An Initial out of range selects the first button.
UINT32 TeShowDialog(const CHAR16 *Title, UINT32 LineCount, CHAR16 *const *Lines, UINT32 ButtonCount,
                    CHAR16 *const *Buttons, UINT32 Initial, UINTN Attribute) {
  TE_POPUP Popup;
  BOOLEAN Draw = TRUE;
  UINT32 Selected = Initial < ButtonCount ? Initial : 0;
  for (;;) {
    // The frame and text are drawn at the start and after a size change; moving the selection
    // repaints just the buttons.
    if (Draw) {
      TeDrawPopup(&Popup, Title, LineCount, Lines, ButtonsWidth(ButtonCount, Buttons), 1, Attribute);
      Draw = FALSE;
    }
    DrawButtons(&Popup, ButtonCount, Buttons, Selected);
    EFI_KEY_DATA Key;
    EFI_STATUS Status = TePopupKey(&Key);
    // Must come before Key is looked at: a key read during the resize is held and handed out again
    // by the next TePopupKey, so acting on it here would handle it twice.
    if (Status == TE_POPUP_REDRAW) {
      Draw = TRUE;
      continue;
    }
    if (EFI_ERROR(Status)) {
      return 0xFFFFFFFF;
    }
    if (Key.Key.ScanCode == SCAN_ESC) {
      return 0xFFFFFFFF;  // closed without a choice
    }
    if (Key.Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      return ButtonCount != 0 ? Selected : 0xFFFFFFFF;
    }
    // Without buttons the remainders below would divide by zero.
    if (ButtonCount == 0) {
      continue;
    }
    if (Key.Key.ScanCode == SCAN_RIGHT || Key.Key.ScanCode == SCAN_DOWN ||
        Key.Key.UnicodeChar == CHAR_TAB) {
      Selected = (Selected + 1) % ButtonCount;
    } else if (Key.Key.ScanCode == SCAN_LEFT || Key.Key.ScanCode == SCAN_UP) {
      // ButtonCount is added first so the unsigned value does not go below zero: with 3 buttons, 0
      // becomes (0 + 3 - 1) % 3 = 2.
      Selected = (Selected + ButtonCount - 1) % ButtonCount;
    } else {
      // The first letter of a button chooses it.
      for (UINT32 Index = 0; Index < ButtonCount; Index++) {
        CHAR16 Char = Key.Key.UnicodeChar;
        CHAR16 First = Buttons[Index] != nullptr ? Buttons[Index][0] : 0;
        // Case is folded for a to z alone; other characters must match exactly. If two buttons
        // share a letter, the earlier one is taken, without waiting for Enter.
        if (Char >= u'a' && Char <= u'z') Char = (CHAR16)(Char - u'a' + u'A');
        if (First >= u'a' && First <= u'z') First = (CHAR16)(First - u'a' + u'A');
        // Keys such as the function keys carry character 0, which would otherwise match a null or
        // empty label.
        if (Char != 0 && Char == First) {
          return Index;
        }
      }
    }
  }
}

VOID TeShowHelp(EFI_HII_HANDLE Handle, const FB_STATEMENT *Statement, const EFI_STRING_ID *Keys,
                UINTN KeyCount) {
  CHAR16 *Title = TeGetString(gTe.BrowserHandle, TE_STR_HELP);
  CHAR16 *Text = Statement != nullptr ? TeGetString(Handle, Statement->Help) : nullptr;
  // The item's help, a blank line, then one line a key.
  UINTN LineCount = 0;
  // Room for the help text, the blank line and one line for each key pair.
  CHAR16 **Lines = (CHAR16 **)AllocateZeroPool((KeyCount + 2) * sizeof(CHAR16 *));
  if (Lines == nullptr) {
    FreePool(Text);
    FreePool(Title);
    return;
  }
  if (Text != nullptr && Text[0] != 0) {
    Lines[LineCount++] = Text;
    Lines[LineCount++] = (CHAR16 *)u"";
  }
  // Entries from here on are allocated below and freed one by one at the end. Those before it are
  // Text, which is freed separately, and a literal that must not be freed.
  UINTN FirstKey = LineCount;
  for (UINTN Index = 0; Index < KeyCount; Index++) {
    CHAR16 *Key = TeGetString(gTe.BrowserHandle, Keys[2 * Index]);
    CHAR16 *What = TeGetString(gTe.BrowserHandle, Keys[2 * Index + 1]);
    // A pair with either string missing is left out, so LineCount can end up lower than the
    // array's size.
    if (Key != nullptr && What != nullptr) {
      // The 10 extra characters cover up to 8 padding spaces, the separating space and the
      // terminator.
      UINTN Size = (StrLen(Key) + StrLen(What) + 10) * sizeof(CHAR16);
      CHAR16 *Line = (CHAR16 *)AllocateZeroPool(Size);
      if (Line != nullptr) {
        StrCpyS(Line, Size / sizeof(CHAR16), Key);
        // Keys line up in a column of their own.
        for (UINTN Pad = 0; Pad < 8 && TeTextWidth(Line, TE_WHOLE_TEXT) < 6; Pad++) {
          StrCatS(Line, Size / sizeof(CHAR16), u" ");
        }
        StrCatS(Line, Size / sizeof(CHAR16), u" ");
        StrCatS(Line, Size / sizeof(CHAR16), What);
        Lines[LineCount++] = Line;
      }
    }
    FreePool(Key);
    FreePool(What);
  }
  // Returns once the user closes the popup. The lines are used again on every redraw, so they can
  // be freed only after this call.
  TeShowMessage(Title != nullptr ? Title : u"Help", TE_ATTR_POPUP, (UINT32)LineCount, Lines);
  for (UINTN Index = FirstKey; Index < LineCount; Index++) {
    FreePool(Lines[Index]);
  }
  FreePool(Lines);
  FreePool(Text);
  FreePool(Title);
}

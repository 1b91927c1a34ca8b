// Drawing on the system table's text console and reading its keys.
#include "display/terminal_internal.h"

TE_STATE gTe;

BOOLEAN TeUpdateScreenSize(VOID) {
  UINTN Columns = 80, Rows = 25;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  if (Out != nullptr && Out->Mode != nullptr && Out->Mode->Mode >= 0) {
    UINTN ModeColumns = 0, ModeRows = 0;
    if (!EFI_ERROR(Out->QueryMode(Out, (UINTN)Out->Mode->Mode, &ModeColumns, &ModeRows))) {
      Columns = ModeColumns;
      Rows = ModeRows;
    }
  }
  // A console may report any size: keep it within what the layout handles.
  Columns = FB_MIN(Columns, (UINTN)TE_MAX_COLUMNS);
  Rows = FB_MIN(Rows, (UINTN)TE_MAX_ROWS);
  BOOLEAN Changed = (Columns != gTe.Columns || Rows != gTe.Rows) ? TRUE : FALSE;
  gTe.Columns = Columns;
  gTe.Rows = Rows;
  return Changed;
}

VOID TePrintAt(UINTN Column, UINTN Row, UINTN Attribute, const CHAR16 *Text, UINTN Width) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  if (Out == nullptr || Row >= gTe.Rows || Column >= gTe.Columns || Width == 0) {
    return;
  }
  Width = FB_MIN(Width, gTe.Columns - Column);
  if (Row + 1 == gTe.Rows && Column + Width == gTe.Columns) {
    Width--;  // the bottom-right cell would scroll the screen
  }
  if (Width == 0) {
    return;
  }
  // Width counts screen columns: a wide character takes two, and after the
  // wide marker every character does (a narrow one gets its full-width
  // form, or a blank beside it).
  CHAR16 Line[TE_MAX_COLUMNS + 1];
  UINTN Chars = 0;
  UINTN Used = 0;
  BOOLEAN Wide = FALSE;
  for (UINTN Index = 0; Text != nullptr && Text[Index] != 0 && Used < Width; Index++) {
    CHAR16 Char = Text[Index];
    if (Char == TE_NARROW_CHAR || Char == TE_WIDE_CHAR) {
      Wide = Char == TE_WIDE_CHAR ? TRUE : FALSE;
      continue;
    }
    // Line breaks and other control characters would move the cursor.
    if (Char < 0x20) {
      Char = u' ';
    }
    UINTN CharWidth = TeCharWidth(Char);
    BOOLEAN Pad = FALSE;
    if (Wide && CharWidth == 1) {
      if (Char > 0x20 && Char < 0x7F) {
        Char = (CHAR16)(Char - 0x21 + 0xFF01);
      } else {
        Pad = TRUE;
      }
      CharWidth = 2;
    }
    if (Used + CharWidth > Width) {
      break;  // half a wide character would not show; the cell stays blank
    }
    Line[Chars++] = Char;
    if (Pad) {
      Line[Chars++] = u' ';
    }
    Used += CharWidth;
  }
  for (; Used < Width; Used++) {
    Line[Chars++] = u' ';
  }
  Line[Chars] = 0;
  Out->SetAttribute(Out, Attribute);
  Out->SetCursorPosition(Out, Column, Row);
  Out->OutputString(Out, Line);
}

VOID TeFill(UINTN Column, UINTN Row, UINTN Width, UINTN Height, UINTN Attribute) {
  for (UINTN Line = 0; Line < Height; Line++) {
    TePrintAt(Column, Row + Line, Attribute, nullptr, Width);
  }
}

// Fills Line (TE_MAX_COLUMNS + 1 characters) with a terminated horizontal
// rule as wide as the screen allows of Width; returns that width.
static UINTN FillRule(CHAR16 *Line, UINTN Width) {
  Width = FB_MIN(Width, (UINTN)TE_MAX_COLUMNS);
  for (UINTN Index = 0; Index < Width; Index++) {
    Line[Index] = 0x2500;
  }
  Line[Width] = 0;
  return Width;
}

VOID TeHorizontalLine(UINTN Column, UINTN Row, UINTN Width, UINTN Attribute) {
  CHAR16 Line[TE_MAX_COLUMNS + 1];
  Width = FillRule(Line, Width);
  TePrintAt(Column, Row, Attribute, Line, Width);
}

VOID TeFrame(UINTN Column, UINTN Row, UINTN Width, UINTN Height, UINTN Attribute) {
  if (Width < 2 || Height < 2) {
    return;
  }
  CHAR16 Line[TE_MAX_COLUMNS + 1];
  Width = FillRule(Line, Width);
  Line[0] = 0x250C;
  Line[Width - 1] = 0x2510;
  TePrintAt(Column, Row, Attribute, Line, Width);
  Line[0] = 0x2514;
  Line[Width - 1] = 0x2518;
  TePrintAt(Column, Row + Height - 1, Attribute, Line, Width);
  for (UINTN Index = 1; Index + 1 < Width; Index++) {
    Line[Index] = u' ';
  }
  Line[0] = 0x2502;
  Line[Width - 1] = 0x2502;
  for (UINTN Inner = 1; Inner + 1 < Height; Inner++) {
    TePrintAt(Column, Row + Inner, Attribute, Line, Width);
  }
}

EFI_STATUS TeReadKey(EFI_KEY_DATA *Key, BOOLEAN Tick) {
  if (gST->ConIn == nullptr && gTe.InputEx == nullptr) {
    return EFI_NOT_READY;
  }
  for (;;) {
    EFI_EVENT Events[2];
    UINTN Count = 0;
    Events[Count++] = gTe.InputEx != nullptr ? gTe.InputEx->WaitForKeyEx : gST->ConIn->WaitForKey;
    if (Tick && gTe.Tick != nullptr) {
      Events[Count++] = gTe.Tick;
    }
    UINTN Index = 0;
    EFI_STATUS Status = gBS->WaitForEvent(Count, Events, &Index);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Index == 1) {
      return EFI_TIMEOUT;
    }
    ZeroMem(Key, sizeof(*Key));
    if (gTe.InputEx != nullptr) {
      Status = gTe.InputEx->ReadKeyStrokeEx(gTe.InputEx, Key);
    } else {
      Status = gST->ConIn->ReadKeyStroke(gST->ConIn, &Key->Key);
    }
    if (Status == EFI_NOT_READY) {
      // Woken without a key (a console resize does this): a chance to redraw.
      if (Tick) {
        return EFI_TIMEOUT;
      }
      continue;
    }
    return Status;
  }
}

EFI_STATUS TePopupKey(EFI_KEY_DATA *Key) {
  if (gTe.HeldKeyValid) {
    gTe.HeldKeyValid = FALSE;
    CopyMem(Key, &gTe.HeldKey, sizeof(*Key));
    return EFI_SUCCESS;
  }
  for (;;) {
    EFI_STATUS Status = TeReadKey(Key, TRUE);
    if (Status != EFI_TIMEOUT && EFI_ERROR(Status)) {
      return Status;
    }
    if (!TeUpdateScreenSize()) {
      if (Status == EFI_TIMEOUT) {
        continue;
      }
      return Status;
    }
    if (Status == EFI_SUCCESS) {
      // A key that came with the resize waits until the popup is redrawn.
      CopyMem(&gTe.HeldKey, Key, sizeof(*Key));
      gTe.HeldKeyValid = TRUE;
    }
    // The popup is laid out for the old size: what lies under it comes
    // first, then the popup draws itself again.
    TeRedrawBackdrop();
    return TE_POPUP_REDRAW;
  }
}

VOID TeRedrawBackdrop(VOID) {
  if (gTe.Backdrop != nullptr) {
    gTe.Backdrop(gTe.BackdropContext);
    return;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  if (Out != nullptr) {
    Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
    Out->ClearScreen(Out);
  }
}

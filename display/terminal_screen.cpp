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
  CHAR16 Line[TE_MAX_COLUMNS + 1];
  UINTN Index = 0;
  if (Text != nullptr) {
    for (; Index < Width && Text[Index] != 0; Index++) {
      CHAR16 Char = Text[Index];
      // Line breaks and other control characters would move the cursor.
      Line[Index] = (Char < 0x20) ? u' ' : Char;
    }
  }
  for (; Index < Width; Index++) {
    Line[Index] = u' ';
  }
  Line[Width] = 0;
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

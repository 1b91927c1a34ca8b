// The console's text output protocol: strings, EFI colours, cursor and the
// three text modes, drawn with ncurses. Output is collected in ncurses'
// screen and sent to the terminal when the firmware next looks for input,
// so a screen drawn in many calls reaches the terminal in one piece.
#include <cstring>
#include <cwchar>

#include "host/console_internal.h"

namespace host_console {
namespace {

// EFI colour numbers (blue, green, red bits) to ncurses' (red, green, blue).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Maps the protocol pointer a caller passes to the running console. The result is null after a
// stop or for a foreign pointer, and the protocol functions turn that into EFI_INVALID_PARAMETER.
Console *Self(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  return (gConsole != nullptr && This == &gConsole->ConOut) ? gConsole : nullptr;
}

// Mode 0 succeeds even on a terminal smaller than 80x25, because PutCell clips what does not fit;
// CurrentSize relies on this for its fallback. Mode 1 needs the real space, so an 80x40 terminal
// does not offer it. The outputs are written only on success.
bool ModeSize(const Console *C, UINTN Mode, UINTN *Columns, UINTN *Rows) {
  switch (Mode) {
    case 0:
      *Columns = 80;
      *Rows = 25;
      return true;
    case 1:
      if (C->TermColumns < 80 || C->TermRows < 50) {
        return false;
      }
      *Columns = 80;
      *Rows = 50;
      return true;
    case 2:
      if (C->TermColumns == 0 || C->TermRows == 0) {
        return false;
      }
      *Columns = C->TermColumns;
      *Rows = C->TermRows;
      return true;
    default:
      return false;
  }
}

// The current mode's size; mode 0 always has one.
void CurrentSize(const Console *C, UINTN *Columns, UINTN *Rows) {
  if (!ModeSize(C, static_cast<UINTN>(C->Mode.Mode), Columns, Rows)) {
    ModeSize(C, 0, Columns, Rows);
  }
}

// Turns an EFI attribute into ncurses attributes plus a colour pair, which is returned separately
// through Pair. For 0x1F (white on blue) with 16 colours, Fg becomes 7 + 8 = 15 and Bg COLOR_BLUE.
// With 8 colours Fg stays 7 and bold supplies the brightness.
attr_t CursesAttribute(Console *C, UINT8 Attribute, short *Pair) {
  UINT8 Foreground = Attribute & 0x0F;
  UINT8 Background = (Attribute >> 4) & 0x07;
  attr_t Attr = A_NORMAL;
  *Pair = 0;
  if (!C->Colour) {
    // Monochrome: a coloured background reads as reverse video.
    if (Background != EFI_BLACK) {
      Attr |= A_REVERSE;
    }
    if ((Foreground & EFI_BRIGHT) != 0) {
      Attr |= A_BOLD;
    }
    return Attr;
  }
  short Fg = kCursesColour[Foreground & 7];
  if ((Foreground & EFI_BRIGHT) != 0) {
    if (C->BrightColours) {
      Fg = static_cast<short>(Fg + 8);
    } else {
      Attr |= A_BOLD;
    }
  }
  short Bg = kCursesColour[Background];
  // Pairs are handed out as colour combinations are first used, so a
  // terminal with few pairs still shows every combination a screen needs.
  UINTN Key = static_cast<UINTN>(Fg) + 16 * Background;
  // Zero marks a combination without a pair, which works because NextPair starts at 1 and pair 0
  // is ncurses' default. The index mixes the ncurses foreground with the EFI background: 15 + 16 *
  // 1 = 31 for bright white on blue, and at most 15 + 16 * 7 = 127, the last entry.
  if (C->PairOf[Key] == 0) {
    // With no pairs left the text keeps the default colours, and reverse video still sets a
    // coloured background apart, as on a monochrome terminal.
    if (C->NextPair >= COLOR_PAIRS || C->NextPair > 255) {
      return Attr | (Background != EFI_BLACK ? A_REVERSE : A_NORMAL);
    }
    init_pair(static_cast<short>(C->NextPair), Fg, Bg);
    C->PairOf[Key] = static_cast<short>(C->NextPair++);
  }
  *Pair = C->PairOf[Key];
  return Attr;
}

// A character the terminal can show in one cell, or a stand-in.
wchar_t Displayable(const Console *C, CHAR16 Char) {
  // Control characters and lone surrogates have no glyph. OutputString handles carriage return,
  // linefeed and backspace before asking, but a tab does end up here and shows as a question mark.
  if (Char < 0x20 || (Char >= 0x7F && Char < 0xA0) || (Char >= 0xD800 && Char < 0xE000)) {
    return L'?';
  }
  if (Char < 0x7F) {
    return static_cast<wchar_t>(Char);
  }
  if (C->Utf8 && wcwidth(static_cast<wchar_t>(Char)) >= 1) {
    return static_cast<wchar_t>(Char);
  }
  // Without a UTF-8 terminal, box drawing falls back to ASCII.
  if (Char >= 0x2500 && Char <= 0x257F) {
    // Single and double straight lines keep their direction; corners, junctions and the rest of
    // the block become a plus sign, for example 0x250C.
    if (Char == 0x2500 || Char == 0x2550) return L'-';
    if (Char == 0x2502 || Char == 0x2551) return L'|';
    return L'+';
  }
  return L'?';
}

// Cells a character takes on the terminal: two for a wide one.
UINTN CellWidth(const Console *C, CHAR16 Char) {
  // The width is that of the character really drawn, so a wide character replaced by a question
  // mark counts as one cell.
  wchar_t Shown = Displayable(C, Char);
  return (C->Utf8 && Shown > 0x7F && wcwidth(Shown) == 2) ? 2 : 1;
}

// Draws one character with the current attribute into ncurses' screen and records the attribute
// for the same cell. Nothing reaches the terminal until Flush. The cursor in Mode is not moved;
// that is up to the caller.
void PutCell(Console *C, UINTN Column, UINTN Row, CHAR16 Char) {
  if (Column >= C->TermColumns || Row >= C->TermRows) {
    return;  // outside the terminal: clipped
  }
  short Pair = 0;
  UINT8 Attribute = static_cast<UINT8>(C->Mode.Attribute);
  attr_t Attr = CursesAttribute(C, Attribute, &Pair);
  wchar_t Text[2] = {Displayable(C, Char), 0};
  cchar_t Cell;
  setcchar(&Cell, Text, Attr, Pair, nullptr);
  mvwadd_wchnstr(stdscr, static_cast<int>(Row), static_cast<int>(Column), &Cell, 1);
  C->Attributes[Row * C->TermColumns + Column] = Attribute;
  C->Dirty = true;
}

// Moves the text area up one line, in ncurses' screen and in the attribute array alike, so that
// the two stay in step. With a 25-row mode on a 40-row terminal only rows 0 to 24 move, and the
// rows below keep their content.
void ScrollUp(Console *C, UINTN Rows) {
  UINTN Visible = Rows < C->TermRows ? Rows : C->TermRows;
  if (Visible == 0) {
    return;
  }
  wsetscrreg(stdscr, 0, static_cast<int>(Visible - 1));
  // wscrl() works only while scrolling is allowed. It is switched off again so that writing the
  // bottom right cell does not scroll the screen by itself.
  scrollok(stdscr, TRUE);
  wscrl(stdscr, 1);
  scrollok(stdscr, FALSE);
  // The rows overlap, so this has to be memmove. For 25 visible rows, rows 1 to 24 move to 0 to
  // 23, and row 24 then takes the current attribute.
  std::memmove(C->Attributes, C->Attributes + C->TermColumns,
               (Visible - 1) * C->TermColumns);
  std::memset(C->Attributes + (Visible - 1) * C->TermColumns, C->Mode.Attribute & 0x7F,
              C->TermColumns);
  C->Dirty = true;
}

// Changes the row only; a linefeed keeps its column, and a wrap resets the column itself. With 25
// rows, row 23 advances to 24, while on row 24 the text scrolls and the cursor stays there.
void NewLine(Console *C, UINTN Rows) {
  if (static_cast<UINTN>(C->Mode.CursorRow) + 1 < Rows) {
    C->Mode.CursorRow++;
  } else {
    ScrollUp(C, Rows);
  }
}

// Writes spaces rather than using an ncurses clear, so each visible cell of the current mode takes
// the current background and its attribute is recorded too.
void ClearAll(Console *C) {
  UINTN Columns, Rows;
  CurrentSize(C, &Columns, &Rows);
  for (UINTN Row = 0; Row < Rows; Row++) {
    for (UINTN Column = 0; Column < Columns; Column++) {
      PutCell(C, Column, Row, u' ');
    }
  }
  C->Mode.CursorColumn = 0;
  C->Mode.CursorRow = 0;
}

EFI_STATUS EFIAPI Reset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  (void)ExtendedVerification;
  Console *C = Self(This);
  if (C == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The attribute is set before clearing, since ClearAll paints with it. The text mode itself
  // stays as it is.
  C->Mode.Attribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);
  ClearAll(C);
  C->Mode.CursorVisible = TRUE;
  curs_set(1);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  Console *C = Self(This);
  if (C == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Columns, Rows;
  CurrentSize(C, &Columns, &Rows);
  bool Unknown = false;
  for (const CHAR16 *Char = String; *Char != 0; Char++) {
    switch (*Char) {
      case CHAR_CARRIAGE_RETURN:
        C->Mode.CursorColumn = 0;
        break;
      case CHAR_LINEFEED:
        NewLine(C, Rows);
        break;
      case CHAR_BACKSPACE:
        if (C->Mode.CursorColumn > 0) {
          C->Mode.CursorColumn--;
        }
        break;
      default:
        if (Displayable(C, *Char) == L'?' && *Char != u'?') {
          Unknown = true;
        }
      {
        // A wide character takes two cells; the cursor moves past both.
        UINTN Width = CellWidth(C, *Char);
        PutCell(C, static_cast<UINTN>(C->Mode.CursorColumn), static_cast<UINTN>(C->Mode.CursorRow),
                *Char);
        // PutCell records only the left cell of a wide character; this records the right one,
        // provided it lies on the terminal.
        if (Width == 2 && static_cast<UINTN>(C->Mode.CursorColumn) + 1 < C->TermColumns &&
            static_cast<UINTN>(C->Mode.CursorRow) < C->TermRows) {
          C->Attributes[static_cast<UINTN>(C->Mode.CursorRow) * C->TermColumns +
                        static_cast<UINTN>(C->Mode.CursorColumn) + 1] = static_cast<UINT8>(C->Mode.Attribute);
        }
        // Past the last column the cursor wraps to the next line.
        if (static_cast<UINTN>(C->Mode.CursorColumn) + Width < Columns) {
          C->Mode.CursorColumn += static_cast<INT32>(Width);
        } else {
          // The wrap happens as soon as the line is full, not at the next character. In 80
          // columns, a narrow character at column 79 gives 80, which is not below 80, so the
          // cursor goes to column 0 of the next line. The column therefore stays within the mode.
          C->Mode.CursorColumn = 0;
          NewLine(C, Rows);
        }
        break;
      }
    }
  }
  return Unknown ? EFI_WARN_UNKNOWN_GLYPH : EFI_SUCCESS;
}

// Uses the same test as OutputString but draws nothing: a string accepted here prints without the
// unknown glyph warning.
EFI_STATUS EFIAPI TestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  Console *C = Self(This);
  if (C == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (const CHAR16 *Char = String; *Char != 0; Char++) {
    if (*Char == CHAR_CARRIAGE_RETURN || *Char == CHAR_LINEFEED || *Char == CHAR_BACKSPACE) {
      continue;
    }
    if (Displayable(C, *Char) == L'?' && *Char != u'?') {
      return EFI_UNSUPPORTED;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI QueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber,
                            UINTN *Columns, UINTN *Rows) {
  Console *C = Self(This);
  if (C == nullptr || Columns == nullptr || Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Local variables keep the caller's values untouched when the mode is not available.
  UINTN ModeColumns, ModeRows;
  if (ModeNumber >= static_cast<UINTN>(C->Mode.MaxMode) ||
      !ModeSize(C, ModeNumber, &ModeColumns, &ModeRows)) {
    return EFI_UNSUPPORTED;
  }
  *Columns = ModeColumns;
  *Rows = ModeRows;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber) {
  Console *C = Self(This);
  if (C == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Columns, Rows;
  if (ModeNumber >= static_cast<UINTN>(C->Mode.MaxMode) || !ModeSize(C, ModeNumber, &Columns, &Rows)) {
    return EFI_UNSUPPORTED;
  }
  // The new mode must be stored before ClearAll, which takes its size from it and also moves the
  // cursor to the top left. A refused mode leaves screen and cursor as they were.
  C->Mode.Mode = static_cast<INT32>(ModeNumber);
  ClearAll(C);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  Console *C = Self(This);
  if (C == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Bits 0 to 3 are the foreground and bits 4 to 6 the background, so 0x7F is the highest value.
  // Cells already drawn keep their colours; only later output uses the new one.
  if (Attribute > 0x7F) {
    return EFI_UNSUPPORTED;  // blinking backgrounds and beyond are not EFI colours
  }
  C->Mode.Attribute = static_cast<INT32>(Attribute);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  Console *C = Self(This);
  if (C == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ClearAll(C);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column,
                                    UINTN Row) {
  Console *C = Self(This);
  if (C == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Columns, Rows;
  CurrentSize(C, &Columns, &Rows);
  // The limit is the mode's size, not the terminal's. In mode 0 on a 60-column terminal, column 79
  // is accepted although text written there is clipped.
  if (Column >= Columns || Row >= Rows) {
    return EFI_UNSUPPORTED;
  }
  C->Mode.CursorColumn = static_cast<INT32>(Column);
  C->Mode.CursorRow = static_cast<INT32>(Row);
  // A cursor move changes no cell, so without this Flush would skip it.
  C->Dirty = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI EnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  Console *C = Self(This);
  if (C == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  C->Mode.CursorVisible = Visible ? TRUE : FALSE;
  curs_set(Visible ? 1 : 0);
  C->Dirty = true;
  return EFI_SUCCESS;
}

}  // namespace

// Needs a screen and an earlier OutputResize. Mode, attribute and colour support are settled first
// because the final ClearAll depends on all three.
void OutputInit(Console *C) {
  C->ConOut.Reset = Reset;
  C->ConOut.OutputString = OutputString;
  C->ConOut.TestString = TestString;
  C->ConOut.QueryMode = QueryMode;
  C->ConOut.SetMode = SetMode;
  C->ConOut.SetAttribute = SetAttribute;
  C->ConOut.ClearScreen = ClearScreen;
  C->ConOut.SetCursorPosition = SetCursorPosition;
  C->ConOut.EnableCursor = EnableCursor;
  C->ConOut.Mode = &C->Mode;
  C->Mode.MaxMode = kModeCount;
  C->Mode.Mode = 2;
  C->Mode.Attribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);
  C->Mode.CursorVisible = TRUE;
  if (has_colors()) {
    // COLORS and COLOR_PAIRS have their values only after start_color(), and init_pair() needs it
    // as well.
    start_color();
    C->Colour = COLOR_PAIRS > 1 && COLORS >= 8;
    C->BrightColours = C->Colour && COLORS >= 16;
  }
  ClearAll(C);
}

// Follows a new terminal size; the screen keeps what fits.
void OutputResize(Console *C) {
  int Rows = 0, Columns = 0;
  getmaxyx(stdscr, Rows, Columns);
  UINTN NewColumns = Columns > 0 ? static_cast<UINTN>(Columns) : 0;
  UINTN NewRows = Rows > 0 ? static_cast<UINTN>(Rows) : 0;
  // The extra byte keeps the array from being empty when ncurses reports no size. Cells that the
  // old screen did not have start as light gray on black.
  UINT8 *Attributes = new UINT8[NewColumns * NewRows + 1];
  std::memset(Attributes, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK), NewColumns * NewRows + 1);
  // Copied cell by cell because the row length changes: going from 80 to 100 columns, the start of
  // row 1 moves from index 80 to 100. On the first call the old size is 0 x 0, so the null array
  // is not read.
  for (UINTN Row = 0; Row < NewRows && Row < C->TermRows; Row++) {
    for (UINTN Column = 0; Column < NewColumns && Column < C->TermColumns; Column++) {
      Attributes[Row * NewColumns + Column] = C->Attributes[Row * C->TermColumns + Column];
    }
  }
  delete[] C->Attributes;
  C->Attributes = Attributes;
  C->TermColumns = NewColumns;
  C->TermRows = NewRows;
  UINTN ModeColumns, ModeRows;
  // If a shrunken terminal no longer fits mode 1, this yields 80x25 while Mode keeps its number.
  // The size is never zero, so subtracting 1 below cannot underflow.
  CurrentSize(C, &ModeColumns, &ModeRows);
  if (static_cast<UINTN>(C->Mode.CursorColumn) >= ModeColumns) {
    C->Mode.CursorColumn = static_cast<INT32>(ModeColumns - 1);
  }
  if (static_cast<UINTN>(C->Mode.CursorRow) >= ModeRows) {
    C->Mode.CursorRow = static_cast<INT32>(ModeRows - 1);
  }
  C->Dirty = true;
}

void Flush(Console *C) {
  if (!C->Dirty) {
    return;
  }
  int Row = C->Mode.CursorRow, Column = C->Mode.CursorColumn;
  // A cursor position outside a small terminal is left out; the output is still sent.
  if (Row >= 0 && Column >= 0 && static_cast<UINTN>(Row) < C->TermRows &&
      static_cast<UINTN>(Column) < C->TermColumns) {
    wmove(stdscr, Row, Column);
  }
  // The first call copies the window to ncurses' virtual screen, the second sends only the
  // differences to the terminal.
  wnoutrefresh(stdscr);
  doupdate();
  C->Dirty = false;
}

}  // namespace host_console

using host_console::gConsole;

void HostConsoleFlush(void) {
  if (gConsole != nullptr) {
    host_console::Flush(gConsole);
  }
}

// Reads ncurses' screen rather than the terminal, so output not yet flushed is included. A wide
// character gives one text character, which makes the text shorter than the terminal is wide.
bool HostConsoleRowText(UINTN Row, std::u16string *Text) {
  if (gConsole == nullptr || Text == nullptr || Row >= gConsole->TermRows) {
    return false;
  }
  Text->clear();
  bool RightHalf = false;
  for (UINTN Column = 0; Column < gConsole->TermColumns; Column++) {
    if (RightHalf) {
      RightHalf = false;
      continue;  // the right half of a wide character: one text character
    }
    cchar_t Cell;
    // One more than ncurses' limit of characters per cell, to leave room for the terminating null.
    wchar_t Chars[CCHARW_MAX + 1] = {};
    attr_t Attr = 0;
    short Pair = 0;
    if (mvwin_wch(stdscr, static_cast<int>(Row), static_cast<int>(Column), &Cell) == ERR ||
        getcchar(&Cell, Chars, &Attr, &Pair, nullptr) == ERR) {
      Text->push_back(u' ');
      continue;
    }
    Text->push_back(Chars[0] != 0 ? static_cast<char16_t>(Chars[0]) : u' ');
    RightHalf = host_console::CellWidth(gConsole, Text->back()) == 2;
  }
  // Reading moved ncurses' cursor; put it back where the firmware has it.
  wmove(stdscr, gConsole->Mode.CursorRow, gConsole->Mode.CursorColumn);
  return true;
}

// Reads the array that PutCell and ScrollUp maintain, row by row. It holds the EFI value as
// written, even where the terminal had to show it in monochrome.
INT32 HostConsoleAttributeAt(UINTN Column, UINTN Row) {
  if (gConsole == nullptr || Column >= gConsole->TermColumns || Row >= gConsole->TermRows) {
    return -1;
  }
  return gConsole->Attributes[Row * gConsole->TermColumns + Column];
}

void HostConsoleTerminalSize(UINTN *Columns, UINTN *Rows) {
  *Columns = gConsole != nullptr ? gConsole->TermColumns : 0;
  *Rows = gConsole != nullptr ? gConsole->TermRows : 0;
}

// Shared by the terminal display engine's modules: its state, the screen
// primitives over the text console, texts and values of the model records,
// and the editors. Everything here is freestanding code.
#pragma once

#include "display/terminal.h"
#include "formset/model.h"
#include "platform/hii.h"
#include "platform/ifr.h"
#include "platform/lib.h"

// Limits of the screen the engine lays out; larger terminals are used up to
// these sizes, which keeps every line buffer small.
#define TE_MAX_COLUMNS 512
#define TE_MAX_ROWS 256
#define TE_MIN_COLUMNS TERMINAL_MIN_COLUMNS
#define TE_MIN_ROWS TERMINAL_MIN_ROWS

// The UEFI string markers: the characters after them are narrow or wide
// glyphs.
#define TE_NARROW_CHAR 0xFFF0
#define TE_WIDE_CHAR 0xFFF1

// Colours of the setup screen.
#define TE_ATTR_BAR EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE)
#define TE_ATTR_BAR_SELECTED EFI_TEXT_ATTR(EFI_BLUE, EFI_LIGHTGRAY)
#define TE_ATTR_BODY EFI_TEXT_ATTR(EFI_BLUE, EFI_LIGHTGRAY)
#define TE_ATTR_VALUE EFI_TEXT_ATTR(EFI_BLACK, EFI_LIGHTGRAY)
#define TE_ATTR_SUBTITLE EFI_TEXT_ATTR(EFI_BLUE, EFI_LIGHTGRAY)
#define TE_ATTR_HIGHLIGHT EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE)
#define TE_ATTR_FIELD EFI_TEXT_ATTR(EFI_BLUE, EFI_CYAN)
#define TE_ATTR_DIM EFI_TEXT_ATTR(EFI_DARKGRAY, EFI_LIGHTGRAY)
#define TE_ATTR_POPUP EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE)
#define TE_ATTR_POPUP_ERROR EFI_TEXT_ATTR(EFI_WHITE, EFI_RED)
#define TE_ATTR_POPUP_SELECTED EFI_TEXT_ATTR(EFI_BLUE, EFI_LIGHTGRAY)
#define TE_ATTR_HINT_ERROR EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE)

// Browser string ids of the key help and the editors' prompts.
#define TE_STR_ITEM_HELP 3
#define TE_STR_F1 4
#define TE_STR_HELP 5
#define TE_STR_ESC 6
#define TE_STR_EXIT 7
#define TE_STR_UP_DOWN 8
#define TE_STR_SELECT_ITEM 9
#define TE_STR_LEFT_RIGHT 10
#define TE_STR_SELECT_MENU 11
#define TE_STR_PLUS_MINUS 12
#define TE_STR_F5_F6 13
#define TE_STR_CHANGE_VALUES 14
#define TE_STR_ENTER 15
#define TE_STR_SUB_MENU 16
#define TE_STR_EXECUTE 17
#define TE_STR_F9 18
#define TE_STR_DEFAULTS 19
#define TE_STR_F10 20
#define TE_STR_SAVE_EXIT 21
#define TE_STR_ENTER_PASSWORD 22
#define TE_STR_PRESS_ENTER 23
#define TE_STR_TYPE_DATA 24
#define TE_STR_ENOUGH_CHARACTERS 26
#define TE_STR_MESSAGE 33

// A popup's key read returns this when the screen changed size and the
// popup must be drawn again.
#define TE_POPUP_REDRAW ((EFI_STATUS)0x1001)

// The engine's state while it is open.
typedef struct {
  FB_CORE_SERVICE_PROTOCOL *Core;
  EFI_HII_STRING_PROTOCOL *HiiString;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InputEx;  // null: the simple protocol is used
  EFI_EVENT Tick;                              // wakes the form to show refreshed values
  EFI_HII_HANDLE BrowserHandle;                // the browser's own strings
  CHAR8 Language[48];
  BOOLEAN Open;
  BOOLEAN TopLevel;                            // from the form context
  BOOLEAN HighlightPending;
  EFI_QUESTION_ID HighlightId;
  FB_FORM *LastForm;                           // where the highlight was last
  FB_STATEMENT *LastStatement;
  UINTN LastTop;                               // first statement shown
  UINTN Field;                                 // date and time: the field edited
  UINTN Columns;
  UINTN Rows;
  // What lies under a popup, drawn again when the screen changes size
  // (null: the screen is cleared instead).
  VOID (*Backdrop)(VOID *Context);
  VOID *BackdropContext;
  EFI_KEY_DATA HeldKey;  // read while the screen changed size
  BOOLEAN HeldKeyValid;
  // A value reported for a question with a callback, kept until the next
  // pass of its form shows whether the driver took it.
  FB_FORM *PendingForm;
  EFI_QUESTION_ID PendingQuestion;
  FB_VALUE PendingBefore;
  FB_VALUE PendingReported;
  UINT8 *PendingBeforeBuffer;    // ValueBufferSize bytes, or null
  UINT8 *PendingReportedBuffer;
  UINTN PendingBufferSize;
  // Password questions without a storage: whether this run installed one.
  EFI_QUESTION_ID PasswordQuestions[8];
  BOOLEAN PasswordSet[8];
  UINTN PasswordCount;
} TE_STATE;

extern TE_STATE gTe;
extern FB_DISPLAY_ENGINE_PROTOCOL gTerminalEngine;

// ---------------------------------------------------------------------------
// Screen (terminal_screen.cpp). Every drawing call clips to the screen and
// never writes the bottom-right cell, which would scroll a console.

// Reads the console's size into gTe (clamped to the engine's limits); TRUE
// when it changed since the last call.
BOOLEAN TeUpdateScreenSize(VOID);
// Writes Text (null: nothing) at Column, Row in Attribute, cut or padded
// with spaces to Width characters.
VOID TePrintAt(UINTN Column, UINTN Row, UINTN Attribute, const CHAR16 *Text, UINTN Width);
VOID TeFill(UINTN Column, UINTN Row, UINTN Width, UINTN Height, UINTN Attribute);
// A frame of box-drawing characters, filled inside.
VOID TeFrame(UINTN Column, UINTN Row, UINTN Width, UINTN Height, UINTN Attribute);
VOID TeHorizontalLine(UINTN Column, UINTN Row, UINTN Width, UINTN Attribute);

// ---------------------------------------------------------------------------
// Input (terminal_screen.cpp).

// Waits for a key. With Tick set, also wakes when the engine's tick fires
// and then answers EFI_TIMEOUT. Other timers keep running while it waits.
EFI_STATUS TeReadKey(EFI_KEY_DATA *Key, BOOLEAN Tick);

// ---------------------------------------------------------------------------
// Texts (terminal_text.cpp).

// Screen columns a character takes: 2 for East Asian wide and full-width
// characters, 0 for the narrow/wide markers U+FFF0/U+FFF1, else 1.
UINTN TeCharWidth(CHAR16 Char);
// Columns the first Chars characters of Text take (stops at its end),
// with the markers honoured: after U+FFF1 every character takes two.
UINTN TeTextWidth(const CHAR16 *Text, UINTN Chars);
#define TE_WHOLE_TEXT ((UINTN)-1)

// Reads "PlatformLang" into gTe.Language, "en-US" when it can't be read.
VOID TeReadLanguage(VOID);
// A string of a package list in the engine's language, else in "en-US";
// pool text the caller frees, or null.
CHAR16 *TeGetString(EFI_HII_HANDLE Handle, EFI_STRING_ID Id);
// One line of Text wrapped at Width screen columns: its length, and where the
// next line starts (null at the end). Breaks at spaces when it can and at
// CR/LF always.
UINTN TeWrapLine(const CHAR16 *Text, UINTN Width, const CHAR16 **Next);
// Number of lines TeWrapLine makes of Text.
UINTN TeWrapCount(const CHAR16 *Text, UINTN Width);
// Copies up to Length characters of Source into a Width-character buffer
// and terminates it.
VOID TeCopyLine(CHAR16 *Buffer, UINTN BufferChars, const CHAR16 *Source, UINTN Length);

// ---------------------------------------------------------------------------
// Values of statements (terminal_value.cpp).

BOOLEAN TeExpressionTrue(const FB_EXPRESSION *Expression);
BOOLEAN TeStatementHidden(const FB_STATEMENT *Statement);
BOOLEAN TeStatementDimmed(const FB_STATEMENT *Statement);  // grayed out or disabled
BOOLEAN TeStatementSelectable(const FB_STATEMENT *Statement);
BOOLEAN TeStatementEditable(const FB_STATEMENT *Statement);  // selectable, no computed value
// Whether +/- (and F5/F6) can change the statement's value on the form.
BOOLEAN TeStatementSteps(const FB_STATEMENT *Statement);

// Numbers of a NUMERIC question, by its size and display flags.
UINTN TeNumberSize(const FB_STATEMENT *Statement);  // 1, 2, 4 or 8 bytes
BOOLEAN TeNumberSigned(const FB_STATEMENT *Statement);
BOOLEAN TeNumberHex(const FB_STATEMENT *Statement);
UINT64 TeNumberValue(const FB_STATEMENT *Statement);  // of EditValue, zero-extended
VOID TeSetNumberValue(FB_STATEMENT *Statement, UINT64 Value);
// Formats Value (of the question's size) into Buffer: decimal, signed
// decimal, or 0x-prefixed hexadecimal.
VOID TeFormatNumber(const FB_STATEMENT *Statement, UINT64 Value, CHAR16 *Buffer, UINTN BufferChars);
// Parses what the user typed. FALSE for text that is no number of the
// question's kind or does not fit its size.
BOOLEAN TeParseNumber(const FB_STATEMENT *Statement, const CHAR16 *Text, UINT64 *Value);
BOOLEAN TeNumberInRange(const FB_STATEMENT *Statement, UINT64 Value);
// The value one step up or down, held within the question's range.
UINT64 TeStepNumber(const FB_STATEMENT *Statement, UINT64 Value, BOOLEAN Up);

// Dates and times: fields in the order shown (month, day, year; hour,
// minute, second), suppressed fields skipped.
UINTN TeDaysInMonth(UINT16 Year, UINT8 Month);
BOOLEAN TeFieldShown(const FB_STATEMENT *Statement, UINTN Field);
UINTN TeFieldValue(const FB_STATEMENT *Statement, UINTN Field);
// Sets a field to Value when it lies in the field's range (days by month
// and year); FALSE, nothing changed, otherwise.
BOOLEAN TeSetField(FB_STATEMENT *Statement, UINTN Field, UINTN Value);
// Moves a field one up or down, wrapping within its range.
VOID TeStepField(FB_STATEMENT *Statement, UINTN Field, BOOLEAN Up);
UINTN TeFieldDigits(const FB_STATEMENT *Statement, UINTN Field);
// "MM/DD/YYYY" or "HH:MM:SS" with suppressed fields left out; the column of
// each field within the text goes into FieldColumn when not null.
VOID TeFormatDateTime(const FB_STATEMENT *Statement, CHAR16 *Buffer, UINTN BufferChars,
                      UINTN *FieldColumn);

// One-of options.
BOOLEAN TeOptionShown(const FB_OPTION *Option);
// The shown option whose value equals Value.
FB_OPTION *TeFindOption(const FB_STATEMENT *Statement, UINT64 Value);
UINTN TeOptionWidth(UINT8 Type);  // bytes of a numeric or boolean value type, else 0
// A numeric or boolean value, zero-extended from its type's width.
UINT64 TeValueNumber(const FB_VALUE *Value);

// Ordered lists: the elements in EditBuffer (or a copy of it).
UINTN TeListElementWidth(const FB_STATEMENT *Statement);
// Number of elements before the first zero, within MaxContainers and the
// buffer's size.
UINTN TeListCount(const FB_STATEMENT *Statement, const UINT8 *Buffer);
UINT64 TeListGet(const FB_STATEMENT *Statement, const UINT8 *Buffer, UINTN Index);
VOID TeListSet(const FB_STATEMENT *Statement, UINT8 *Buffer, UINTN Index, UINT64 Value);
// Swaps elements Index and Index - 1 (Up) or Index + 1; FALSE at an end.
BOOLEAN TeListMove(const FB_STATEMENT *Statement, UINT8 *Buffer, UINTN Index, BOOLEAN Up);

// Whether a password question has a password installed: its stored text
// when it has a storage, else what this run set (Known FALSE: not known).
BOOLEAN TePasswordInstalled(const FB_STATEMENT *Statement, BOOLEAN *Known);
VOID TeRememberPassword(const FB_STATEMENT *Statement, BOOLEAN Installed);

// Largest number of characters a string or password question takes:
// its maximum size, held to what its edit buffer can store.
UINTN TeStringLimit(const FB_STATEMENT *Statement);

// The value column of a statement, as shown on the form (pool text, null
// when it has none); Handle is its form set's package list. Ordered lists
// are shown one element a row by the form instead.
CHAR16 *TeValueText(EFI_HII_HANDLE Handle, const FB_STATEMENT *Statement);

// ---------------------------------------------------------------------------
// Popups, dialogs and editors (terminal_popup.cpp, terminal_edit.cpp).

// Where a popup was drawn.
typedef struct {
  UINTN Column, Row;             // top-left corner of the frame
  UINTN InnerColumn, InnerWidth; // the text area
  UINTN FooterRow;               // first row below the text
  UINTN Attribute;
} TE_POPUP;

// Draws a centred frame with Title, the wrapped Lines and room for
// FooterRows rows of FooterWidth characters below them.
VOID TeDrawPopup(TE_POPUP *Popup, const CHAR16 *Title, UINT32 LineCount, CHAR16 *const *Lines,
                 UINTN FooterWidth, UINTN FooterRows, UINTN Attribute);
VOID TeShowMessage(const CHAR16 *Title, UINTN Attribute, UINT32 LineCount, CHAR16 *const *Lines);
UINT32 TeShowDialog(const CHAR16 *Title, UINT32 LineCount, CHAR16 *const *Lines, UINT32 ButtonCount,
                    CHAR16 *const *Buttons, UINT32 Initial, UINTN Attribute);
// Shows a statement's help text over the form, and below it the keys of
// the screen with what they do (Keys: pairs of browser string ids, key
// then text, KeyCount pairs).
VOID TeShowHelp(EFI_HII_HANDLE Handle, const FB_STATEMENT *Statement, const EFI_STRING_ID *Keys,
                UINTN KeyCount);
// Reads a key for a popup. EFI_SUCCESS with Key; TE_POPUP_REDRAW when the
// screen changed size (what lay under the popup is drawn again first); or
// the console's error.
EFI_STATUS TePopupKey(EFI_KEY_DATA *Key);
// Draws what lies under popups again: the form, or a cleared screen.
VOID TeRedrawBackdrop(VOID);

// Editors for Enter on a question. Each answers EFI_SUCCESS when the
// statement's EditValue or EditBuffer holds a new value to report,
// EFI_ABORTED when the user cancelled, or a key-read error. The number
// editor also answers TE_EDIT_SAVE_EXIT: the user pressed F10 on a valid
// number, which is then in EditValue.
#define TE_EDIT_SAVE_EXIT ((EFI_STATUS)0x1000)
EFI_STATUS TeEditNumber(EFI_HII_HANDLE Handle, FB_STATEMENT *Statement);
EFI_STATUS TeEditString(EFI_HII_HANDLE Handle, FB_STATEMENT *Statement);
EFI_STATUS TeEditOneOf(EFI_HII_HANDLE Handle, FB_STATEMENT *Statement);
EFI_STATUS TeEditOrderedList(EFI_HII_HANDLE Handle, FB_STATEMENT *Statement);

// ---------------------------------------------------------------------------
// The form (terminal_form.cpp).

// Command code 1: shows the current form and returns once a user action
// has been reported.
EFI_STATUS TeShowForm(VOID);
// Drops what was kept of the last value reported (on close).
VOID TeForgetPending(VOID);

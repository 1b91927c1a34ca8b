// The scripted display engine: renders forms, popups and dialogs as text and
// plays the user from a script (see scripted.h for the commands).
#include "display/scripted.h"

#include <cstdio>
#include <cstring>
#include <ostream>

#include "display/text.h"
#include "formset/model.h"
#include "platform/ifr.h"
#include "platform/lib.h"

namespace corvane::display {
namespace {

// The protocol's callbacks are plain functions with no object argument, so this pointer is how
// they reach the engine. The constructor sets it, which makes the engine built last the one that
// is called, and the destructor clears it.
ScriptedEngine *gActive = nullptr;

EFI_STATUS EFIAPI EngineCommand(FB_CORE_SERVICE_PROTOCOL *CoreService, UINT32 Code,
                                UINT32 Version, VOID *Data) {
  if (gActive == nullptr) return EFI_NOT_READY;
  return gActive->Command(CoreService, Code, Version, Data);
}

VOID EFIAPI EngineMessagePopup(CHAR16 *Title, UINT32 Style, UINT32 LineCount, CHAR16 **Lines) {
  if (gActive != nullptr) gActive->MessagePopup(Title, Style, LineCount, Lines);
}

UINT32 EFIAPI EngineOperation3(VOID *, UINT32, UINT32, VOID *, UINT32, UINT32) { return 0; }

// Returns the zero-based index of the chosen button. With no engine alive it returns 0xFFFFFFFF,
// the same value ScriptedEngine::Dialog gives when the script has failed.
UINT32 EFIAPI EngineDialog(CHAR16 *Title, UINT32 LineCount, CHAR16 **Lines, VOID *,
                           UINT32 Style, UINT32 ButtonCount, UINT32, CHAR16 **Buttons) {
  if (gActive == nullptr) return 0xFFFFFFFF;
  return gActive->Dialog(Title, LineCount, Lines, Style, ButtonCount, Buttons);
}

// Returns nullptr for a status outside the list, which StatusText takes as the sign to print the
// number in hex instead.
const char *StatusName(EFI_STATUS Status) {
  switch (Status) {
    case EFI_SUCCESS: return "EFI_SUCCESS";
    case EFI_INVALID_PARAMETER: return "EFI_INVALID_PARAMETER";
    case EFI_UNSUPPORTED: return "EFI_UNSUPPORTED";
    case EFI_NOT_READY: return "EFI_NOT_READY";
    case EFI_NOT_FOUND: return "EFI_NOT_FOUND";
    case EFI_ACCESS_DENIED: return "EFI_ACCESS_DENIED";
    case EFI_ABORTED: return "EFI_ABORTED";
    case EFI_OUT_OF_RESOURCES: return "EFI_OUT_OF_RESOURCES";
    case EFI_DEVICE_ERROR: return "EFI_DEVICE_ERROR";
    case EFI_WRITE_PROTECTED: return "EFI_WRITE_PROTECTED";
    default: return nullptr;
  }
}

std::string StatusText(EFI_STATUS Status) {
  const char *Name = StatusName(Status);
  return Name != nullptr ? Name : Hex(Status);
}

// A missing expression counts as false, so a statement without a suppress, gray-out or disable
// condition is plainly visible and usable. A result that is not of boolean type counts as false
// too, even when its number is not zero. The result is copied out by bytes, so the read does not
// depend on its alignment.
bool IsTrue(const FB_EXPRESSION *Expression) {
  if (Expression == nullptr) return false;
  FB_VALUE Result;
  std::memcpy(&Result, (const uint8_t *)Expression + offsetof(FB_EXPRESSION, Result),
              sizeof Result);
  return Result.Type == EFI_IFR_TYPE_BOOLEAN && Result.Value.b != 0;
}

// Reads little-endian: bytes 34 12 with width 2 give 0x1234. Width may be at most 8, since a
// larger one would shift past the 64-bit result; width 0 gives 0.
uint64_t ReadNumber(const uint8_t *Bytes, size_t Width) {
  uint64_t V = 0;
  for (size_t I = 0; I < Width; ++I) V |= (uint64_t)Bytes[I] << (8 * I);
  return V;
}

// The inverse of ReadNumber. Bits of V above the width are dropped, so callers check the range
// first where that matters.
void WriteNumber(uint8_t *Bytes, size_t Width, uint64_t V) {
  for (size_t I = 0; I < Width; ++I) Bytes[I] = (uint8_t)(V >> (8 * I));
}

// The 22 value bytes of a statement's working copy.
uint8_t *EditBytes(FB_STATEMENT *S) { return (uint8_t *)&S->EditValue + 1; }
// The offset of one steps over the type byte that stands before the value bytes.
const uint8_t *EditBytes(const FB_STATEMENT *S) { return (const uint8_t *)&S->EditValue + 1; }

bool IsSelectable(const FB_STATEMENT *S) {
  switch (S->OpCode) {
    case EFI_IFR_SUBTITLE_OP:
    case EFI_IFR_TEXT_OP:
    case EFI_IFR_IMAGE_OP:
      return false;
    default:
      return true;
  }
}

// The size bits hold a power of two: 0, 1, 2 and 3 mean 1, 2, 4 and 8 bytes.
size_t NumericWidth(uint8_t Flags) { return (size_t)1 << (Flags & EFI_IFR_NUMERIC_SIZE); }

// The size bits of a numeric question have the same codes as the IFR types for 8, 16, 32 and 64
// bit numbers, so they can be used as the type directly.
uint8_t NumericType(uint8_t Flags) { return (uint8_t)(Flags & EFI_IFR_NUMERIC_SIZE); }

// Flips the sign bit and then subtracts it. With width 1, 0xFF becomes 0x7F and then -1, while
// 0x7F becomes 0xFF and then 127. V must have no bits set above the width. Eight bytes need no
// extension and would leave no room for the trick.
int64_t SignExtend(uint64_t V, size_t Width) {
  if (Width >= 8) return (int64_t)V;
  uint64_t Sign = (uint64_t)1 << (Width * 8 - 1);
  return (int64_t)((V ^ Sign) - Sign);
}

std::string Pad(const std::string &Text, size_t Width) {
  // Pads by characters, not bytes, so accented prompts line up.
  size_t Chars = 0;
  for (unsigned char C : Text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a letter stored as
    // C3 A9 counts as one character.
    if ((C & 0xC0) != 0x80) ++Chars;
  }
  // Text that already fills the column still gets one space, so the value after it never touches
  // the prompt.
  return Chars >= Width ? Text + " " : Text + std::string(Width - Chars, ' ');
}

std::string Trim(const std::string &Text) {
  size_t A = Text.find_first_not_of(' ');
  if (A == std::string::npos) return "";
  size_t B = Text.find_last_not_of(' ');
  return Text.substr(A, B - A + 1);
}

// A popup or dialog line as shown: broken at its line ends, without
// trailing blanks.
std::string ShownLines(const CHAR16 *Line) {
  std::string Text = Utf8(Line);
  std::string Out;
  size_t Start = 0;
  // The comparison includes the end of the text, so an empty text still gives one row and a line
  // end at the very end gives one more. Both hold just the indent.
  while (Start <= Text.size()) {
    size_t End = Text.find('\n', Start);
    std::string Part = Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
    while (!Part.empty() && (Part.back() == '\r' || Part.back() == ' ')) Part.pop_back();
    Out += "  " + Part + "\n";
    if (End == std::string::npos) break;
    Start = End + 1;
  }
  return Out;
}

bool DaysValid(unsigned Year, unsigned Month, unsigned Day) {
  static const unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it is used as an index into the table. The table allows 29 days in
  // February; the leap year test below then rejects 29 February in years such as 1900 and 2023,
  // but not in 2000 or 2024.
  if (Month < 1 || Month > 12 || Day < 1 || Day > kDays[Month - 1]) return false;
  bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  return !(Month == 2 && Day == 29 && !Leap);
}

}  // namespace

ScriptedEngine::ScriptedEngine(std::vector<ScriptCommand> Script, std::string ScriptName)
    : Script_(std::move(Script)), ScriptName_(std::move(ScriptName)) {
  Protocol_.Command = EngineCommand;
  Protocol_.MessagePopup = EngineMessagePopup;
  Protocol_.Operation3 = EngineOperation3;
  Protocol_.Dialog = EngineDialog;
  gActive = this;
}

ScriptedEngine::~ScriptedEngine() {
  // Uninstalling comes first because the installed interface is the address of a member of this
  // object, which must not stay registered once the object is gone.
  if (Handle_ != nullptr) Uninstall();
  // A later engine may have taken over the pointer; it must keep receiving its calls.
  if (gActive == this) gActive = nullptr;
}

EFI_STATUS ScriptedEngine::Install(const EFI_GUID &Guid) {
  if (gBS == nullptr) return EFI_NOT_READY;
  InstalledGuid_ = Guid;
  // A null handle asks the boot services to create a new one. It is stored in Handle_ only on
  // success, so a non-null Handle_ means the protocol is installed.
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status =
      gBS->InstallProtocolInterface(&Handle, &InstalledGuid_, EFI_NATIVE_INTERFACE, &Protocol_);
  if (Status == EFI_SUCCESS) Handle_ = Handle;
  return Status;
}

EFI_STATUS ScriptedEngine::Uninstall() {
  if (Handle_ == nullptr || gBS == nullptr) return EFI_NOT_FOUND;
  EFI_STATUS Status = gBS->UninstallProtocolInterface(Handle_, &InstalledGuid_, &Protocol_);
  // The handle is dropped whatever the status was, so a second call returns EFI_NOT_FOUND.
  Handle_ = nullptr;
  return Status;
}

// Output goes either to the stream or to the transcript, not to both: with a stream set, the
// transcript does not grow.
void ScriptedEngine::Emit(const std::string &Block) {
  if (Stream_ != nullptr) {
    *Stream_ << Block;
  } else {
    Transcript_ += Block;
  }
}

// Reports a failure as "script:line: message", or without the line when no command is to blame.
// Every failure is printed, but Failure_ keeps the first one, because later ones may merely follow
// from it.
void ScriptedEngine::Fail(const ScriptCommand *Command, const std::string &Message) {
  std::string Where = ScriptName_;
  if (Command != nullptr) Where += ":" + std::to_string(Command->Line);
  // One line, whatever bytes the script or the screen put in it.
  std::string Text = ShownInLine(Where + ": " + Message);
  if (Failure_.empty()) Failure_ = Text;
  Emit("!! " + Text + "\n");
}

void ScriptedEngine::FailOnLeftover() {
  // A failed run stops early and naturally leaves commands behind, so they are not reported on top
  // of the first failure.
  if (Failed() || Next_ >= Script_.size()) return;
  Fail(&Script_[Next_], "not reached: the browser ended before this command (" +
                            Script_[Next_].Source + ")");
}

// Looks a string up through Reader_ when one is set, otherwise through the firmware's string
// protocol. Every way of not finding it ends in an empty string, so rendering goes on without the
// text.
std::string ScriptedEngine::Text(EFI_HII_HANDLE Handle, EFI_STRING_ID Id) {
  if (Id == 0 || Handle == nullptr) return "";
  if (Reader_) return Utf8(Reader_(Handle, Id));
  if (gBS == nullptr) return "";
  EFI_GUID StringGuid = EFI_HII_STRING_PROTOCOL_GUID;
  EFI_HII_STRING_PROTOCOL *Strings = nullptr;
  if (gBS->LocateProtocol(&StringGuid, nullptr, (VOID **)&Strings) != EFI_SUCCESS ||
      Strings == nullptr) {
    return "";
  }
  // The chosen language is tried first and English second, so a string missing from a translation
  // still shows something.
  for (const std::string &Language : {Language_, std::string("en-US")}) {
    // The first call offers no room and is expected to fail with EFI_BUFFER_TOO_SMALL, leaving the
    // needed size in bytes. A success here means there was nothing to copy.
    UINTN Size = 0;
    CHAR16 Probe = 0;
    EFI_STATUS Status =
        Strings->GetString(Strings, Language.c_str(), Handle, Id, &Probe, &Size, nullptr);
    if (Status == EFI_SUCCESS) return "";
    // A usable size holds at least one CHAR16 and is at most 0x20000 bytes; anything else moves on
    // to the next language instead of allocating.
    if (Status != EFI_BUFFER_TOO_SMALL || Size < 2 || Size > 0x20000) continue;
    // Size counts bytes, the buffer counts CHAR16. The extra zeroed element leaves room for a
    // terminator: a size of 10 gives 6 elements, offered as 12 bytes.
    std::vector<CHAR16> Buffer(Size / 2 + 1, 0);
    Size = Buffer.size() * 2;
    if (Strings->GetString(Strings, Language.c_str(), Handle, Id, Buffer.data(), &Size,
                           nullptr) == EFI_SUCCESS) {
      return Utf8(Buffer.data(), Buffer.size());
    }
  }
  return "";
}

// Gives the text of the first option whose value equals the given bytes, or "?" and the number
// when none does, so a stray value stays visible on the screen.
std::string ScriptedEngine::OptionText(const FB_STATEMENT *S, const uint8_t *Value, uint8_t Type) {
  size_t Width = TypeWidth(Type);
  FB_FOR_EACH(FB_OPTION, Option, &S->OptionList, OptionLink) {
    FB_VALUE OptionValue;
    std::memcpy(&OptionValue, (const uint8_t *)Option + offsetof(FB_OPTION, Value),
                sizeof OptionValue);
    size_t OptionWidth = TypeWidth(OptionValue.Type);
    // The width of the question's type decides how many bytes are compared, and the option's own
    // width steps in when that is zero. The option is never read beyond its own width: a one-byte
    // option 05 matches the two-byte value 05 00, since both read as 5.
    size_t Compare = Width != 0 ? Width : OptionWidth;
    if (Compare != 0 &&
        ReadNumber(OptionValue.Value.Bytes, FB_MIN(Compare, OptionWidth)) ==
            ReadNumber(Value, Compare)) {
      return Text(FormSet_->HiiHandle, Option->Option);
    }
  }
  return "?" + std::to_string(ReadNumber(Value, Width != 0 ? Width : 1));
}

// Formats the working copy of the value (EditValue or EditBuffer), not the value in force. That is
// why SetValue must put the working copy back after a refusal before it draws the form again.
std::string ScriptedEngine::ValueText(const FB_STATEMENT *S) {
  const uint8_t *V = EditBytes(S);
  char Buffer[64];
  switch (S->OpCode) {
    case EFI_IFR_NUMERIC_OP: {
      size_t Width = NumericWidth(S->Flags);
      uint64_t N = ReadNumber(V, Width);
      // The same stored bytes read differently by display flag: 0xFF with width 1 shows as 255
      // when unsigned and as -1 when signed.
      switch (S->Flags & EFI_IFR_DISPLAY) {
        case EFI_IFR_DISPLAY_UINT_HEX: return Hex(N);
        case EFI_IFR_DISPLAY_INT_DEC: return std::to_string(SignExtend(N, Width));
        default: return std::to_string(N);
      }
    }
    case EFI_IFR_CHECKBOX_OP: return V[0] != 0 ? "X" : " ";
    case EFI_IFR_ONE_OF_OP: return OptionText(S, V, S->EditValue.Type);
    case EFI_IFR_DATE_OP: {
      EFI_HII_DATE D;
      std::memcpy(&D, V, sizeof D);
      std::snprintf(Buffer, sizeof Buffer, "%04u/%02u/%02u", D.Year, D.Month, D.Day);
      return Buffer;
    }
    case EFI_IFR_TIME_OP: {
      EFI_HII_TIME T;
      std::memcpy(&T, V, sizeof T);
      std::snprintf(Buffer, sizeof Buffer, "%02u:%02u:%02u", T.Hour, T.Minute, T.Second);
      return Buffer;
    }
    case EFI_IFR_STRING_OP:
      if (S->EditBuffer == nullptr) return "";
      // The buffer size is in bytes, so half of it is the limit in characters for text that lacks
      // a terminator.
      return Utf8((const CHAR16 *)S->EditBuffer, S->ValueBufferSize / 2);
    case EFI_IFR_PASSWORD_OP: {
      size_t Length = S->EditBuffer == nullptr
                          ? 0
                          : StrnLenS((const CHAR16 *)S->EditBuffer, S->ValueBufferSize / 2);
      // Just the length of the password reaches the screen and the transcript, one star per
      // character.
      return std::string(Length, '*');
    }
    case EFI_IFR_ORDERED_LIST_OP: {
      std::string Out;
      size_t Width = TypeWidth(S->ElementType);
      if (S->EditBuffer == nullptr || Width == 0) return "";
      // Stops at the container count or at the last element that fits whole: 8 bytes with width 2
      // give at most 4 elements, whatever MaxContainers says.
      for (size_t I = 0; I < S->MaxContainers && (I + 1) * Width <= S->ValueBufferSize; ++I) {
        const uint8_t *E = S->EditBuffer + I * Width;
        // A zero element ends the list; SetValue fills the unused places with zeros to match.
        if (ReadNumber(E, Width) == 0) break;
        if (!Out.empty()) Out += " / ";
        Out += OptionText(S, E, S->ElementType);
      }
      return Out;
    }
    case EFI_IFR_TEXT_OP: return Text(FormSet_->HiiHandle, S->TextTwo);
    default: return "";
  }
}

// Rebuilds Shown_ from the current form, settles the highlight and then prints. Any pointer into
// the old Shown_ is invalid afterwards, so callers must not use a row they found before this call.
void ScriptedEngine::RenderForm() {
  std::string Out;
  Shown_.clear();
  ++Screens_;
  Out += "=== screen " + std::to_string(Screens_) + " ===\n";

  UINT32 MenuCount = 0;
  FB_MENU_ENTRY *Menus = nullptr;
  // The menu bar is optional: with no callback, a failed call or an empty list, the line is left
  // out.
  if (Core_->GetMenuList != nullptr && Core_->GetMenuList(&MenuCount, &Menus) == EFI_SUCCESS &&
      MenuCount > 0 && Menus != nullptr) {
    std::string Bar = "menu:";
    for (UINT32 I = 0; I < MenuCount; ++I) {
      const FB_MENU_ENTRY &M = Menus[I];
      // An entry without a form set has no title to look up and shows its index instead, which is
      // also how the menu command can choose it.
      std::string Title = M.FormSet != nullptr ? Text(M.HiiHandle, M.FormSet->FormSetTitle)
                                               : "(menu " + std::to_string(I) + ")";
      bool Current = M.FormSet == FormSet_ || M.HiiHandle == FormSet_->HiiHandle;
      Bar += Current ? " [" + Title + "]" : " " + Title;
    }
    Out += Bar + "\n";
  }
  Out += "form: " + Text(FormSet_->HiiHandle, FormSet_->FormSetTitle) + " / " +
         Text(FormSet_->HiiHandle, Form_->FormTitle) + "\n";

  // The highlight: the question the browser asked for, else the statement
  // that had it, else the first that can be chosen.
  FB_FOR_EACH(FB_STATEMENT, S, &Form_->StatementList, StatementLink) {
    // Hidden statements get a row too, so that the script can expect them to be hidden; printing
    // skips them further down.
    ShownStatement Row;
    Row.Statement = S;
    Row.Prompt = Text(FormSet_->HiiHandle, S->Prompt);
    Row.Hidden = IsTrue(S->SuppressExpr);
    Row.Grayed = IsTrue(S->GrayOutExpr);
    Row.Disabled = IsTrue(S->DisableExpr);
    // A statement with question id 0 holds no question, so its read-only flag is not looked at.
    Row.ReadOnly = S->QuestionId != 0 && (S->HeaderFlags & EFI_IFR_FLAG_READ_ONLY) != 0;
    Row.Value = ValueText(S);
    Shown_.push_back(Row);
  }
  // Points into Shown_, which must not grow between here and the line that sets Highlighted.
  ShownStatement *Cursor = nullptr;
  for (ShownStatement &Row : Shown_) {
    if (Row.Hidden || !IsSelectable(Row.Statement)) continue;
    // The browser's request may land on a grayed, disabled or read-only row. Only the last
    // fallback below skips those.
    if (HighlightId_ != 0 && Row.Statement->QuestionId == HighlightId_) {
      Cursor = &Row;
      break;
    }
  }
  if (Cursor == nullptr) {
    for (ShownStatement &Row : Shown_) {
      // Statements are compared by address, which is why ShowForm forgets Cursor_ when the form
      // changes.
      if (Row.Statement == Cursor_ && !Row.Hidden) Cursor = &Row;
    }
  }
  if (Cursor == nullptr) {
    for (ShownStatement &Row : Shown_) {
      if (!Row.Hidden && IsSelectable(Row.Statement) && !Row.Grayed && !Row.Disabled && !Row.ReadOnly) {
        Cursor = &Row;
        break;
      }
    }
  }
  // The request is good for one drawing. It is dropped even if no row matched, so that it does not
  // pull the highlight back later.
  HighlightId_ = 0;
  // Kept beyond this drawing because the key command passes it to the browser as the current
  // statement. It is null when no row can be highlighted.
  Cursor_ = Cursor != nullptr ? Cursor->Statement : nullptr;
  if (Cursor != nullptr) Cursor->Highlighted = true;

  for (const ShownStatement &Row : Shown_) {
    if (Row.Hidden) continue;
    const FB_STATEMENT *S = Row.Statement;
    std::string Line = Row.Highlighted ? "> " : "  ";
    switch (S->OpCode) {
      case EFI_IFR_SUBTITLE_OP:
        Line += Row.Prompt;
        break;
      case EFI_IFR_TEXT_OP:
        Line += Row.Value.empty() ? Row.Prompt : Pad(Row.Prompt, 30) + Row.Value;
        break;
      case EFI_IFR_REF_OP:
        Line += Pad(Row.Prompt, 30) + ">>";
        break;
      case EFI_IFR_ACTION_OP:
      case EFI_IFR_RESET_BUTTON_OP:
        Line += Row.Prompt;
        break;
      case EFI_IFR_CHECKBOX_OP:
        Line += Pad(Row.Prompt, 30) + "[" + Row.Value + "]";
        break;
      default:
        Line += Pad(Row.Prompt, 30) + "<" + Row.Value + ">";
        break;
    }
    std::string States;
    if (Row.Grayed) States += " grayed";
    if (Row.Disabled) States += " disabled";
    if (Row.ReadOnly) States += " readonly";
    // Each state was added with a space before it, so the first character is cut: " grayed
    // readonly" prints as "(grayed readonly)".
    if (!States.empty()) Line += "  (" + States.substr(1) + ")";
    while (!Line.empty() && Line.back() == ' ') Line.pop_back();
    Out += Line + "\n";
  }

  // The key-help line from the browser's own texts.
  EFI_HII_HANDLE BrowserHandle = nullptr;
  UINT32 KeyCount = 0;
  FB_HOT_KEY *Keys = nullptr;
  if (Core_->GetHotKeys != nullptr &&
      Core_->GetHotKeys(&BrowserHandle, &KeyCount, &Keys) == EFI_SUCCESS &&
      BrowserHandle != nullptr) {
    // String ids in the browser's own string package, printed in pairs as "first=second". They
    // must follow the numbering of that package.
    static const EFI_STRING_ID kHelp[][2] = {{4, 5}, {6, 7}, {12, 14}, {15, 16}, {18, 19}, {20, 21}};
    std::string KeysLine = "keys:";
    for (const auto &Pair : kHelp) {
      KeysLine += " " + Text(BrowserHandle, Pair[0]) + "=" + Text(BrowserHandle, Pair[1]);
    }
    Out += KeysLine + "\n";
  }
  // Added to what is there, not replaced: an action may show a popup and then a form, and an
  // expectation should find text from either. Dispatch does the clearing.
  LastScreen_ += Out;
  Emit(Out);
}

EFI_STATUS ScriptedEngine::Command(FB_CORE_SERVICE_PROTOCOL *CoreService, UINT32 Code,
                                   UINT32 Version, VOID *Data) {
  // Checked before anything is stored, so a caller with another interface version leaves the
  // engine's state as it was.
  if (Version != FB_INTERFACE_VERSION || CoreService == nullptr) return EFI_UNSUPPORTED;
  switch (Code) {
    case FB_DISPLAY_OPEN:
      Core_ = CoreService;
      return EFI_SUCCESS;
    case FB_DISPLAY_CLOSE:
      Core_ = nullptr;
      return EFI_SUCCESS;
    case FB_DISPLAY_HIGHLIGHT:
      if (Data == nullptr) return EFI_INVALID_PARAMETER;
      // Only remembered here; the next RenderForm acts on it. Data is an untyped pointer that may
      // be odd, hence the unaligned read.
      HighlightId_ = ReadUnaligned16(Data);
      return EFI_SUCCESS;
    case FB_DISPLAY_FORM_CONTEXT:
      return EFI_SUCCESS;
    case FB_DISPLAY_SHOW_FORM:
      // The core service is taken again here, so showing a form does not depend on an earlier open
      // command.
      Core_ = CoreService;
      return ShowForm();
    default:
      return EFI_UNSUPPORTED;
  }
}

// Draws the current form and plays script commands until one hands control back to the browser.
// Next_ lives on between calls, so the next form continues where this one stopped. EFI_SUCCESS
// means an action was dispatched, EFI_ABORTED that the run has failed.
EFI_STATUS ScriptedEngine::ShowForm() {
  // After a failure no further form is drawn and no further command is run.
  if (Failed()) return EFI_ABORTED;
  FB_FORM_SET *FormSet = nullptr;
  FB_FORM *Form = nullptr;
  EFI_STATUS Status = Core_->GetCurrentSelection(&FormSet, &Form);
  if (Status != EFI_SUCCESS || FormSet == nullptr || Form == nullptr) {
    Fail(nullptr, "the browser asked to show a form but has no current form (" +
                      StatusText(Status) + ")");
    return EFI_ABORTED;
  }
  // The old cursor belongs to another form's statements and must not be matched, or passed along
  // with a key, on this one.
  if (Form != Form_) Cursor_ = nullptr;
  FormSet_ = FormSet;
  Form_ = Form;
  RenderForm();
  while (Next_ < Script_.size()) {
    // Next_ moves on before the command runs, because the command can cause a dialog, and Dialog
    // reads its answer from Next_ while this call is still active. Moved afterwards, the dialog
    // would find the very command that opened it.
    const ScriptCommand &C = Script_[Next_++];
    int Result = RunFormCommand(C);
    // Below zero the command failed, above zero the browser must act, and zero keeps the form up
    // for the next command.
    if (Result < 0) return EFI_ABORTED;
    if (Result > 0) return EFI_SUCCESS;
  }
  // Running out of commands with a form still up is a failure: a script has to leave the last form
  // by an action.
  Fail(nullptr, "the script ended while form \"" + Text(FormSet_->HiiHandle, Form_->FormTitle) +
                    "\" was shown");
  return EFI_ABORTED;
}

// A visible row wins over a hidden one with the same prompt, and the first of several visible ones
// is taken. A hidden match is still returned, so callers must check Hidden themselves. When there
// is no match the failure is already reported and callers simply stop.
ShownStatement *ScriptedEngine::FindShown(const ScriptCommand &Command, const std::string &Prompt) {
  ShownStatement *HiddenMatch = nullptr;
  for (ShownStatement &Row : Shown_) {
    if (Row.Prompt != Prompt) continue;
    if (!Row.Hidden) return &Row;
    if (HiddenMatch == nullptr) HiddenMatch = &Row;
  }
  if (HiddenMatch != nullptr) return HiddenMatch;
  Fail(&Command, "no statement \"" + Prompt + "\" on the form shown");
  return nullptr;
}

bool ScriptedEngine::CheckExpect(const ScriptCommand &C) {
  const auto &A = C.Args;
  // One argument, or "not" and one argument, searches the whole text shown since the last action.
  // The forms below take three arguments: a prompt, a middle word, and a value or a state.
  if (A.size() == 1 || (A.size() == 2 && A[0] == "not")) {
    const std::string &Wanted = A.back();
    bool Present = LastScreen_.find(Wanted) != std::string::npos;
    if (A.size() == 1 && !Present) {
      Fail(&C, "expected the screen to show \"" + Wanted + "\", it does not");
      return false;
    }
    if (A.size() == 2 && Present) {
      Fail(&C, "expected the screen not to show \"" + Wanted + "\", it does");
      return false;
    }
    return true;
  }
  // Shown_ still describes the form beneath the dialog, so checks of single statements would look
  // at the wrong thing.
  if (InDialog_) {
    Fail(&C, "a dialog is open; only text can be expected");
    return false;
  }
  ShownStatement *Row = FindShown(C, A[0]);
  if (Row == nullptr) return false;
  if (A[1] == "=") {
    if (Row->Hidden) {
      Fail(&C, "expected \"" + A[0] + "\" to show \"" + A[2] + "\", it is hidden");
      return false;
    }
    // Compared with the text as rendered, so a ticked check box is expected as "X" and a numeric
    // with the hex flag in its hex form, not as the words that set accepts.
    if (Row->Value != A[2]) {
      Fail(&C, "expected \"" + A[0] + "\" to show \"" + A[2] + "\", it shows \"" + Row->Value + "\"");
      return false;
    }
    return true;
  }
  const std::string &State = A[2];
  // Any word not named here is checked as the highlight.
  bool Holds = State == "shown"         ? !Row->Hidden
               : State == "hidden"      ? Row->Hidden
               : State == "grayed"      ? Row->Grayed
               : State == "disabled"    ? Row->Disabled
               : State == "readonly"    ? Row->ReadOnly
                                        : Row->Highlighted;
  if (!Holds) {
    Fail(&C, "expected \"" + A[0] + "\" to be " + State + ", it is not");
    return false;
  }
  return true;
}

// Hands a user action to the browser. The browser may call back into this engine before it
// returns, for instance to open a dialog. A refusal is printed but is no script failure; the
// caller decides from the status whether the form stays up.
EFI_STATUS ScriptedEngine::Dispatch(UINT32 Code, VOID *Arguments, const char *What) {
  // Expectations after an action look at what was shown since it.
  LastScreen_.clear();
  EFI_STATUS Status = Core_->DispatchUserAction(&Protocol_, Code, FB_INTERFACE_VERSION, Arguments);
  if (Status == EFI_UNSUPPORTED) {
    Emit(std::string("  (") + What + ": not taken by the browser)\n");
  } else if (Status != EFI_SUCCESS) {
    Emit(std::string("  (") + What + ": " + StatusText(Status) + ")\n");
  }
  return Status;
}

// Checks the new value, writes it into the statement's working copy and offers it to the browser.
// Returns -1 for a fault of the script, 0 when the browser did not take the value and 1 when it
// did. Each check comes before the write it guards, so a script fault leaves the working copy
// unchanged.
int ScriptedEngine::SetValue(const ScriptCommand &C, ShownStatement *Row) {
  FB_STATEMENT *S = const_cast<FB_STATEMENT *>(Row->Statement);
  const std::string &Prompt = C.Args[0];
  std::vector<std::string> Values(C.Args.begin() + 1, C.Args.end());
  if (Row->Hidden || Row->Grayed || Row->Disabled || Row->ReadOnly) {
    Fail(&C, "\"" + Prompt + "\" cannot be changed: it is " +
                 (Row->Hidden ? "hidden" : Row->Grayed ? "grayed" : Row->Disabled ? "disabled" : "read-only"));
    return -1;
  }
  if (Values.size() != 1 && S->OpCode != EFI_IFR_ORDERED_LIST_OP) {
    Fail(&C, "\"" + Prompt + "\" takes one value");
    return -1;
  }
  const std::string &V = Values[0];
  // A value the question cannot take is a fault of the script.
  auto Refuse = [&](const std::string &Why) {
    Fail(&C, "\"" + Prompt + "\" cannot take it: " + Why);
    return -1;
  };
  // Finds an option by its text, or by its value written as a number.
  auto FindOption = [&](const std::string &Wanted, FB_VALUE *Out) {
    uint64_t Number = 0;
    bool IsNum = ParseNumber(Wanted, &Number);
    FB_FOR_EACH(FB_OPTION, Option, &S->OptionList, OptionLink) {
      if (IsTrue(Option->SuppressExpr)) continue;
      FB_VALUE OptionValue;
      std::memcpy(&OptionValue, (const uint8_t *)Option + offsetof(FB_OPTION, Value),
                  sizeof OptionValue);
      if (Text(FormSet_->HiiHandle, Option->Option) == Wanted ||
          (IsNum && ReadNumber(OptionValue.Value.Bytes, TypeWidth(OptionValue.Type)) == Number)) {
        *Out = OptionValue;
        return true;
      }
    }
    return false;
  };
  uint8_t *Bytes = EditBytes(S);
  switch (S->OpCode) {
    case EFI_IFR_NUMERIC_OP: {
      size_t Width = NumericWidth(S->Flags);
      bool Signed = (S->Flags & EFI_IFR_DISPLAY) == EFI_IFR_DISPLAY_INT_DEC;
      bool Negative = Signed && !V.empty() && V[0] == '-';
      uint64_t N;
      if (!ParseNumber(Negative ? V.substr(1) : V, &N)) {
        Fail(&C, "\"" + V + "\" is not a number");
        return -1;
      }
      // Negated in 64 bits and cut to the width when written: -5 becomes 0xFF...FB and is stored
      // in one byte as FB.
      if (Negative) N = (uint64_t)(-(int64_t)N);
      // Shifting a 64-bit number by 64 is undefined, so the full width has its own case.
      uint64_t Mask = Width >= 8 ? ~0ULL : ((1ULL << (8 * Width)) - 1);
      bool InRange;
      if (Signed) {
        int64_t Value = Negative ? (int64_t)N : (int64_t)N;
        // A positive number must fit below the sign bit: 200 in one byte exceeds 127 and is
        // refused. Without this test a number above the signed 64-bit range would turn negative in
        // the cast and might pass the limits.
        InRange = (Negative || N <= (Mask >> 1)) && Value >= SignExtend(S->MinValue & Mask, Width) &&
                  Value <= SignExtend(S->MaxValue & Mask, Width);
      } else {
        InRange = N <= Mask && N >= S->MinValue && N <= S->MaxValue;
      }
      if (!InRange) {
        std::string Range = Signed ? std::to_string(SignExtend(S->MinValue & Mask, Width)) + ".." +
                                         std::to_string(SignExtend(S->MaxValue & Mask, Width))
                                   : std::to_string(S->MinValue) + ".." + std::to_string(S->MaxValue);
        return Refuse(V + " is outside " + Range);
      }
      S->EditValue.Type = NumericType(S->Flags);
      // All eight bytes are cleared first, so a narrow value does not keep the upper bytes of an
      // earlier one.
      std::memset(Bytes, 0, 8);
      WriteNumber(Bytes, Width, N & Mask);
      break;
    }
    case EFI_IFR_CHECKBOX_OP: {
      bool On;
      if (V == "on" || V == "1" || V == "true" || V == "yes") {
        On = true;
      } else if (V == "off" || V == "0" || V == "false" || V == "no") {
        On = false;
      } else {
        Fail(&C, "a check box takes on or off, not \"" + V + "\"");
        return -1;
      }
      S->EditValue.Type = EFI_IFR_TYPE_BOOLEAN;
      std::memset(Bytes, 0, 8);
      Bytes[0] = On ? 1 : 0;
      break;
    }
    case EFI_IFR_ONE_OF_OP: {
      FB_VALUE Option;
      if (!FindOption(V, &Option)) {
        Fail(&C, "\"" + Prompt + "\" has no option \"" + V + "\"");
        return -1;
      }
      // The option's type is copied along with its value, so OptionText later compares with the
      // width of that type.
      S->EditValue = Option;
      break;
    }
    case EFI_IFR_STRING_OP:
    case EFI_IFR_PASSWORD_OP: {
      std::u16string Text;
      if (!Ucs2(V, &Text)) {
        Fail(&C, "the text is not valid UTF-8");
        return -1;
      }
      if (S->EditBuffer == nullptr) {
        Fail(&C, "\"" + Prompt + "\" has no text buffer");
        return -1;
      }
      // For text questions the limits count characters, not a numeric range.
      if (Text.size() < S->MinValue || Text.size() > S->MaxValue) {
        return Refuse(std::to_string(Text.size()) + " characters, " + std::to_string(S->MinValue) +
                      ".." + std::to_string(S->MaxValue) + " wanted");
      }
      // One more character is needed for the terminator: 10 characters take 22 bytes.
      if ((Text.size() + 1) * 2 > S->ValueBufferSize) {
        return Refuse("the text does not fit the question's buffer");
      }
      // Clearing the whole buffer supplies the terminator, which the copy below leaves out, and
      // removes the tail of a longer old text.
      std::memset(S->EditBuffer, 0, S->ValueBufferSize);
      std::memcpy(S->EditBuffer, Text.data(), Text.size() * 2);
      break;
    }
    case EFI_IFR_DATE_OP: {
      unsigned Year, Month, Day;
      char Tail;
      // The last conversion exists to catch trailing text: "2024-02-28x" converts four items
      // instead of three and is refused.
      if (std::sscanf(V.c_str(), "%4u-%2u-%2u%c", &Year, &Month, &Day, &Tail) != 3) {
        Fail(&C, "a date is written YYYY-MM-DD, not \"" + V + "\"");
        return -1;
      }
      if (!DaysValid(Year, Month, Day)) return Refuse(V + " is not a date");
      EFI_HII_DATE D = {(UINT16)Year, (UINT8)Month, (UINT8)Day};
      S->EditValue.Type = EFI_IFR_TYPE_DATE;
      std::memset(Bytes, 0, 8);
      std::memcpy(Bytes, &D, sizeof D);
      break;
    }
    case EFI_IFR_TIME_OP: {
      unsigned Hour, Minute, Second;
      char Tail;
      if (std::sscanf(V.c_str(), "%2u:%2u:%2u%c", &Hour, &Minute, &Second, &Tail) != 3) {
        Fail(&C, "a time is written HH:MM:SS, not \"" + V + "\"");
        return -1;
      }
      if (Hour > 23 || Minute > 59 || Second > 59) return Refuse(V + " is not a time of day");
      EFI_HII_TIME T = {(UINT8)Hour, (UINT8)Minute, (UINT8)Second};
      S->EditValue.Type = EFI_IFR_TYPE_TIME;
      std::memset(Bytes, 0, 8);
      std::memcpy(Bytes, &T, sizeof T);
      break;
    }
    case EFI_IFR_ORDERED_LIST_OP: {
      size_t Width = TypeWidth(S->ElementType);
      if (S->EditBuffer == nullptr || Width == 0) {
        Fail(&C, "\"" + Prompt + "\" has no element buffer");
        return -1;
      }
      if (Values.size() > S->MaxContainers || Values.size() * Width > S->ValueBufferSize) {
        return Refuse(std::to_string(Values.size()) + " entries, at most " +
                      std::to_string(S->MaxContainers));
      }
      // The list is built aside, so an unknown option halfway through leaves the question's buffer
      // as it was. The zeros after the last entry mark its end for ValueText.
      std::vector<uint8_t> Elements(S->ValueBufferSize, 0);
      for (size_t I = 0; I < Values.size(); ++I) {
        FB_VALUE Option;
        if (!FindOption(Values[I], &Option)) {
          Fail(&C, "\"" + Prompt + "\" has no option \"" + Values[I] + "\"");
          return -1;
        }
        // The number is read with the option's width and written with the element's, since the two
        // may differ.
        WriteNumber(Elements.data() + I * Width, Width,
                    ReadNumber(Option.Value.Bytes, TypeWidth(Option.Type)));
      }
      std::memcpy(S->EditBuffer, Elements.data(), Elements.size());
      break;
    }
    default:
      Fail(&C, "\"" + Prompt + "\" holds no value that can be set");
      return -1;
  }
  // The highlight follows the edit, so the next drawing marks this question and a later key
  // command acts on it.
  Cursor_ = S;
  FB_VALUE_ARGS Args{};
  Args.Form = Form_;
  Args.Statement = S;
  // A question with a callback keeps the value to itself until its driver
  // has accepted it, so that a refusal can be undone from the storage.
  Args.SkipStorage = (S->HeaderFlags & EFI_IFR_FLAG_CALLBACK) != 0 ? 1 : 0;
  EFI_STATUS Status = Dispatch(FB_USER_VALUE_CHANGED, &Args, "value");
  if (Status == EFI_SUCCESS) return 1;
  // The browser did not take the value: the edit goes back to the value in
  // force and the form stays up for the next input.
  S->EditValue = S->Value;
  // Questions with a buffer keep their text or list there, so restoring EditValue alone would
  // leave the refused input on the screen.
  if (S->EditBuffer != nullptr && S->ValueBuffer != nullptr) {
    std::memcpy(S->EditBuffer, S->ValueBuffer, S->ValueBufferSize);
  }
  RenderForm();
  return 0;
}

// Echoes the command and runs it, with the result codes that ShowForm reads: -1 failed, 0 stay on
// the form, 1 return to the browser.
int ScriptedEngine::RunFormCommand(const ScriptCommand &C) {
  Emit("> " + ShownInLine(C.Source) + "\n");
  const std::string &V = C.Verb;
  const auto &A = C.Args;
  if (V == "expect") return CheckExpect(C) ? 0 : -1;
  // While a dialog is open, Dialog takes the answers itself, so one that arrives here has nothing
  // to reply to.
  if (V == "answer") {
    Fail(&C, "no dialog is open");
    return -1;
  }
  if (V == "wait") {
    uint64_t Seconds = 0;
    ParseNumber(A[0], &Seconds);
    if (!Advance_) {
      Fail(&C, "time cannot pass in this run");
      return -1;
    }
    // The count is scaled by 10^9, so 2 seconds pass as 2000000000. The form is drawn again
    // because time passing may have changed its values. Text shown before the wait remains open to
    // expectations, since nothing is dispatched and so nothing cleared.
    Advance_(Seconds * 1000000000ULL);
    RenderForm();
    return 0;
  }
  if (V == "focus" || V == "select" || V == "set") {
    ShownStatement *Row = FindShown(C, A[0]);
    if (Row == nullptr) return -1;
    if (Row->Hidden) {
      Fail(&C, "\"" + A[0] + "\" is hidden");
      return -1;
    }
    if (V == "set") return SetValue(C, Row);
    if (!IsSelectable(Row->Statement)) {
      Fail(&C, "\"" + A[0] + "\" cannot be chosen");
      return -1;
    }
    // Moves the highlight without telling the browser or drawing again. Grayed and disabled rows
    // may be focused, though the check below keeps them from being selected.
    if (V == "focus") {
      for (ShownStatement &Other : Shown_) Other.Highlighted = false;
      Row->Highlighted = true;
      Cursor_ = Row->Statement;
      return 0;
    }
    if (Row->Grayed || Row->Disabled) {
      Fail(&C, "\"" + A[0] + "\" cannot be chosen: it is " + (Row->Grayed ? "grayed" : "disabled"));
      return -1;
    }
    Cursor_ = Row->Statement;
    FB_STATEMENT_ARGS Args{};
    Args.Statement = const_cast<FB_STATEMENT *>(Row->Statement);
    EFI_STATUS Status = Dispatch(FB_USER_SELECT_STATEMENT, &Args, "select");
    // Unlike in SetValue, a status other than EFI_UNSUPPORTED, even an error, gives control back
    // to the browser.
    if (Status == EFI_UNSUPPORTED) return 0;
    return 1;
  }
  if (V == "key") {
    EFI_KEY_DATA Key;
    KeyFromName(A[0], &Key);
    FB_HOT_KEY_ARGS Args{};
    Args.Key = &Key;
    Args.Statement = const_cast<FB_STATEMENT *>(Cursor_);
    return Dispatch(FB_USER_HOT_KEY, &Args, "key") == EFI_UNSUPPORTED ? 0 : 1;
  }
  if (V == "back" || V == "goto") {
    // Starts out zeroed, so the fields a given kind of jump does not use stay zero. Going back is
    // a jump as well, to the reserved form id FB_FORM_ID_BACK.
    EFI_HII_REF Ref{};
    UINT32 Code = FB_USER_GOTO_FORM;
    uint64_t N = 0;
    if (V == "back") {
      Ref.FormId = FB_FORM_ID_BACK;
    } else if (A[0] == "form") {
      ParseNumber(A[1], &N);
      Ref.FormId = (EFI_FORM_ID)N;
    } else if (A[0] == "formset") {
      Code = FB_USER_GOTO_FORM_SET;
      EFI_GUID Guid;
      ParseGuidText(A[1], &Guid);
      std::memcpy(&Ref.FormSetGuid, &Guid, sizeof Guid);
      ParseNumber(A[2], &N);
      Ref.FormId = (EFI_FORM_ID)N;
    } else {
      Code = FB_USER_GOTO_DEVICE;
      ParseNumber(A[1], &N);
      Ref.DevicePath = (EFI_STRING_ID)N;
      EFI_GUID Guid;
      ParseGuidText(A[2], &Guid);
      std::memcpy(&Ref.FormSetGuid, &Guid, sizeof Guid);
      ParseNumber(A[3], &N);
      Ref.FormId = (EFI_FORM_ID)N;
    }
    return Dispatch(Code, &Ref, "goto") == EFI_UNSUPPORTED ? 0 : 1;
  }
  if (V == "menu") {
    FB_MENU_ARGS Args{};
    uint64_t N = 0;
    UINT32 Count = 0;
    FB_MENU_ENTRY *Menus = nullptr;
    if (Core_->GetMenuList == nullptr || Core_->GetMenuList(&Count, &Menus) != EFI_SUCCESS || Menus == nullptr) {
      // Without a usable list the count is forced to zero, so both ways of choosing below end in a
      // failure message instead of reading Menus.
      Count = 0;
    }
    // A number is always taken as a zero-based index, so with 3 entries 0 to 2 are accepted, and a
    // menu whose title is itself a number must be chosen by its index.
    if (ParseNumber(A[0], &N)) {
      if (N >= Count) {
        Fail(&C, "the menu bar has " + std::to_string(Count) + " entries; there is no menu " + std::to_string(N));
        return -1;
      }
      Args.Index = (UINT32)N;
    } else {
      bool Found = false;
      for (UINT32 I = 0; I < Count && Menus != nullptr; ++I) {
        if (Menus[I].FormSet != nullptr &&
            Text(Menus[I].HiiHandle, Menus[I].FormSet->FormSetTitle) == A[0]) {
          Args.Index = I;
          Found = true;
          break;
        }
      }
      if (!Found) {
        Fail(&C, "no menu \"" + A[0] + "\"");
        return -1;
      }
    }
    return Dispatch(FB_USER_SELECT_MENU, &Args, "menu") == EFI_UNSUPPORTED ? 0 : 1;
  }
  Fail(&C, "cannot run \"" + V + "\" here");
  return -1;
}

// A popup waits for nothing and uses up no script command. Its text joins LastScreen_, so an
// expectation after the action can find it.
void ScriptedEngine::MessagePopup(const CHAR16 *Title, UINT32 Style, UINT32 LineCount,
                                  CHAR16 **Lines) {
  std::string Out = "=== popup: " + Utf8(Title) + " (" +
                    (Style == FB_POPUP_STYLE_ERROR ? std::string("error") : "style " + Hex(Style, 2)) +
                    ") ===\n";
  for (UINT32 I = 0; Lines != nullptr && I < LineCount; ++I) Out += ShownLines(Lines[I]);
  LastScreen_ += Out;
  Emit(Out);
}

// Shows the dialog and answers it from the script, usually while the command that caused it is
// still inside Dispatch. Expectations of text may come before the answer.
UINT32 ScriptedEngine::Dialog(const CHAR16 *Title, UINT32 LineCount, CHAR16 **Lines, UINT32 Style,
                              UINT32 ButtonCount, CHAR16 **Buttons) {
  std::string StyleName = Style == FB_DIALOG_STYLE_CONFIRM   ? "confirm"
                          : Style == FB_DIALOG_STYLE_WARNING ? "warning"
                                                             : "style " + Hex(Style, 2);
  std::string Out = "=== dialog: " + Utf8(Title) + " (" + StyleName + ") ===\n";
  for (UINT32 I = 0; Lines != nullptr && I < LineCount; ++I) Out += ShownLines(Lines[I]);
  std::vector<std::string> Names;
  std::string Row = " ";
  for (UINT32 I = 0; Buttons != nullptr && I < ButtonCount; ++I) {
    // Blanks around a button's caption are removed, so the script can name the button by its bare
    // text.
    Names.push_back(Trim(Utf8(Buttons[I])));
    Row += " [" + Names.back() + "]";
  }
  Out += Row + "\n";
  LastScreen_ += Out;
  Emit(Out);
  // The dialog is still printed after a failure, but the script is no longer consulted.
  if (Failed()) return 0xFFFFFFFF;
  InDialog_ = true;
  UINT32 Answer = 0xFFFFFFFF;
  bool Answered = false;
  while (Next_ < Script_.size()) {
    // Looked at without moving on: a command not meant for the dialog must stay in place for the
    // form that follows.
    const ScriptCommand &C = Script_[Next_];
    bool TextExpect = C.Verb == "expect" && (C.Args.size() == 1 || C.Args[0] == "not");
    if (TextExpect) {
      ++Next_;
      Emit("> " + ShownInLine(C.Source) + "\n");
      if (!CheckExpect(C)) break;
      continue;
    }
    if (C.Verb != "answer") break;
    ++Next_;
    Emit("> " + ShownInLine(C.Source) + "\n");
    uint64_t N;
    // A number is taken as a button index before captions are compared, so a caption that is
    // itself a number is not matched by name.
    if (ParseNumber(C.Args[0], &N)) {
      if (N >= ButtonCount) {
        Fail(&C, "the dialog has " + std::to_string(ButtonCount) + " buttons; there is no button " +
                     std::to_string(N));
        break;
      }
      Answer = (UINT32)N;
      Answered = true;
      break;
    }
    for (size_t I = 0; I < Names.size(); ++I) {
      if (Names[I] == C.Args[0]) {
        Answer = (UINT32)I;
        Answered = true;
        break;
      }
    }
    if (!Answered) Fail(&C, "the dialog has no button \"" + C.Args[0] + "\"");
    break;
  }
  if (!Answered && !Failed()) {
    // A dialog with one button or none leaves no choice, so it may go unanswered in the script and
    // counts as button 0. With two or more buttons the script must say which.
    if (ButtonCount <= 1) {
      Answer = 0;
      Answered = true;
    } else {
      // The blame goes to the command found where the answer should have been, or to no line when
      // the script has ended.
      Fail(Next_ < Script_.size() ? &Script_[Next_] : nullptr,
           "dialog \"" + Utf8(Title) + "\" is open and the script does not answer it");
    }
  }
  InDialog_ = false;
  return Failed() ? 0xFFFFFFFF : Answer;
}

}  // namespace corvane::display

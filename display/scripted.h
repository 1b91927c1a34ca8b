// The scripted display engine: a headless FB_DISPLAY_ENGINE_PROTOCOL for
// tests, CI and the demo tour. Every form it is shown, every popup and every
// dialog is written to a plain-text transcript; the user's part comes from a
// script, one command a line:
//
//   # comment                        blank lines and comments are skipped
//   expect "TEXT"                    the last screen shows TEXT
//   expect not "TEXT"                the last screen does not show TEXT
//   expect "PROMPT" = "VALUE"        the statement PROMPT shows VALUE
//   expect "PROMPT" is STATE         STATE: shown hidden grayed disabled
//                                    readonly highlighted
//   focus "PROMPT"                   moves the highlight (no report)
//   select "PROMPT"                  FB_USER_SELECT_STATEMENT
//   set "PROMPT" VALUE...            FB_USER_VALUE_CHANGED with a typed value
//   key NAME                         FB_USER_HOT_KEY with the highlighted
//                                    statement; NAME: Esc F1..F12 + shift+ - !
//                                    Enter Delete Up Down Left Right
//   back                             FB_USER_GOTO_FORM with the "back" form id
//   goto form ID                     FB_USER_GOTO_FORM
//   goto formset GUID ID             FB_USER_GOTO_FORM_SET
//   goto device STRING-ID GUID ID    FB_USER_GOTO_DEVICE
//   menu "TITLE" | menu INDEX        FB_USER_SELECT_MENU
//   answer "BUTTON" | answer INDEX   the answer to the open dialog
//   wait SECONDS                     lets time pass (at most a day), then
//                                    shows the form again
//
// Values of `set`: numbers in decimal or 0x-hexadecimal (range-checked),
// on/off for check boxes, an option's text for one-of lists, text for strings
// and passwords (size-checked), YYYY-MM-DD dates, HH:MM:SS times, and for
// ordered lists the option texts in their new order.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/fb.h"
#include "platform/hii.h"

namespace corvane::display {

// One parsed script command.
struct ScriptCommand {
  unsigned Line = 0;               // 1-based line in the script
  std::string Verb;                // first word
  std::vector<std::string> Args;   // the rest, quotes removed
  std::string Source;              // the line as written, for the transcript
};

// Parses a script. On a malformed line returns false with Error set to
// "NAME:LINE: problem" and Commands unchanged.
bool ParseScript(const std::string &Text, const std::string &Name,
                 std::vector<ScriptCommand> *Commands, std::string *Error);

// The longest `wait` a script may ask for, in seconds.
constexpr uint64_t kMaxWaitSeconds = 86400;

// Text as it can be shown on one line of a message: control bytes, C1
// controls, line separators and bytes that are not UTF-8 are written as
// escapes (\n, \x1b, \u0085); everything else stays as it is.
std::string ShownInLine(const std::string &Text);

// How a statement appears on the last form shown.
struct ShownStatement {
  const FB_STATEMENT *Statement = nullptr;
  std::string Prompt;
  std::string Value;  // as shown, without brackets
  bool Hidden = false;
  bool Grayed = false;
  bool Disabled = false;
  bool ReadOnly = false;
  bool Highlighted = false;
};

class ScriptedEngine {
 public:
  // Reads the text of a string of a package list; empty when it has none.
  using StringReader = std::function<std::u16string(EFI_HII_HANDLE, EFI_STRING_ID)>;

  ScriptedEngine(std::vector<ScriptCommand> Script, std::string ScriptName);
  ~ScriptedEngine();
  ScriptedEngine(const ScriptedEngine &) = delete;
  ScriptedEngine &operator=(const ScriptedEngine &) = delete;

  // Strings are read through the HII string service in this language, with
  // en-US as fallback, unless a reader is given.
  void SetLanguage(std::string Language) { Language_ = std::move(Language); }
  void SetStringReader(StringReader Reader) { Reader_ = std::move(Reader); }
  // What `wait` calls to let time pass; without it `wait` fails the run.
  void SetClockAdvance(std::function<void(uint64_t Nanoseconds)> Advance) {
    Advance_ = std::move(Advance);
  }

  // The engine's interface. Only one engine is active at a time, since the
  // interface's members carry no pointer to their instance: constructing an
  // engine makes it the active one.
  FB_DISPLAY_ENGINE_PROTOCOL *Protocol() { return &Protocol_; }

  // Installs the interface on a new handle under Guid (the first candidate
  // the browser tries, unless told otherwise); Uninstall removes it.
  EFI_STATUS Install(const EFI_GUID &Guid = FB_DISPLAY_ENGINE_1_GUID);
  EFI_STATUS Uninstall();

  // The transcript is kept in memory (Transcript) unless a stream is given:
  // then each screen is written to it as it is made, and nothing is kept.
  void SetTranscriptStream(std::ostream *Stream) { Stream_ = Stream; }
  const std::string &Transcript() const { return Transcript_; }
  // Whether any command of the script has been used.
  bool ScriptStarted() const { return Next_ > 0; }
  // A failed expectation, a command that could not be carried out, or a
  // script that ended while a form was still shown.
  bool Failed() const { return !Failure_.empty(); }
  const std::string &Failure() const { return Failure_; }
  // Script lines not used when the browser ended.
  size_t RemainingCommands() const { return Script_.size() - Next_; }
  const ScriptCommand *NextCommand() const {
    return Next_ < Script_.size() ? &Script_[Next_] : nullptr;
  }
  // Marks the run failed because the script was not used up.
  void FailOnLeftover();

  const std::vector<ShownStatement> &LastForm() const { return Shown_; }

  // Members of the interface (public for the EFIAPI shims).
  EFI_STATUS Command(FB_CORE_SERVICE_PROTOCOL *CoreService, UINT32 Code, UINT32 Version,
                     VOID *Data);
  void MessagePopup(const CHAR16 *Title, UINT32 Style, UINT32 LineCount, CHAR16 **Lines);
  UINT32 Dialog(const CHAR16 *Title, UINT32 LineCount, CHAR16 **Lines, UINT32 Style,
                UINT32 ButtonCount, CHAR16 **Buttons);

 private:
  EFI_STATUS ShowForm();
  void RenderForm();
  std::string Text(EFI_HII_HANDLE Handle, EFI_STRING_ID Id);
  std::string ValueText(const FB_STATEMENT *Statement);
  std::string OptionText(const FB_STATEMENT *Statement, const uint8_t *Value, uint8_t Type);
  // Runs one command while a form is shown: >0 it reported an action (Command
  // returns), 0 go on with the next command, <0 the run has failed.
  int RunFormCommand(const ScriptCommand &Command);
  bool CheckExpect(const ScriptCommand &Command);
  ShownStatement *FindShown(const ScriptCommand &Command, const std::string &Prompt);
  EFI_STATUS Dispatch(UINT32 Code, VOID *Arguments, const char *What);
  int SetValue(const ScriptCommand &Command, ShownStatement *Shown);
  void Fail(const ScriptCommand *Command, const std::string &Message);
  void Emit(const std::string &Block);

  std::vector<ScriptCommand> Script_;
  std::string ScriptName_;
  size_t Next_ = 0;
  std::string Language_ = "en-US";
  StringReader Reader_;
  std::function<void(uint64_t)> Advance_;
  FB_DISPLAY_ENGINE_PROTOCOL Protocol_{};
  EFI_HANDLE Handle_ = nullptr;
  EFI_GUID InstalledGuid_{};
  FB_CORE_SERVICE_PROTOCOL *Core_ = nullptr;
  FB_FORM_SET *FormSet_ = nullptr;
  FB_FORM *Form_ = nullptr;
  UINT16 HighlightId_ = 0;            // asked for by Command code 4
  const FB_STATEMENT *Cursor_ = nullptr;
  std::vector<ShownStatement> Shown_;
  std::string LastScreen_;
  std::string Transcript_;
  std::ostream *Stream_ = nullptr;
  std::string Failure_;
  unsigned Screens_ = 0;
  bool InDialog_ = false;
};

}  // namespace corvane::display

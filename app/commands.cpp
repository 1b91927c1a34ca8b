// The commands of `corvane`: dump, run and demo.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "app/app.h"
#include "app/commands.h"
#include "app/dump.h"
#include "app/session.h"
#include "display/scripted.h"
#include "display/text.h"
#include "host/host.h"
#include "platform/lib.h"
#include "samples/samples.h"
#include "strings/strings.h"

namespace corvane::app {
namespace {

bool ValidLanguage(const std::string &L) {
  if (L.empty() || L.size() >= FB_PLATFORM_LANG_MAX) return false;
  for (char C : L) {
    if (!((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-')) return false;
  }
  return true;
}

bool SetPlatformLanguage(const Session &S, const std::string &L, std::string *Error) {
  // A store opened read-only can't keep the language: it holds for this run.
  if (S.StoreReadOnly()) {
    AsciiStrCpyS(CurrentLanguage, FB_LANGUAGE_SIZE, L.c_str());
    AsciiStrCpyS(SavedLanguage, FB_LANGUAGE_SIZE, L.c_str());
    return true;
  }
  EFI_GUID Global = EFI_GLOBAL_VARIABLE;
  CHAR16 Name[] = u"PlatformLang";
  EFI_STATUS Status = gRT->SetVariable(Name, &Global,
                                       EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                           EFI_VARIABLE_RUNTIME_ACCESS,
                                       L.size() + 1, (VOID *)L.c_str());
  if (Status != EFI_SUCCESS) {
    *Error = "PlatformLang cannot be set (" + StatusName(Status) + ")";
    return false;
  }
  return true;
}

bool LoadScript(const std::string &Path, std::vector<display::ScriptCommand> *Commands, std::string *Error) {
  std::vector<uint8_t> Bytes;
  if (!ReadWholeFile(Path, &Bytes, Error)) return false;
  return display::ParseScript(std::string(Bytes.begin(), Bytes.end()), Path, Commands, Error);
}

// Starts the hosted firmware of S with the clock and the --vars store of a
// run; kExitSuccess, or the exit code once Err has said what failed.
int StartWithVariables(Session &S, const Options &O, std::ostream &Err) {
  std::string Error;
  if (!S.Start(&Error)) {
    Err << "corvane: " << Error << "\n";
    return kExitBrowser;
  }
  if (!S.PrepareRun(O.Vars, O.VarsReadOnly, &Error)) {
    Err << Error << "\n";
    return kExitBadInput;
  }
  return kExitSuccess;
}

const char *RequestName(EFI_BROWSER_ACTION_REQUEST Request) {
  switch (Request) {
    case EFI_BROWSER_ACTION_REQUEST_NONE: return "none";
    case EFI_BROWSER_ACTION_REQUEST_RESET: return "reset";
    default: return "other";
  }
}

// Shows Handles with the scripted engine and reports how the run went.
int RunScripted(Session &S, const std::vector<EFI_HII_HANDLE> &Handles,
                std::vector<display::ScriptCommand> Script, const std::string &ScriptName,
                const std::string &Language, std::ostream &Out, std::ostream &Err) {
  display::ScriptedEngine Engine(std::move(Script), ScriptName);
  if (!Language.empty()) Engine.SetLanguage(Language);
  Engine.SetClockAdvance([](uint64_t Nanoseconds) { HostClockAdvance(Nanoseconds); });
  EFI_STATUS Status = Engine.Install();
  if (Status != EFI_SUCCESS) {
    Err << "corvane: the scripted display engine cannot be installed (" << StatusName(Status) << ")\n";
    return kExitBrowser;
  }
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  std::vector<EFI_HII_HANDLE> List = Handles;
  EFI_FORM_BROWSER2_PROTOCOL *Browser = S.Browser();
  // Screens go out as they are made, so memory does not grow with the run.
  Engine.SetTranscriptStream(&Out);
  Status = Browser->SendForm(Browser, List.data(), List.size(), nullptr, 0, nullptr, &Request);
  // A browser that failed before the script could start is the browser's
  // failure, not the script's.
  bool BrowserFailedFirst = Status != EFI_SUCCESS && !Engine.Failed() && !Engine.ScriptStarted();
  if (!BrowserFailedFirst) Engine.FailOnLeftover();
  Out << "=== browser ended: " << StatusName(Status) << ", action request " << RequestName(Request) << " ===\n";
  Engine.Uninstall();
  if (BrowserFailedFirst) {
    Err << "corvane: the browser ended with " << StatusName(Status) << " before the script's first command\n";
    return kExitBrowser;
  }
  if (Engine.Failed()) {
    Err << Engine.Failure() << "\n";
    return kExitExpectation;
  }
  if (Status != EFI_SUCCESS) {
    Err << "corvane: the browser ended with " << StatusName(Status) << "\n";
    return kExitBrowser;
  }
  return kExitSuccess;
}

// Shows Handles with the terminal engine on the process's terminal.
int RunTerminal(Session &S, const std::vector<EFI_HII_HANDLE> &Handles, std::ostream &Err) {
  std::string Error;
  if (!StartTerminalEngine(&Error)) {
    Err << "corvane: " << Error << "\n";
    return kExitBrowser;
  }
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  std::vector<EFI_HII_HANDLE> List = Handles;
  EFI_FORM_BROWSER2_PROTOCOL *Browser = S.Browser();
  EFI_STATUS Status = Browser->SendForm(Browser, List.data(), List.size(), nullptr, 0, nullptr, &Request);
  StopTerminalEngine();
  if (Status != EFI_SUCCESS) {
    Err << "corvane: the browser ended with " << StatusName(Status) << "\n";
    return kExitBrowser;
  }
  return kExitSuccess;
}

// A command over package files needs a file, and a --lang given must be a
// language code; false once Err has said what is wrong.
bool FilesAndLanguageGiven(const Options &O, const char *Command, std::ostream &Err) {
  if (O.Files.empty()) {
    Err << "corvane " << Command << ": no file given\n";
    return false;
  }
  if (!O.Language.empty() && !ValidLanguage(O.Language)) {
    Err << "corvane " << Command << ": --lang " << O.Language << ": not a language code\n";
    return false;
  }
  return true;
}

}  // namespace

int Dump(const Options &O, std::ostream &Out, std::ostream &Err) {
  if (!FilesAndLanguageGiven(O, "dump", Err)) {
    return kExitBadInput;
  }
  // Every file is checked before anything is written, then read again when
  // its turn comes, so that memory stays that of the largest file.
  std::vector<PackageFile> Files(O.Files.size());
  std::string Error;
  for (size_t I = 0; I < O.Files.size(); ++I) {
    if (!ReadPackageFile(O.Files[I], &Files[I], &Error)) {
      Err << Error << "\n";
      return kExitBadInput;
    }
    std::vector<uint8_t>().swap(Files[I].List);
  }
  Session T;
  if (!T.Start(&Error)) {
    Err << "corvane: " << Error << "\n";
    return kExitBrowser;
  }
  if (!O.Language.empty()) AsciiStrCpyS(CurrentLanguage, FB_LANGUAGE_SIZE, O.Language.c_str());
  std::unique_ptr<DumpWriter> Writer = O.Json ? MakeJsonWriter(Out) : MakeYamlWriter(Out);
  DumpDocument Document(Files, *Writer);
  for (size_t I = 0; I < Files.size(); ++I) {
    std::vector<PackageFile> One(1);
    if (!ReadPackageFile(O.Files[I], &One[0], &Error) ||
        !T.LoadFiles(One, [&](const LoadedFormSet &L) { Document.FormSet(I, L.FormSet); }, &Error, false)) {
      Err << Error << "\n";
      return kExitBadInput;
    }
  }
  if (!Document.Finish(&Error)) {
    Err << "corvane dump: " << Error << "\n";
    return kExitBrowser;
  }
  return kExitSuccess;
}

int Run(const Options &O, std::ostream &Out, std::ostream &Err) {
  if (!FilesAndLanguageGiven(O, "run", Err)) {
    return kExitBadInput;
  }
  std::string Error;
  std::vector<display::ScriptCommand> Script;
  if (!O.Script.empty() && !LoadScript(O.Script, &Script, &Error)) {
    Err << Error << "\n";
    return kExitBadInput;
  }
  std::vector<PackageFile> Files(O.Files.size());
  for (size_t I = 0; I < O.Files.size(); ++I) {
    if (!ReadPackageFile(O.Files[I], &Files[I], &Error)) {
      Err << Error << "\n";
      return kExitBadInput;
    }
    if (Files[I].FormSets.empty()) {
      Err << O.Files[I] << ": no forms package, nothing to show\n";
      return kExitBadInput;
    }
  }
  if (O.Script.empty() && !TerminalEngineAvailable()) {
    Err << "corvane run: not on a terminal; give --script FILE\n";
    return kExitBadInput;
  }
  Session S;
  if (int Code = StartWithVariables(S, O, Err); Code != kExitSuccess) {
    return Code;
  }
  if (!O.Language.empty() && !SetPlatformLanguage(S, O.Language, &Error)) {
    Err << "corvane: " << Error << "\n";
    return kExitBrowser;
  }
  if (!S.LoadFiles(Files, nullptr, &Error)) {
    Err << Error << "\n";
    return kExitBadInput;
  }
  int Result = O.Script.empty() ? RunTerminal(S, S.Handles(), Err)
                                 : RunScripted(S, S.Handles(), std::move(Script), O.Script, O.Language, Out, Err);
  return S.FinishRun(Result, Err);
}

int Demo(const Options &O, std::ostream &Out, std::ostream &Err) {
  std::string Error;
  if (!O.Files.empty()) {
    Err << "corvane demo: takes no files\n";
    return kExitBadInput;
  }
  if (!O.Export.empty()) {
    std::error_code Made;
    std::filesystem::create_directories(O.Export, Made);
    if (Made) {
      Err << O.Export << ": the folder cannot be made (" << Made.message() << ")\n";
      return kExitBadInput;
    }
    for (const samples::SampleFormSet &Set : samples::SampleFormSets()) {
      std::string Path = O.Export + "/" + Set.Name + ".hpk";
      FILE *F = std::fopen(Path.c_str(), "wb");
      bool Ok = F != nullptr && std::fwrite(Set.PackageList.data(), 1, Set.PackageList.size(), F) == Set.PackageList.size();
      if (F != nullptr && std::fclose(F) != 0) Ok = false;
      if (!Ok) {
        Err << Path << ": cannot be written (" << std::strerror(errno) << ")\n";
        return kExitBadInput;
      }
      Out << Path << "\n";
    }
    return kExitSuccess;
  }
  std::vector<display::ScriptCommand> Script;
  std::string ScriptName = O.Script.empty() ? "demo tour" : O.Script;
  if (!O.Script.empty()) {
    if (!LoadScript(O.Script, &Script, &Error)) {
      Err << Error << "\n";
      return kExitBadInput;
    }
  } else if (!display::ParseScript(kDemoTour, ScriptName, &Script, &Error)) {
    Err << "corvane: " << Error << "\n";
    return kExitBrowser;
  }
  Session S;
  if (int Code = StartWithVariables(S, O, Err); Code != kExitSuccess) {
    return Code;
  }
  if (!O.Language.empty() && (!ValidLanguage(O.Language) || !SetPlatformLanguage(S, O.Language, &Error))) {
    Err << "corvane demo: --lang " << O.Language << ": not a language code\n";
    return kExitBadInput;
  }
  std::vector<EFI_HII_HANDLE> Handles;
  EFI_STATUS Status = samples::InstallSamplePlatform(&Handles);
  if (Status != EFI_SUCCESS) {
    Err << "corvane: the sample platform cannot be installed (" << StatusName(Status) << ")\n";
    return kExitBrowser;
  }
  int Result;
  if (O.Script.empty() && TerminalEngineAvailable()) {
    Result = RunTerminal(S, Handles, Err);
  } else {
    if (O.Script.empty()) Out << "(not on a terminal: the scripted engine runs the built-in tour)\n";
    Result = RunScripted(S, Handles, std::move(Script), ScriptName, O.Language, Out, Err);
  }
  samples::RemoveSamplePlatform();
  return S.FinishRun(Result, Err);
}

}  // namespace corvane::app

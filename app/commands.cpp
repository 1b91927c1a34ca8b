// The commands of `corvane`: dump, run and demo.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "app/app.h"
#include "app/changes.h"
#include "app/commands.h"
#include "app/inputs.h"
#include "app/dump.h"
#include "app/exit_page.h"
#include "app/language.h"
#include "app/session.h"
#include "app/writer.h"
#include "display/scripted.h"
#include "display/text.h"
#include "host/host.h"
#include "platform/lib.h"
#include "samples/samples.h"
#include "strings/strings.h"

namespace corvane::app {
namespace {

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
  EFI_GUID Shown = S.ShownFormSetGuid() != nullptr ? *S.ShownFormSetGuid() : EFI_GUID{};
  Status = Browser->SendForm(Browser, List.data(), List.size(), S.ShownFormSetGuid() != nullptr ? &Shown : nullptr, 0,
                             nullptr, &Request);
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
  EFI_GUID Shown = S.ShownFormSetGuid() != nullptr ? *S.ShownFormSetGuid() : EFI_GUID{};
  EFI_STATUS Status = Browser->SendForm(Browser, List.data(), List.size(),
                                        S.ShownFormSetGuid() != nullptr ? &Shown : nullptr, 0, nullptr, &Request);
  StopTerminalEngine();
  if (Status != EFI_SUCCESS) {
    Err << "corvane: the browser ended with " << StatusName(Status) << "\n";
    return kExitBrowser;
  }
  return kExitSuccess;
}

// A command over package files needs a file; false once Err has said so.
bool FilesAndLanguageGiven(const Options &O, const char *Command, std::ostream &Err) {
  if (O.Files.empty()) {
    Err << "corvane " << Command << ": no file given\n";
    return false;
  }
  return true;
}

// Reads the command's files; their warnings go to Err. False once Err has
// said what is wrong.
bool ReadCommandInputs(const Options &O, Inputs *In, std::ostream &Err) {
  std::string Error;
  if (!ReadInputs(O.Files, In, &Error)) {
    Err << Error << "\n";
    return false;
  }
  for (const std::string &W : In->Warnings) Err << W << "\n";
  return true;
}

// Leaves in In only the form sets --formset picks (titles need the lists
// parsed once); false with Error set when a pick matches nothing.
bool PickFormSets(FormSetPicks &Picks, Inputs *In, std::string *Error) {
  if (Picks.Empty()) return true;
  std::vector<std::vector<EFI_GUID>> Keep(In->Lists.size());
  if (Picks.OnlyGuids()) {
    for (size_t I = 0; I < In->Lists.size(); ++I) {
      for (const EFI_GUID &G : In->Lists[I].FormSets) {
        if (Picks.Pick(G, "")) Keep[I].push_back(G);
      }
    }
  } else {
    Session Probe;
    std::vector<std::string> Ignored;  // the run itself reports them
    if (!Probe.Start(Error)) return false;
    if (!Probe.LoadFiles(
            In->Lists,
            [&](const LoadedFormSet &L) {
              if (Picks.Pick(L.FormSet->FormSetGuid, FormSetText(L.FormSet, L.FormSet->FormSetTitle))) {
                Keep[(size_t)(L.File - In->Lists.data())].push_back(L.FormSet->FormSetGuid);
              }
            },
            Error, false, &Ignored)) {
      return false;
    }
  }
  *Error = Picks.Unmatched();
  if (!Error->empty()) return false;
  Inputs Picked;
  for (size_t I = 0; I < In->Lists.size(); ++I) {
    if (Keep[I].empty()) continue;
    KeepFormSets(&In->Lists[I], Keep[I]);
    Picked.Lists.push_back(std::move(In->Lists[I]));
    Picked.Origins.push_back(std::move(In->Origins[I]));
  }
  In->Lists = std::move(Picked.Lists);
  In->Origins = std::move(Picked.Origins);
  return true;
}

// The attributes the image gave its variables, for the setvar commands.
std::map<VariableKey, UINT32> ImageAttributes(const Inputs &In) {
  std::map<VariableKey, UINT32> Out;
  for (const StartingVariable &S : In.Variables) {
    Out[{std::string((const char *)&S.Variable.Guid, sizeof(EFI_GUID)), S.Variable.Name}] = S.Variable.Attributes;
  }
  return Out;
}

// Writes the report into Path; false with Error set when it can't.
bool WriteChanges(const std::string &Path, const ChangeReport &Report, bool Json, std::string *Error) {
  std::ofstream File(Path, std::ios::binary | std::ios::trunc);
  if (File) {
    if (Json) {
      if (!WriteChangesJson(Report, File, Error)) return false;
    } else {
      WriteChangesText(Report, File);
    }
    File.close();
  }
  if (!File) {
    *Error = Path + ": the changes cannot be written (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

// A --lang given (the command line has checked its form) must be one that
// some package list offers; false once Err has said which ones they offer.
// Language becomes the tag as the package lists spell it.
// The languages of the browser's own texts (key help, dialogs), which run and
// demo show in the chosen language even where a form set falls back to
// English.
std::vector<std::string> BrowserLanguages() {
  uint32_t Total = 0;
  std::memcpy(&Total, BrowserStringPackages, sizeof Total);
  PackageFile F;
  std::string Problem;
  if (Total <= sizeof Total ||
      !ParsePackageFile(std::vector<uint8_t>(BrowserStringPackages + sizeof Total, BrowserStringPackages + Total),
                        &F, &Problem)) {
    return {};
  }
  return F.Languages;
}

bool OfferedByFiles(const Options &O, const std::vector<PackageFile> &Files, const char *Command,
                    std::string *Language, std::ostream &Err, bool BrowserTextsShown = false) {
  *Language = O.Language;
  if (O.Language.empty()) return true;
  std::vector<std::string> Offered;
  if (BrowserTextsShown) Offered = BrowserLanguages();
  for (const PackageFile &F : Files) {
    for (const std::string &L : F.Languages) {
      if (!LanguageOffered(L, Offered)) Offered.push_back(L);
    }
  }
  for (const std::string &L : Offered) {
    if (LanguageOffered(O.Language, {L})) {
      *Language = L;
      return true;
    }
  }
  Err << "corvane " << Command << ": --lang " << O.Language << ": no package list offers it; ";
  if (Offered.empty()) {
    Err << "they have no strings\n";
  } else {
    Err << "they offer";
    for (const std::string &L : Offered) Err << " " << L;
    Err << "\n";
  }
  return false;
}

}  // namespace

int List(const Options &O, std::ostream &Out, std::ostream &Err) {
  if (O.Files.empty()) {
    Err << "corvane list: no file given\n";
    return kExitBadInput;
  }
  Inputs In;
  if (!ReadCommandInputs(O, &In, Err)) return kExitBadInput;
  Session S;
  std::string Error;
  if (!S.Start(&Error)) {
    Err << "corvane: " << Error << "\n";
    return kExitBrowser;
  }
  EFI_GUID StringGuid = EFI_HII_STRING_PROTOCOL_GUID;
  EFI_HII_STRING_PROTOCOL *Strings = nullptr;
  gBS->LocateProtocol(&StringGuid, nullptr, (VOID **)&Strings);
  FormSetPicks Picks(O.FormSets);
  std::vector<std::string> Skipped;
  // JSON goes out row by row; text is one line a form set.
  std::unique_ptr<DumpWriter> Json;
  if (O.Json) {
    Json = MakeJsonWriter(Out);
    Json->BeginMap();
    Json->Field("format", "corvane-list");
    Json->Field("version", (uint64_t)1);
    Json->Key("formsets");
    Json->BeginList();
  }
  auto Visit = [&](const LoadedFormSet &L) {
    FB_FORM_SET *F = L.FormSet;
    std::string Title = FormSetText(F, F->FormSetTitle);
    if (!Picks.Pick(F->FormSetGuid, Title)) return;
    const ListOrigin &From = In.Origins[(size_t)(L.File - In.Lists.data())];
    uint64_t Questions = 0;
    FB_FOR_EACH(FB_FORM, Form, &F->FormList, FormLink) {
      FB_FOR_EACH(FB_STATEMENT, St, &Form->StatementList, StatementLink) Questions += St->QuestionId != 0;
    }
    std::string Languages;
    UINTN Size = 0;
    if (Strings != nullptr && Strings->GetLanguages(Strings, L.Handle, nullptr, &Size) == EFI_BUFFER_TOO_SMALL) {
      std::vector<CHAR8> Buffer(Size + 1, 0);
      if (Strings->GetLanguages(Strings, L.Handle, Buffer.data(), &Size) == EFI_SUCCESS) Languages = Buffer.data();
    }
    const bool InModule = !From.Where.empty();
    if (Json) {
      Json->BeginMap();
      Json->Field("title", Title);
      Json->Field("guid", display::GuidText(F->FormSetGuid));
      if (InModule) {
        Json->Field("module", From.ModuleName);
        Json->Field("file_guid", display::GuidText(From.FileGuid));
      }
      Json->Field("file", From.File);
      if (InModule) Json->Field("where", From.Where);
      Json->Key("languages");
      Json->BeginList();
      for (size_t Start = 0; Start < Languages.size();) {
        size_t End = std::min(Languages.find(';', Start), Languages.size());
        Json->String(Languages.substr(Start, End - Start));
        Start = End + 1;
      }
      Json->End();
      Json->Field("questions", Questions);
      Json->End();
      return;
    }
    std::string Line = "\"" + Title + "\" " + display::GuidText(F->FormSetGuid);
    if (InModule) {
      Line += " module " + (From.ModuleName.empty() ? std::string("(unnamed)") : From.ModuleName) + " " +
              display::GuidText(From.FileGuid);
    }
    Line += " in " + From.File + (InModule ? " at " + From.Where : "") + ", languages " +
            (Languages.empty() ? std::string("none") : Languages) + ", " + std::to_string(Questions) +
            (Questions == 1 ? " question" : " questions");
    // Titles, module names and language tags come from the file: what a
    // terminal would obey is shown escaped, and the form set stays one line.
    Out << display::ShownInLine(Line) << "\n";
  };
  if (!S.LoadFiles(In.Lists, Visit, &Error, false, &Skipped)) {
    Err << Error << "\n";
    return kExitBadInput;
  }
  if (Json) {
    Json->End();
    Json->End();
    if (!Json->Finish(&Error)) {
      Err << "corvane list: " << Error << "\n";
      return kExitBrowser;
    }
  }
  for (const std::string &W : Skipped) Err << W << "\n";
  if (std::string Unmatched = Picks.Unmatched(); !Unmatched.empty()) {
    Err << "corvane list: " << Unmatched << "\n";
    return kExitBadInput;
  }
  return kExitSuccess;
}

int Dump(const Options &O, std::ostream &Out, std::ostream &Err) {
  if (!FilesAndLanguageGiven(O, "dump", Err)) {
    return kExitBadInput;
  }
  // Every file is checked before anything is written. The lists of plain
  // package-list files are read again when their turn comes, so that memory
  // stays that of the largest; the first one is kept, as it is dumped first
  // (so keeping it adds nothing to the peak), and a firmware file's lists
  // are kept, since finding them again would mean unpacking the image again.
  Inputs In;
  if (!ReadCommandInputs(O, &In, Err)) return kExitBadInput;
  std::vector<PackageFile> &Files = In.Lists;
  for (size_t I = 1; I < Files.size(); ++I) {
    if (!Files[I].FromImage) std::vector<uint8_t>().swap(Files[I].List);
  }
  std::string Language;
  if (!OfferedByFiles(O, Files, "dump", &Language, Err)) return kExitBadInput;
  std::string Error;
  Session T;
  if (!T.Start(&Error)) {
    Err << "corvane: " << Error << "\n";
    return kExitBrowser;
  }
  // The image's variables are the current values the dump shows.
  std::vector<std::string> Skipped;
  SetStartingVariables(In.Variables, &Skipped);
  T.ReloadStoragesForVisit(!In.Variables.empty());
  FormSetPicks Picks(O.FormSets);
  // Without --lang the texts are en-US: asked for at once, not after a miss
  // in no language for each of them.
  AsciiStrCpyS(CurrentLanguage, FB_LANGUAGE_SIZE, Language.empty() ? FbEnglishLanguage : Language.c_str());
  std::unique_ptr<DumpWriter> Writer = O.Json ? MakeJsonWriter(Out) : MakeYamlWriter(Out);
  DumpDocument Document(Files, *Writer);
  Document.ShowCurrentValues(!In.Variables.empty());
  for (size_t I = 0; I < Files.size(); ++I) {
    std::vector<PackageFile> One(1);
    if (Files[I].FromImage || I == 0) {
      std::vector<uint8_t> List = std::move(Files[I].List);  // moved, not copied: no second copy at the peak
      One[0] = Files[I];
      One[0].List = std::move(List);
    } else if (!ReadPackageFile(Files[I].Path, &One[0], &Error)) {
      Err << Error << "\n";
      return kExitBadInput;
    }
    auto Visit = [&](const LoadedFormSet &L) {
      if (Picks.Pick(L.FormSet->FormSetGuid, FormSetText(L.FormSet, L.FormSet->FormSetTitle))) {
        Document.FormSet(I, L.FormSet);
      }
    };
    if (!T.LoadFiles(One, Visit, &Error, false, &Skipped)) {
      Err << Error << "\n";
      return kExitBadInput;
    }
    std::vector<uint8_t>().swap(Files[I].List);
  }
  if (!Document.Finish(&Error)) {
    Err << "corvane dump: " << Error << "\n";
    return kExitBrowser;
  }
  for (const std::string &W : Skipped) Err << W << "\n";
  if (std::string Unmatched = Picks.Unmatched(); !Unmatched.empty()) {
    Err << "corvane dump: " << Unmatched << "\n";
    return kExitBadInput;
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
  Inputs In;
  if (!ReadCommandInputs(O, &In, Err)) return kExitBadInput;
  for (const PackageFile &File : In.Lists) {
    if (!File.FromImage && File.FormSets.empty()) {
      Err << File.Path << ": no forms package, nothing to show\n";
      return kExitBadInput;
    }
  }
  FormSetPicks Picks(O.FormSets);
  if (!PickFormSets(Picks, &In, &Error)) {
    Err << "corvane run: " << Error << "\n";
    return kExitBadInput;
  }
  if (In.Lists.empty()) {
    Err << "corvane run: no form set found in the files, nothing to show\n";
    return kExitBadInput;
  }
  std::string Language;
  if (!OfferedByFiles(O, In.Lists, "run", &Language, Err, true)) return kExitBadInput;
  if (O.Script.empty() && !TerminalEngineAvailable()) {
    Err << "corvane run: not on a terminal; give --script FILE\n";
    return kExitBadInput;
  }
  if (O.Script.empty() && !TerminalShowsForms(&Error)) {
    Err << "corvane run: " << Error << "; give --script FILE\n";
    return kExitBadInput;
  }
  Session S;
  if (!S.Start(&Error)) {
    Err << "corvane: " << Error << "\n";
    return kExitBrowser;
  }
  // The image's variables first, the --vars store laid over them, then the
  // drivers' defaults for what both lack. Changes are told against the
  // image's variables, and against the start of the run for the others.
  std::vector<std::string> Skipped;
  SetStartingVariables(In.Variables, &Skipped);
  const bool Changes = !O.Changes.empty();
  std::map<VariableKey, HeldVariable> FromImage;
  if (Changes) FromImage = TakeVariableSnapshot();
  if (!S.PrepareRun(O.Vars, O.VarsReadOnly, &Error, true)) {
    Err << Error << "\n";
    return kExitBadInput;
  }
  if (!Language.empty() && !SetPlatformLanguage(S, Language, &Error)) {
    Err << "corvane: " << Error << "\n";
    return kExitBrowser;
  }
  std::vector<QuestionHome> Homes;
  // One file's form set is parsed once, here, and shown by SendForm as
  // parsed (given by its GUID, it is the one SendForm would choose).
  S.KeepParsedFormSet();
  if (!S.LoadFiles(
          In.Lists,
          [&](const LoadedFormSet &L) {
            if (Changes) CollectQuestionHomes(L.FormSet, &Homes);
          },
          &Error, true, &Skipped)) {
    Err << Error << "\n";
    return kExitBadInput;
  }
  for (const std::string &W : Skipped) Err << W << "\n";
  if (S.Handles().empty()) {
    Err << "corvane run: no form set of the files could be loaded, nothing to show\n";
    return kExitBadInput;
  }
  std::map<VariableKey, HeldVariable> Before;
  if (Changes) {
    Before = TakeVariableSnapshot();
    // The language the command was told to use is no change of the user's.
    EFI_GUID Global = EFI_GLOBAL_VARIABLE;
    VariableKey Lang{std::string((const char *)&Global, sizeof Global), u"PlatformLang"};
    for (auto &[Key, V] : FromImage) {
      if (Key != Lang || Language.empty()) Before[Key] = std::move(V);
    }
  }
  // Each file's form sets on the menu bar, and run's own Exit page last.
  std::vector<EFI_HII_HANDLE> Handles = S.Handles();
  RunMenus Menus;
  EFI_STATUS Added = Menus.Install(&Handles);
  if (Added != EFI_SUCCESS) {
    Err << "corvane: the Exit page cannot be installed (" << StatusName(Added) << ")\n";
    return S.FinishRun(kExitBrowser, Err);
  }
  int Result = O.Script.empty() ? RunTerminal(S, Handles, Err)
                                 : RunScripted(S, Handles, std::move(Script), O.Script, Language, Out, Err);
  Menus.Remove();
  if (Changes) {
    ChangeReport Report = CompareVariables(Before, TakeVariableSnapshot(), Homes, ImageAttributes(In));
    if (!WriteChanges(O.Changes, Report, O.Json, &Error)) {
      Err << Error << "\n";
      if (Result == kExitSuccess) Result = kExitBadInput;
    }
  }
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
  std::string Language;
  if (!O.Language.empty()) {
    std::vector<PackageFile> Platform;
    for (const samples::SampleFormSet &Set : samples::SampleFormSets()) {
      PackageFile F;
      if (ParsePackageFile(Set.PackageList, &F, &Error)) Platform.push_back(std::move(F));
    }
    if (!OfferedByFiles(O, Platform, "demo", &Language, Err, true)) return kExitBadInput;
    if (!SetPlatformLanguage(S, Language, &Error)) {
      Err << "corvane: " << Error << "\n";
      return kExitBrowser;
    }
  }
  std::vector<EFI_HII_HANDLE> Handles;
  EFI_STATUS Status = samples::InstallSamplePlatform(&Handles);
  if (Status != EFI_SUCCESS) {
    Err << "corvane: the sample platform cannot be installed (" << StatusName(Status) << ")\n";
    return kExitBrowser;
  }
  int Result;
  if (O.Script.empty() && TerminalEngineAvailable() && !TerminalShowsForms(&Error)) {
    Err << "corvane demo: " << Error << "; give --script FILE\n";
    Result = kExitBadInput;
  } else if (O.Script.empty() && TerminalEngineAvailable()) {
    Result = RunTerminal(S, Handles, Err);
  } else {
    if (O.Script.empty()) Out << "(not on a terminal: the scripted engine runs the built-in tour)\n";
    Result = RunScripted(S, Handles, std::move(Script), ScriptName, Language, Out, Err);
  }
  samples::RemoveSamplePlatform();
  return S.FinishRun(Result, Err);
}

}  // namespace corvane::app

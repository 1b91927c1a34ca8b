// Opening package-list and firmware files for the commands.
#include "app/inputs.h"

#include <cctype>
#include <cstring>
#include <map>

#include "app/session.h"
#include "display/text.h"
#include "image/image.h"
#include "platform/ifr.h"
#include "platform/lib.h"

namespace corvane::app {
namespace {

using VariableKey = std::pair<std::string, std::u16string>;

VariableKey KeyOf(const ImageVariable &V) { return {std::string((const char *)&V.Guid, sizeof V.Guid), V.Name}; }

// A firmware file's package lists and variables; false with Error set when
// it holds neither. ListProblem is why it is no package-list file: when the
// file is not even shaped like one, the error gives both readings.
bool ReadFirmwareFile(const std::string &Path, const std::vector<uint8_t> &Bytes, const std::string &ListProblem,
                      Inputs *Out, std::vector<ImageVariable> *Variables, std::string *Error) {
  ImageScan Scan;
  std::string ScanError;
  const bool Scanned = ScanFirmwareFile(Bytes.data(), Bytes.size(), Path, Scan, ScanError);
  // A file shaped like a package list but damaged stays one, unless it
  // turns out to hold firmware structures (a variable store's header looks
  // like a package list's): packages found loose in it are no reason to
  // take its damage for a firmware file.
  std::vector<ImageVariable> Probe;
  std::vector<std::string> Ignored;
  const bool ListShaped = ListProblem.rfind("not a package list", 0) != 0 &&
                          !ReadVariableStore(Bytes.data(), Bytes.size(), Probe, Ignored);
  if (ListShaped && (!Scanned || (Scan.Volumes == 0 && Scan.Files.empty()))) {
    *Error = Path + ": " + ListProblem;
    return false;
  }
  if (!Scanned) {
    std::string Detail = ScanError.rfind(Path + ": ", 0) == 0 ? ScanError.substr(Path.size() + 2) : ScanError;
    *Error = Path + ": " + ListProblem + "; nor a firmware file: " + Detail;
    return false;
  }
  for (ImagePackageList &Found : Scan.PackageLists) {
    PackageFile File;
    File.Path = Path + " (" + Found.Where + ")";
    std::string Problem;
    // The scanner built the list; one that still does not hold together
    // is a skipped part, not the end of the file.
    if (!ParsePackageFile(Found.Bytes, &File, &Problem)) {
      Out->Warnings.push_back(File.Path + ": " + Problem + "; skipped");
      continue;
    }
    File.FromImage = true;
    Out->Lists.push_back(std::move(File));
    Out->Origins.push_back({Path, Found.ModuleName, Found.FileGuid, Found.Where});
  }
  for (ImageVariable &V : Scan.Variables) Variables->push_back(std::move(V));
  for (std::string &W : Scan.Warnings) Out->Warnings.push_back(std::move(W));
  return true;
}

}  // namespace

bool ReadInputs(const std::vector<std::string> &Paths, Inputs *Out, std::string *Error) {
  std::vector<std::pair<StartingVariable, bool>> Found;  // and whether from a live store
  for (const std::string &Path : Paths) {
    std::vector<uint8_t> Bytes;
    if (!ReadWholeFile(Path, &Bytes, Error)) return false;
    PackageFile File;
    File.Path = Path;
    std::string Problem;
    bool Empty = Bytes.empty();
    bool IsList = TakePackageFile(&Bytes, &File, &Problem);
    // An empty file is nothing at all; any other that is no package list
    // may be a firmware file.
    if (Empty) {
      *Error = Path + ": " + Problem;
      return false;
    }
    if (IsList) {
      Out->Lists.push_back(std::move(File));
      Out->Origins.push_back({Path, "", {}, ""});
      continue;
    }
    std::vector<ImageVariable> Variables;
    if (!ReadFirmwareFile(Path, Bytes, Problem, Out, &Variables, Error)) return false;
    for (ImageVariable &V : Variables) {
      bool Live = V.Store != "StdDefaults";
      Found.push_back({{std::move(V), Path}, Live});
    }
  }
  std::map<VariableKey, size_t> Taken;  // index into Out->Variables
  for (int Pass = 0; Pass < 2; ++Pass) {
    for (auto &[Start, Live] : Found) {
      if (Live != (Pass == 0)) continue;
      if (Taken.emplace(KeyOf(Start.Variable), Out->Variables.size()).second) Out->Variables.push_back(Start);
    }
  }
  return true;
}

void SetStartingVariables(const std::vector<StartingVariable> &Variables, std::vector<std::string> *Warnings) {
  const UINT32 Held = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  for (const StartingVariable &S : Variables) {
    const ImageVariable &V = S.Variable;
    std::string Which = S.File + ": variable " + display::Utf8(V.Name) + " " + display::GuidText(V.Guid) + ": ";
    if (V.Data.empty()) {
      Warnings->push_back(Which + "holds no data; left out");
      continue;
    }
    std::u16string Name = V.Name;
    EFI_GUID Guid = V.Guid;
    // Every variable of a store is non-volatile and reachable at boot time.
    UINT32 Attributes = (V.Attributes & Held) | EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
    EFI_STATUS Status = gRT->SetVariable((CHAR16 *)Name.c_str(), &Guid, Attributes, V.Data.size(), (VOID *)V.Data.data());
    if (Status != EFI_SUCCESS) Warnings->push_back(Which + "cannot be held (" + StatusName(Status) + "); left out");
  }
}

bool FormSetPicks::OnlyGuids() const {
  EFI_GUID Ignored;
  for (const std::string &V : Values) {
    if (!display::ParseGuidText(V, &Ignored)) return false;
  }
  return true;
}

bool FormSetPicks::Pick(const EFI_GUID &Guid, const std::string &Title) {
  if (Values.empty()) return true;
  bool Any = false;
  for (size_t I = 0; I < Values.size(); ++I) {
    const std::string &V = Values[I];
    EFI_GUID G;
    bool Match = display::ParseGuidText(V, &G) ? std::memcmp(&G, &Guid, sizeof G) == 0
                                                : V.size() == Title.size() &&
                                                      std::equal(V.begin(), V.end(), Title.begin(), [](char A, char B) {
                                                        return std::tolower((unsigned char)A) == std::tolower((unsigned char)B);
                                                      });
    if (Match) Used[I] = true;
    Any = Any || Match;
  }
  return Any;
}

std::string FormSetPicks::Unmatched() const {
  for (size_t I = 0; I < Values.size(); ++I) {
    if (!Used[I]) return "--formset " + Values[I] + ": no such form set in the files";
  }
  return "";
}

void KeepFormSets(PackageFile *List, const std::vector<EFI_GUID> &Keep) {
  auto Kept = [&](const uint8_t *Guid) {
    for (const EFI_GUID &G : Keep) {
      if (std::memcmp(&G, Guid, sizeof G) == 0) return true;
    }
    return false;
  };
  const std::vector<uint8_t> &In = List->List;
  const size_t HeaderSize = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  if (In.size() < HeaderSize) return;
  std::vector<uint8_t> Out(In.begin(), In.begin() + HeaderSize);
  std::vector<EFI_GUID> FormSets;
  size_t At = HeaderSize;
  while (In.size() - At >= sizeof(EFI_HII_PACKAGE_HEADER)) {
    const auto *Package = (const EFI_HII_PACKAGE_HEADER *)(In.data() + At);
    size_t Length = HiiPackageLength(Package);
    if (Length < sizeof(EFI_HII_PACKAGE_HEADER) || Length > In.size() - At) break;
    if (HiiPackageType(Package) != EFI_HII_PACKAGE_FORMS) {
      Out.insert(Out.end(), In.begin() + At, In.begin() + At + Length);
      At += Length;
      continue;
    }
    // Form sets are the opcodes from a FORM_SET at depth 0 to its END.
    std::vector<uint8_t> Body;
    const size_t End = At + Length;
    size_t P = At + sizeof(EFI_HII_PACKAGE_HEADER);
    size_t Depth = 0;
    bool Keeping = true;
    while (End - P >= 2) {
      uint8_t Op = In[P], OpLength = In[P + 1] & 0x7F;
      bool Scope = (In[P + 1] & 0x80) != 0;
      if (OpLength < 2 || OpLength > End - P) break;
      if (Depth == 0 && Op == EFI_IFR_FORM_SET_OP && OpLength >= 2 + sizeof(EFI_GUID)) {
        Keeping = Kept(In.data() + P + 2);
        if (Keeping) {
          EFI_GUID G;
          std::memcpy(&G, In.data() + P + 2, sizeof G);
          FormSets.push_back(G);
        }
      }
      if (Keeping) Body.insert(Body.end(), In.begin() + P, In.begin() + P + OpLength);
      if (Scope) ++Depth;
      if (Op == EFI_IFR_END_OP && Depth > 0) --Depth;
      P += OpLength;
    }
    if (!Body.empty()) {
      EFI_HII_PACKAGE_HEADER H;
      HiiSetPackageHeader(&H, (UINT32)(Body.size() + sizeof H), EFI_HII_PACKAGE_FORMS);
      Out.insert(Out.end(), (const uint8_t *)&H, (const uint8_t *)&H + sizeof H);
      Out.insert(Out.end(), Body.begin(), Body.end());
    }
    At = End;
  }
  // The END package, then the list's length.
  Out.insert(Out.end(), In.begin() + (long)std::min(At, In.size()), In.end());
  UINT32 Total = (UINT32)Out.size();
  std::memcpy(Out.data() + 16, &Total, 4);
  List->List = std::move(Out);
  List->FormSets = std::move(FormSets);
}

}  // namespace corvane::app

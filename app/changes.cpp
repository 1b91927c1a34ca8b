// Comparing variables before and after a run, and telling the changes.
#include "app/changes.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "app/writer.h"
#include "display/text.h"
#include "platform/lib.h"
#include "strings/strings.h"

namespace corvane::app {
namespace {

// The key holds the GUID as its raw 16 bytes, so keys compare without a GUID ordering.
// ImageAttributes in app/commands.cpp builds its keys the same way; a change to this layout on one
// side only would make the attribute lookup in CompareVariables miss.
VariableKey KeyOf(const EFI_GUID &Guid, const std::u16string &Name) {
  return {std::string((const char *)&Guid, sizeof Guid), Name};
}

std::u16string Wide(const CHAR16 *Name) {
  std::u16string Out;
  // Copying ends at the terminator or after 1024 units, whichever comes first; a null Name gives
  // an empty string.
  for (size_t I = 0; Name != nullptr && I < 1024 && Name[I] != 0; ++I) Out.push_back((char16_t)Name[I]);
  return Out;
}

std::string HexByte(uint8_t B) {
  char T[4];
  std::snprintf(T, sizeof T, "%02X", B);
  return T;
}

// The shell's attribute switches, or false when setvar cannot write it.
bool SetVarSwitches(UINT32 Attributes, std::string *Out) {
  const UINT32 Plain = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  // Refuses when a bit outside the three plain attributes is set, before Out is touched, so a
  // refused call leaves no partial switches.
  if ((Attributes & ~Plain) != 0) return false;
  if ((Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) != 0) *Out += " -bs";
  if ((Attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0) *Out += " -rt";
  if ((Attributes & EFI_VARIABLE_NON_VOLATILE) != 0) *Out += " -nv";
  return true;
}

// Now is null when the variable is gone after the run. The attribute check comes before that case,
// so deleting a variable the shell cannot write also yields a "#" line, not a command.
std::string SetVarCommand(const HeldVariable *Now, const std::u16string &Name, const EFI_GUID &Guid,
                          UINT32 Attributes) {
  std::string Head = "setvar " + display::Utf8(Name) + " -guid " + display::GuidText(Guid);
  std::string Switches;
  if (!SetVarSwitches(Attributes, &Switches)) {
    return "# " + display::Utf8(Name) + " " + display::GuidText(Guid) + " has attributes " +
           display::Hex(Attributes, 8) + " (authenticated): the shell cannot write it";
  }
  if (Now == nullptr) return Head + " =";  // an empty value deletes it
  std::string Data;
  // Bytes go out in memory order: data 34 12 becomes "=3412", whereas ValueBytesText shows the
  // same bytes as 0x1234.
  for (uint8_t B : Now->Data) Data += HexByte(B);
  return Head + Switches + " =" + Data;
}

}  // namespace

std::string FormSetText(FB_FORM_SET *FormSet, EFI_STRING_ID Id) {
  if (Id == 0) return "";
  CHAR16 *S = GetBrowserString(Id, FormSet->HiiHandle);
  if (S == nullptr) return "";
  std::string Out = display::Utf8(S);
  // GetBrowserString hands over an allocated string, so it is freed here once its text has been
  // copied.
  FreePool(S);
  return Out;
}

// Walks the firmware's variable list: Name and Guid carry the position from one
// GetNextVariableName call to the next, starting from an empty name. Neither may be altered inside
// the loop, or the walk loses its place.
std::map<VariableKey, HeldVariable> TakeVariableSnapshot() {
  std::map<VariableKey, HeldVariable> Out;
  std::vector<CHAR16> Name(64, 0);
  EFI_GUID Guid{};
  for (;;) {
    UINTN Size = Name.size() * sizeof(CHAR16);
    EFI_STATUS Status = gRT->GetNextVariableName(&Size, Name.data(), &Guid);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      // Growing keeps the previous name in the buffer, so the retry continues from the same
      // variable. A needed Size of 200 bytes gives 101 units.
      Name.resize(Size / sizeof(CHAR16) + 1, 0);
      continue;
    }
    // Reaching the end of the list also arrives as a status other than success, so this is the
    // normal way out.
    if (Status != EFI_SUCCESS) break;
    HeldVariable V;
    V.Guid = Guid;
    V.Name = Wide(Name.data());
    UINTN DataSize = 0;
    // A call with size 0 asks only for the data's length, which the firmware reports through
    // EFI_BUFFER_TOO_SMALL.
    if (gRT->GetVariable(Name.data(), &Guid, nullptr, &DataSize, nullptr) != EFI_BUFFER_TOO_SMALL) continue;
    V.Data.resize(DataSize);
    if (gRT->GetVariable(Name.data(), &Guid, &V.Attributes, &DataSize, V.Data.data()) != EFI_SUCCESS) continue;
    V.Data.resize(DataSize);
    if ((V.Attributes & EFI_VARIABLE_NON_VOLATILE) == 0) continue;
    // KeyOf builds its own copy of the name before emplace moves V's contents, so the key stays
    // intact.
    Out.emplace(KeyOf(V.Guid, V.Name), std::move(V));
  }
  return Out;
}

void CollectQuestionHomes(FB_FORM_SET *FormSet, std::vector<QuestionHome> *Out) {
  std::string SetTitle = FormSetText(FormSet, FormSet->FormSetTitle);
  FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
    std::string FormTitle = FormSetText(FormSet, Form->FormTitle);
    FB_FOR_EACH(FB_STATEMENT, S, &Form->StatementList, StatementLink) {
      const FB_STORAGE *Storage = S->Storage;
      // Statements with question ID 0 are not questions, and without a storage or a width there
      // are no bytes to point at.
      if (S->QuestionId == 0 || Storage == nullptr || S->ValueWidth == 0) continue;
      QuestionHome H;
      H.Guid = Storage->Guid;
      H.Width = S->ValueWidth;
      if (Storage->StorageType == FB_STORE_BUFFER || Storage->StorageType == FB_STORE_EFI_BUFFER) {
        if (Storage->Name == nullptr) continue;
        H.Variable = Wide(Storage->Name);
        H.Offset = S->VarStoreInfo;
      } else {
        // Name/value items and per-question variables: a variable each.
        if (S->VarName == nullptr) continue;
        // Offset stays 0 because the value starts its own variable.
        H.Variable = Wide(S->VarName);
      }
      H.Prompt = FormSetText(FormSet, S->Prompt);
      H.Form = FormTitle;
      H.FormSet = SetTitle;
      Out->push_back(std::move(H));
    }
  }
}

// The report keeps pointers into Homes, so that vector must outlive the report and must not be
// resized while it is in use.
ChangeReport CompareVariables(const std::map<VariableKey, HeldVariable> &Before,
                              const std::map<VariableKey, HeldVariable> &After,
                              const std::vector<QuestionHome> &Homes,
                              const std::map<VariableKey, UINT32> &Attributes) {
  std::map<VariableKey, std::vector<const QuestionHome *>> ByVariable;
  for (const QuestionHome &H : Homes) ByVariable[KeyOf(H.Guid, H.Variable)].push_back(&H);
  for (auto &[Key, List] : ByVariable) {
    // Questions sharing an offset keep the order in which they were collected.
    std::stable_sort(List.begin(), List.end(),
                     [](const QuestionHome *A, const QuestionHome *B) { return A->Offset < B->Offset; });
  }
  std::vector<VariableKey> Keys;
  for (const auto &[Key, V] : Before) Keys.push_back(Key);
  for (const auto &[Key, V] : After) {
    if (Before.count(Key) == 0) Keys.push_back(Key);
  }
  // Orders by name first and GUID second, unlike the maps, which put the GUID bytes first.
  std::sort(Keys.begin(), Keys.end(), [](const VariableKey &A, const VariableKey &B) {
    return A.second != B.second ? A.second < B.second : A.first < B.first;
  });

  ChangeReport Report;
  for (const VariableKey &Key : Keys) {
    auto B = Before.find(Key), A = After.find(Key);
    const HeldVariable *Was = B != Before.end() ? &B->second : nullptr;
    const HeldVariable *Now = A != After.end() ? &A->second : nullptr;
    // Each key came from one of the two maps, so at least one of Was and Now is set.
    const HeldVariable &Any = Now != nullptr ? *Now : *Was;
    const std::vector<uint8_t> Empty;
    const std::vector<uint8_t> &Old = Was != nullptr ? Was->Data : Empty;
    const std::vector<uint8_t> &New = Now != nullptr ? Now->Data : Empty;
    if (Was != nullptr && Now != nullptr && Old == New) continue;
    const size_t Length = std::max(Old.size(), New.size());
    // Byte I differs when it is not the same byte in both.
    auto Differs = [&](size_t I) {
      // If the first test is false, the byte lies inside both or outside both, which keeps New[I]
      // in bounds in the second. With old 01 02 and new 01 03 04, bytes 1 and 2 differ. A variable
      // that appeared or vanished differs throughout.
      return (I < Old.size()) != (I < New.size()) || (I < Old.size() && Old[I] != New[I]) || Was == nullptr ||
             Now == nullptr;
    };
    auto Range = [&](uint32_t Offset, uint32_t Width, const QuestionHome *Q) {
      VariableChange C;
      C.Guid = Any.Guid;
      C.Variable = Any.Name;
      C.Offset = Offset;
      C.Width = Width;
      // A side exists only when the whole range fits: offset 2, width 2 in three old bytes fails 4
      // <= 3 and shows as "none". The size_t cast keeps the sum from wrapping at 32 bits.
      C.OldExists = Was != nullptr && Offset + (size_t)Width <= Old.size();
      C.NewExists = Now != nullptr && Offset + (size_t)Width <= New.size();
      if (C.OldExists) C.Old.assign(Old.begin() + Offset, Old.begin() + Offset + Width);
      if (C.NewExists) C.New.assign(New.begin() + Offset, New.begin() + Offset + Width);
      C.Question = Q;
      Report.Changes.push_back(std::move(C));
    };
    // Questions over changed bytes first; what is left is told in runs;
    // then all of them in the order of their offsets.
    const size_t First = Report.Changes.size();
    std::vector<bool> Told(Length, false);
    auto Found = ByVariable.find(Key);
    if (Found != ByVariable.end()) {
      for (const QuestionHome *Q : Found->second) {
        bool Changed = false;
        for (size_t I = Q->Offset; I < (size_t)Q->Offset + Q->Width && I < Length; ++I) Changed = Changed || Differs(I);
        if (!Changed) continue;
        // The question's full width is recorded even if one byte changed. Told is not consulted
        // here, so questions that overlap on a changed byte each get an entry.
        Range(Q->Offset, Q->Width, Q);
        for (size_t I = Q->Offset; I < (size_t)Q->Offset + Q->Width && I < Length; ++I) Told[I] = true;
      }
    }
    for (size_t I = 0; I < Length;) {
      if (Told[I] || !Differs(I)) {
        ++I;
        continue;
      }
      size_t Start = I;
      // A run also stops where either side's data ends, so it lies wholly inside or outside each.
      // Old 01 02 and new 03 04 05, with no question, give offset 0 width 2, then offset 2 width 1
      // with no old value.
      while (I < Length && !Told[I] && Differs(I) && (I < Old.size()) == (Start < Old.size()) &&
             (I < New.size()) == (Start < New.size())) {
        ++I;
      }
      Range((uint32_t)Start, (uint32_t)(I - Start), nullptr);
    }
    std::stable_sort(Report.Changes.begin() + (long)First, Report.Changes.end(),
                     [](const VariableChange &A, const VariableChange &B) { return A.Offset < B.Offset; });
    auto Original = Attributes.find(Key);
    // Attributes supplied by the caller win over those in the snapshot.
    UINT32 Attr = Original != Attributes.end() ? Original->second : Any.Attributes;
    Report.SetVar.push_back(SetVarCommand(Now, Any.Name, Any.Guid, Attr));
  }
  return Report;
}

std::string ValueBytesText(const std::vector<uint8_t> &Bytes) {
  if (Bytes.size() <= 8 && !Bytes.empty()) {
    std::string Out = "0x";
    // Counts down from the last byte, since the most significant one is stored last; testing
    // before the decrement lets the unsigned index reach 0 and stop.
    for (size_t I = Bytes.size(); I-- > 0;) Out += HexByte(Bytes[I]);
    return Out;
  }
  std::string Out;
  for (size_t I = 0; I < Bytes.size(); ++I) Out += (I ? " " : "") + HexByte(Bytes[I]);
  return Out;
}

void WriteChangesText(const ChangeReport &Report, std::ostream &Out) {
  Out << "# corvane: changes against the starting variables (" << Report.Changes.size() << ")\n";
  for (const VariableChange &C : Report.Changes) {
    Out << "# " << display::Utf8(C.Variable) << " " << display::GuidText(C.Guid) << " offset "
        << display::Hex(C.Offset) << " width " << C.Width << ": " << (C.OldExists ? ValueBytesText(C.Old) : "none")
        << " -> " << (C.NewExists ? ValueBytesText(C.New) : "none");
    if (C.Question != nullptr) {
      Out << ", \"" << C.Question->Prompt << "\" on form \"" << C.Question->Form << "\" of \"" << C.Question->FormSet
          << "\"";
    } else {
      Out << ", held by no question";
    }
    Out << "\n";
  }
  // Everything but the setvar lines starts with "#", which the shell skips, so the output can be
  // run as it stands.
  if (!Report.SetVar.empty()) Out << "# To make the same changes on the machine, in the EFI shell:\n";
  for (const std::string &Line : Report.SetVar) Out << Line << "\n";
}

bool WriteChangesJson(const ChangeReport &Report, std::ostream &Out, std::string *Error) {
  std::unique_ptr<DumpWriter> W = MakeJsonWriter(Out);
  W->BeginMap();
  W->Field("format", "corvane-changes");
  W->Field("version", (uint64_t)1);
  W->Key("changes");
  W->BeginList();
  for (const VariableChange &C : Report.Changes) {
    W->BeginMap();
    W->Field("variable", display::Utf8(C.Variable));
    W->Field("guid", display::GuidText(C.Guid));
    W->Field("offset", (uint64_t)C.Offset);
    W->Field("width", (uint64_t)C.Width);
    // Values are written as strings in the text report's form, not as JSON numbers.
    if (C.OldExists) W->Field("old", ValueBytesText(C.Old));
    if (C.NewExists) W->Field("new", ValueBytesText(C.New));
    if (C.Question != nullptr) {
      W->Field("prompt", C.Question->Prompt);
      W->Field("form", C.Question->Form);
      W->Field("formset", C.Question->FormSet);
    }
    W->End();
  }
  W->End();
  W->Key("setvar");
  W->BeginList();
  for (const std::string &Line : Report.SetVar) W->String(Line);
  W->End();
  // Closes the outer map; each BeginMap and BeginList needs its own End before Finish.
  W->End();
  return W->Finish(Error);
}

}  // namespace corvane::app

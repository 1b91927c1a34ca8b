// Writes the sample platform as freestanding C++ for the firmware setup
// application: each form set's package list and menu GUID, and every
// variable the sample drivers create with its starting contents. The form
// sets are built with hii/ (hosted C++), so the firmware image carries them
// as bytes made here at build time.
//
//   corvane_export_samples OUTPUT.cpp
#include <cstdio>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/fb.h"
#include "platform/lib.h"
#include "samples/samples.h"

namespace {

// Rows hold sixteen bytes: an index divisible by 16, including 0, starts a new indented line, so
// byte 16 opens the second row.
void PutBytes(FILE *Out, const char *Name, const std::vector<uint8_t> &Bytes) {
  std::fprintf(Out, "const UINT8 %s[%zu] = {", Name, Bytes.size());
  for (size_t Index = 0; Index < Bytes.size(); Index++) {
    std::fprintf(Out, "%s0x%02x,", Index % 16 == 0 ? "\n    " : " ", Bytes[Index]);
  }
  std::fprintf(Out, "\n};\n");
}

// Writes only the nested initializer, with no comma or newline after it, so the caller can place
// it inside a table row. The last Data4 byte is followed by both closing braces.
void PutGuid(FILE *Out, const EFI_GUID &Guid) {
  std::fprintf(Out, "{0x%08X, 0x%04X, 0x%04X, {", Guid.Data1, Guid.Data2, Guid.Data3);
  for (int Index = 0; Index < 8; Index++) {
    std::fprintf(Out, "0x%02X%s", Guid.Data4[Index], Index < 7 ? ", " : "}}");
  }
}

// Holds its own copies of name and data, so the entries stay usable after the host firmware has
// been stopped.
struct Variable {
  std::u16string Name;
  EFI_GUID Guid;
  UINT32 Attributes;
  std::vector<uint8_t> Data;
};

// Every variable of the running firmware outside the global namespace.
std::vector<Variable> SampleVariables(EFI_SYSTEM_TABLE *St) {
  std::vector<Variable> Found;
  EFI_GUID Global = EFI_GLOBAL_VARIABLE;
  // The empty name asks GetNextVariableName for the first variable. After that, Name and Guid are
  // the cursor: each call reads the previous pair and overwrites it with the next, so the loop
  // must not change them.
  CHAR16 Name[256] = {};
  EFI_GUID Guid{};
  while (true) {
    // Counts bytes, not characters (512 here), and is set again on each pass because the call
    // overwrites it.
    UINTN Size = sizeof(Name);
    if (St->RuntimeServices->GetNextVariableName(&Size, Name, &Guid) != EFI_SUCCESS) {
      break;
    }
    if (CompareGuid(&Guid, &Global)) {
      continue;
    }
    Variable One{Name, Guid, 0, {}};
    // With a size of zero the first GetVariable only reports the length needed in DataSize; the
    // second call then fills the resized buffer and the attributes.
    UINTN DataSize = 0;
    St->RuntimeServices->GetVariable(Name, &Guid, nullptr, &DataSize, nullptr);
    One.Data.resize(DataSize);
    if (St->RuntimeServices->GetVariable(Name, &Guid, &One.Attributes, &DataSize,
                                         One.Data.data()) != EFI_SUCCESS) {
      continue;
    }
    Found.push_back(One);
  }
  return Found;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvane_export_samples OUTPUT.cpp\n");
    return 2;
  }
  EFI_SYSTEM_TABLE *St = HostFirmwareStart();
  if (St == nullptr || corvane::samples::InstallSamplePlatform(nullptr) != EFI_SUCCESS) {
    std::fprintf(stderr, "corvane_export_samples: the sample platform does not start\n");
    return 1;
  }
  // Variables and providers are read from the running firmware, so both must be collected before
  // the platform is removed and the firmware stopped.
  std::vector<Variable> Variables = SampleVariables(St);
  std::vector<corvane::samples::SampleFormSet> Sets = corvane::samples::SampleFormSets();
  // The menu providers' flags (the Exit page mark) as the platform installed them.
  std::vector<UINT16> Word6;
  for (const auto &Set : Sets) {
    EFI_GUID Menu = Set.MenuGuid;
    VOID *Provider = nullptr;
    St->BootServices->LocateProtocol(&Menu, nullptr, &Provider);
    // A set without a provider still adds a 0, which keeps Word6 index for index with Sets for the
    // table written below.
    Word6.push_back(Provider != nullptr ? static_cast<FB_MENU_PROVIDER_PROTOCOL *>(Provider)->Word6
                                        : 0);
  }
  corvane::samples::RemoveSamplePlatform();
  HostFirmwareStop();

  // Opened only now, so a failed platform start leaves an earlier output file untouched.
  FILE *Out = std::fopen(argv[1], "w");
  if (Out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(Out, "// Made by tools/efi/export_samples.cpp from the sample platform.\n");
  std::fprintf(Out, "#include \"efi/sample_data.h\"\n\nnamespace {\n\n");
  // The index in each array name ties it to its table row: row 2 refers to kList2.
  for (size_t Index = 0; Index < Sets.size(); Index++) {
    PutBytes(Out, ("kList" + std::to_string(Index)).c_str(), Sets[Index].PackageList);
  }
  for (size_t Index = 0; Index < Variables.size(); Index++) {
    PutBytes(Out, ("kData" + std::to_string(Index)).c_str(), Variables[Index].Data);
    std::fprintf(Out, "const CHAR16 kName%zu[] = u\"", Index);
    // Every character is escaped, because a hex escape runs on through any hex digits after it;
    // the next backslash ends it. "Ab" becomes \x0041\x0062.
    for (char16_t Char : Variables[Index].Name) {
      std::fprintf(Out, "\\x%04x", static_cast<unsigned>(Char));
    }
    std::fprintf(Out, "\";\n");
  }
  std::fprintf(Out, "\n}  // namespace\n\nconst SAMPLE_FORM_SET gSampleFormSets[%zu] = {\n",
               Sets.size());
  for (size_t Index = 0; Index < Sets.size(); Index++) {
    std::fprintf(Out, "    {\"%s\", ", Sets[Index].Name.c_str());
    PutGuid(Out, Sets[Index].MenuGuid);
    std::fprintf(Out, ", 0x%X, kList%zu, sizeof(kList%zu)},\n", Word6[Index], Index, Index);
  }
  std::fprintf(Out, "};\nconst UINTN gSampleFormSetCount = %zu;\n\n", Sets.size());
  std::fprintf(Out, "const SAMPLE_VARIABLE gSampleVariables[%zu] = {\n", Variables.size());
  for (size_t Index = 0; Index < Variables.size(); Index++) {
    std::fprintf(Out, "    {kName%zu, ", Index);
    PutGuid(Out, Variables[Index].Guid);
    std::fprintf(Out, ", 0x%X, kData%zu, sizeof(kData%zu)},\n", Variables[Index].Attributes, Index,
                 Index);
  }
  std::fprintf(Out, "};\nconst UINTN gSampleVariableCount = %zu;\n", Variables.size());
  // Closing flushes buffered output, so a write that fails only here still gives exit code 1.
  return std::fclose(Out) == 0 ? 0 : 1;
}

// Choosing, opening and closing the display engine.
#include "browser/browser.h"
#include "driver/binding.h"

static const EFI_GUID EngineChoiceGuid = FB_DISPLAY_ENGINE_CHOICE_GUID;
static const EFI_GUID UcrEngineGuid = FB_DISPLAY_ENGINE_UCR_GUID;
static const EFI_GUID CandidateEngines[] = {FB_DISPLAY_ENGINE_1_GUID, FB_DISPLAY_ENGINE_2_GUID,
                                            FB_DISPLAY_ENGINE_3_GUID, FB_DISPLAY_ENGINE_4_GUID};
static const EFI_GUID DisplayBoundGuid = FB_DISPLAY_BOUND_GUID;

// Size of the buffer "UCR" is read into; a larger variable is not read.
#define UCR_READ_SIZE 24

BOOLEAN IsNestedSendForm(VOID) { return gBrowserPrivate->SendFormDepth > 1; }

// TRUE when "UCR" can be read and the first 32-bit value of the zero-filled
// buffer it is read into is not 0, so a one-byte flag counts as well.
static BOOLEAN UcrForcesEngine(VOID) {
  UINT8 Data[UCR_READ_SIZE] = {};
  UINTN Size = sizeof(Data);
  CHAR16 Name[] = u"UCR";
  EFI_STATUS Status =
      gRT->GetVariable(Name, const_cast<EFI_GUID *>(&EngineChoiceGuid), nullptr, &Size, Data);
  if (EFI_ERROR(Status)) {
    return FALSE;
  }
  return ReadUnaligned32(Data) != 0;
}

EFI_STATUS BindDisplayEngine(UINTN HandleCount) {
  FB_PRIVATE *Private = gBrowserPrivate;
  if (Private->SendFormDepth > 0 || Private->DisplayEngine != nullptr) {
    return EFI_ALREADY_STARTED;
  }

  VOID *Interface = nullptr;
  EFI_STATUS Status = EFI_NOT_FOUND;
  if (UcrForcesEngine()) {
    Status = gBS->LocateProtocol(const_cast<EFI_GUID *>(&UcrEngineGuid), nullptr, &Interface);
  } else {
    for (UINTN Index = 0; Index < FB_ARRAY_SIZE(CandidateEngines); Index++) {
      Status = gBS->LocateProtocol(const_cast<EFI_GUID *>(&CandidateEngines[Index]), nullptr,
                                   &Interface);
      if (!EFI_ERROR(Status)) {
        break;
      }
    }
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Interface == nullptr) {
    return EFI_NOT_FOUND;
  }

  Private->DisplayEngine = (FB_DISPLAY_ENGINE_PROTOCOL *)Interface;
  UINT8 SeveralHandles = HandleCount > 1 ? 1 : 0;
  Status = Private->DisplayEngine->Command(Private->CoreService, FB_DISPLAY_OPEN,
                                           FB_INTERFACE_VERSION, &SeveralHandles);
  if (EFI_ERROR(Status)) {
    Private->DisplayEngine = nullptr;
    return Status;
  }
  AnnounceGuid(&DisplayBoundGuid);
  return Status;
}

VOID UnbindDisplayEngine(VOID) {
  FB_PRIVATE *Private = gBrowserPrivate;
  if (Private->SendFormDepth != 0 || Private->DisplayEngine == nullptr) {
    return;
  }
  Private->DisplayEngine->Command(Private->CoreService, FB_DISPLAY_CLOSE, FB_INTERFACE_VERSION,
                                  nullptr);
  Private->DisplayEngine = nullptr;
}

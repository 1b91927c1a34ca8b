// BrowserCallback of the installed EFI_FORM_BROWSER2_PROTOCOL. Its work is
// RunBrowserCallback in storage/, which checks the arguments itself.
#include "driver/driver.h"
#include "storage/storage.h"

EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *, UINTN *ResultsDataSize,
                                  EFI_STRING ResultsData, BOOLEAN RetrieveData,
                                  const EFI_GUID *VariableGuid, const CHAR16 *VariableName) {
  return RunBrowserCallback(ResultsDataSize, ResultsData, RetrieveData, VariableGuid, VariableName);
}

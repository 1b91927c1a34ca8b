// The firmware setup application's pieces (efi/setup_*.cpp).
#pragma once

#include "platform/hii.h"
#include "platform/lib.h"

// Installs the sample platform's drivers, package lists, menu providers and
// starting variables. EFI_ALREADY_STARTED when installed; otherwise the first
// failing service's status, with what was installed taken back.
EFI_STATUS InstallSetupPlatform(EFI_HII_DATABASE_PROTOCOL *Db);

// Takes back what InstallSetupPlatform installed (the variables stay).
VOID RemoveSetupPlatform(EFI_HII_DATABASE_PROTOCOL *Db);

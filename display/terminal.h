// The terminal display engine: a full-screen, interactive
// FB_DISPLAY_ENGINE_PROTOCOL over the system table's text console, written
// in the core's freestanding dialect so that it can ship beside the driver.
//
// A host program starts the console first (HostConsoleStart in host/host.h),
// then installs the engine before it calls SendForm:
//
//   HostConsoleStart();
//   TerminalEngineInstall(nullptr, nullptr);   // first engine GUID tried
//   ... SendForm ...
//   TerminalEngineUninstall();
//   HostConsoleStop();
#pragma once

#include "platform/fb.h"

// The smallest console the engine lays a form out on.
#define TERMINAL_MIN_COLUMNS 20
#define TERMINAL_MIN_ROWS 8

// Installs the engine's interface on a new handle under Guid (null: the
// first display-engine GUID the browser tries) and returns the handle when
// Handle is not null. EFI_ALREADY_STARTED when it is installed already; the
// install status otherwise. The engine needs gST with a ConOut and a ConIn
// only when the browser opens it.
EFI_STATUS TerminalEngineInstall(const EFI_GUID *Guid, EFI_HANDLE *Handle);

// Removes the interface again. EFI_NOT_STARTED when it is not installed.
EFI_STATUS TerminalEngineUninstall(VOID);

// The engine's interface record (for callers that install it themselves).
FB_DISPLAY_ENGINE_PROTOCOL *TerminalEngineProtocol(VOID);

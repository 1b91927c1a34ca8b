// The hosted firmware's C interface: programs that embed the browser on a host
// (and outside tests) start, drive and stop the firmware through these symbols.
#pragma once

#include "platform/uefi.h"

extern "C" {

// Builds a fresh firmware (no handles, events, variables or pool blocks from
// an earlier run) and returns its system table, or null when the HII services
// fail to start. A start while running stops the running firmware first.
EFI_SYSTEM_TABLE *HostFirmwareStart(void);

// Stops the HII services, then releases every handle, event, variable and
// pool block. Safe to call when the firmware is not running.
void HostFirmwareStop(void);

// Moves the virtual clock (and the real-time clock with it) forward and runs
// every timer notification that falls due, in time order, at its TPL. In
// wall-clock mode it skews the clock forward by the same amount.
void HostClockAdvance(UINT64 Nanoseconds);

// Pool blocks and bytes currently allocated. Either pointer may be null.
void HostPoolStats(UINT64 *Allocations, UINT64 *Bytes);

// FreePool calls refused because the pointer was not a live pool block.
UINT64 HostPoolBadFrees(void);

// For tests of allocation failures: after Allocations more successful pool
// allocations, every further AllocatePool fails with EFI_OUT_OF_RESOURCES.
// A negative count (the state after a start) lets every allocation through.
void HostPoolFailAfter(INT64 Allocations);

// Switches between the virtual clock (FALSE, the default) and the wall clock
// (TRUE): in wall-clock mode time runs with the host's monotonic clock and
// WaitForEvent and Stall sleep. Time never jumps back on a switch.
void HostClockUseWallTime(BOOLEAN WallTime);

// Nanoseconds the firmware clock has run since HostFirmwareStart.
UINT64 HostClockNow(void);

// Loads the non-volatile variables of a store file, replacing those held now
// (volatile variables stay). EFI_NOT_FOUND: no such file; EFI_VOLUME_CORRUPTED:
// the file is malformed and nothing changed; EFI_DEVICE_ERROR: it can't be read.
EFI_STATUS HostVariableStoreLoad(const char *Path);

// Writes the non-volatile variables to a store file through a temporary file
// renamed over it, so an interrupted write leaves the previous store intact.
// EFI_DEVICE_ERROR when it can't be written.
EFI_STATUS HostVariableStoreSave(const char *Path);

// Loads Path when it exists (a missing file is an empty store) and from then
// on saves it after every change of a non-volatile variable; a change that
// can't be saved is undone and SetVariable returns EFI_DEVICE_ERROR. A null
// Path detaches. Returns the load status (EFI_SUCCESS for a missing file).
EFI_STATUS HostVariableStoreAttach(const char *Path);

// HostVariableStoreAttach, but the file's variables are laid over those held
// now (a firmware image's, say) instead of replacing them; the next save
// writes them all.
EFI_STATUS HostVariableStoreAttachOver(const char *Path);

// Limits of the variable store, in bytes of name and data: per variable, and
// in total for each of the volatile and non-volatile stores. Zero keeps a
// limit as it is. Applies until the next HostFirmwareStart.
void HostVariableSetLimits(UINT64 MaximumVariableSize, UINT64 MaximumStorageSize);

// Whether ResetSystem has been called since the start, and with what (the
// last request). Either pointer may be null.
BOOLEAN HostResetRequested(UINT32 *ResetType, EFI_STATUS *ResetStatus);

// Starts the text console on the process's own terminal (standard input and
// output) and installs it into the running firmware: ConIn, ConOut and StdErr
// of the system table, with the text input, extended text input and text
// output protocols on their handles, and switches the firmware to the wall
// clock. Without it the firmware has no console.
// EFI_NOT_STARTED: no firmware is running; EFI_ALREADY_STARTED: a console is
// running; EFI_UNSUPPORTED: standard input or output is not a terminal, or
// the terminal can't be driven; EFI_OUT_OF_RESOURCES.
EFI_STATUS HostConsoleStart(void);

// The same on given descriptors (a pseudo-terminal in tests), leaving the
// clock as it is; a null TerminalType takes $TERM. The descriptors stay the
// caller's.
EFI_STATUS HostConsoleStartOn(int InputFd, int OutputFd, const char *TerminalType);

// Removes the console from the firmware and gives the terminal back in its
// previous state. Call it before HostFirmwareStop; safe when not running.
void HostConsoleStop(void);

}  // extern "C"

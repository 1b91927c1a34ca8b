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

// A stopped firmware's pool memory is kept, pages and all, for the next
// firmware the process starts, as a host allocator keeps its heap. This
// gives it back to the host, so that the next firmware starts on untouched
// pages, as the first one of a process does (benchmarks of a first run use
// it). It does nothing while a firmware runs.
void HostPoolDropRetained(void);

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

// Sets the real-time clock to the host's current local time (instead of the
// fixed start, 2026-01-01 00:00:00), keeping the offset a store applied.
void HostClockStartAtHostTime(void);

// Loads the non-volatile variables of a store file, replacing those held now
// (volatile variables stay), and sets the real-time clock to the offset the
// file keeps. EFI_NOT_FOUND: no such file; EFI_VOLUME_CORRUPTED: the file is
// malformed and nothing changed; EFI_UNSUPPORTED: not a regular file;
// EFI_BAD_BUFFER_SIZE: larger than any store within the limits;
// EFI_DEVICE_ERROR: it can't be read. HostVariableStoreProblem says why.
EFI_STATUS HostVariableStoreLoad(const char *Path);

// Writes the non-volatile variables and the clock's offset to a store file
// through one temporary file beside it (FILE.tmp) renamed over it, so an
// interrupted write leaves the previous store intact; a link is written
// through to its target, whose mode and owner stay. EFI_DEVICE_ERROR when it
// can't be written.
EFI_STATUS HostVariableStoreSave(const char *Path);

#define HOST_VARIABLE_STORE_READ_ONLY 0x1
// The store's variables are laid over the non-volatile variables held now
// (a firmware image's, say) instead of replacing them; the next save writes
// them all.
#define HOST_VARIABLE_STORE_OVER 0x2

// Opens Path as the session's store: loads it when it exists (a missing or
// empty file is an empty store) and from then on saves it after every change
// of a non-volatile variable or of the clock. A change that can't be saved is
// undone, SetVariable (or SetTime) returns EFI_DEVICE_ERROR, and the failure
// is counted. Unless read-only, the store is locked for the session (an
// advisory lock) and a missing one is made empty, so that a second session
// finds it in use; a temporary file a killed session left is removed. Read
// only, it is neither locked nor written, and changes return
// EFI_WRITE_PROTECTED. A null Path detaches (and unlocks).
// EFI_NOT_FOUND: its folder does not exist; EFI_ACCESS_DENIED: in use by
// another session, or not readable; EFI_WRITE_PROTECTED: the user may not
// write it (or replacing it would change its owner); EFI_UNSUPPORTED: not a
// regular file; EFI_BAD_BUFFER_SIZE: too large; EFI_VOLUME_CORRUPTED: not a
// store. HostVariableStoreProblem says why, in words.
EFI_STATUS HostVariableStoreOpen(const char *Path, UINT32 Flags);

// HostVariableStoreOpen without flags.
EFI_STATUS HostVariableStoreAttach(const char *Path);

// Why the last load, save or open failed, or why the last save of the
// attached store did not reach it, as a phrase ("" when nothing failed).
const char *HostVariableStoreProblem(void);

// Changes the attached store did not take since it was opened.
UINT64 HostVariableStoreFailedSaves(void);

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

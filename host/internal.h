// Declarations shared inside the hosted firmware (host/ only).
#pragma once

#include "host/host.h"

// ---------------------------------------------------------------------------
// HII services: started last by HostFirmwareStart and stopped first by
// HostFirmwareStop, while every boot service still works. A failing start
// releases what it made itself; the firmware start then fails (returns null).

EFI_STATUS HostHiiStart(EFI_SYSTEM_TABLE *St);
void HostHiiStop(void);

// ---------------------------------------------------------------------------
// The running firmware's tables (null while stopped).

EFI_SYSTEM_TABLE *HostSystemTable(void);

// Recomputes the CRC of the system table's header; whoever changes a field
// of the table after the start (a console setting ConIn/ConOut) calls it.
void HostRefreshSystemTableCrc(void);

// CRC-32 (IEEE 802.3, reflected) of a byte range.
UINT32 HostCrc32(const void *Data, UINTN Size);

// ---------------------------------------------------------------------------
// Module lifetimes, called by firmware.cpp in this order on start and in the
// reverse order on stop. Stop releases everything the module holds.

void HostPoolStart(void);
void HostPoolStop(void);
void HostClockStart(void);
void HostClockStop(void);
void HostEventsStart(void);
void HostEventsStop(void);
void HostProtocolsStart(void);
void HostProtocolsStop(void);
void HostVariablesStart(void);
void HostVariablesStop(void);
void HostRuntimeStart(void);
void HostRuntimeStop(void);
void HostConfigTableStop(void);

// ---------------------------------------------------------------------------
// Boot services (boot_memory.cpp, events.cpp, protocols.cpp, clock.cpp).

EFI_TPL EFIAPI HostRaiseTpl(EFI_TPL NewTpl);
VOID EFIAPI HostRestoreTpl(EFI_TPL OldTpl);
EFI_STATUS EFIAPI HostAllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType,
                                    UINTN Pages, EFI_PHYSICAL_ADDRESS *Memory);
EFI_STATUS EFIAPI HostFreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
EFI_STATUS EFIAPI HostGetMemoryMap(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap,
                                   UINTN *MapKey, UINTN *DescriptorSize,
                                   UINT32 *DescriptorVersion);
EFI_STATUS EFIAPI HostAllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
EFI_STATUS EFIAPI HostFreePool(VOID *Buffer);
EFI_STATUS EFIAPI HostCreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                  VOID *NotifyContext, EFI_EVENT *Event);
EFI_STATUS EFIAPI HostSetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime);
EFI_STATUS EFIAPI HostWaitForEvent(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index);
EFI_STATUS EFIAPI HostSignalEvent(EFI_EVENT Event);
EFI_STATUS EFIAPI HostCloseEvent(EFI_EVENT Event);
EFI_STATUS EFIAPI HostCheckEvent(EFI_EVENT Event);
EFI_STATUS EFIAPI HostInstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol,
                                               EFI_INTERFACE_TYPE InterfaceType, VOID *Interface);
EFI_STATUS EFIAPI HostReinstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                                 VOID *OldInterface, VOID *NewInterface);
EFI_STATUS EFIAPI HostUninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                                 VOID *Interface);
EFI_STATUS EFIAPI HostHandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface);
EFI_STATUS EFIAPI HostRegisterProtocolNotify(EFI_GUID *Protocol, EFI_EVENT Event,
                                             VOID **Registration);
EFI_STATUS EFIAPI HostLocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol,
                                   VOID *SearchKey, UINTN *BufferSize, EFI_HANDLE *Buffer);
EFI_STATUS EFIAPI HostLocateDevicePath(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                       EFI_HANDLE *Device);
EFI_STATUS EFIAPI HostInstallConfigurationTable(EFI_GUID *Guid, VOID *Table);
EFI_STATUS EFIAPI HostLoadImage(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                                EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *SourceBuffer,
                                UINTN SourceSize, EFI_HANDLE *ImageHandle);
EFI_STATUS EFIAPI HostStartImage(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData);
EFI_STATUS EFIAPI HostExit(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize,
                           CHAR16 *ExitData);
EFI_STATUS EFIAPI HostUnloadImage(EFI_HANDLE ImageHandle);
EFI_STATUS EFIAPI HostExitBootServices(EFI_HANDLE ImageHandle, UINTN MapKey);
EFI_STATUS EFIAPI HostGetNextMonotonicCount(UINT64 *Count);
EFI_STATUS EFIAPI HostStall(UINTN Microseconds);
EFI_STATUS EFIAPI HostSetWatchdogTimer(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize,
                                       CHAR16 *WatchdogData);
EFI_STATUS EFIAPI HostConnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                        EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath,
                                        BOOLEAN Recursive);
EFI_STATUS EFIAPI HostDisconnectController(EFI_HANDLE ControllerHandle,
                                           EFI_HANDLE DriverImageHandle, EFI_HANDLE ChildHandle);
EFI_STATUS EFIAPI HostOpenProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface,
                                   EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle,
                                   UINT32 Attributes);
EFI_STATUS EFIAPI HostCloseProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                    EFI_HANDLE ControllerHandle);
EFI_STATUS EFIAPI HostOpenProtocolInformation(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                              EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer,
                                              UINTN *EntryCount);
EFI_STATUS EFIAPI HostProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer,
                                         UINTN *ProtocolBufferCount);
EFI_STATUS EFIAPI HostLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol,
                                         VOID *SearchKey, UINTN *NoHandles, EFI_HANDLE **Buffer);
EFI_STATUS EFIAPI HostLocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
EFI_STATUS EFIAPI HostInstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...);
EFI_STATUS EFIAPI HostUninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...);
EFI_STATUS EFIAPI HostCalculateCrc32(VOID *Data, UINTN DataSize, UINT32 *Crc32);
VOID EFIAPI HostCopyMem(VOID *Destination, VOID *Source, UINTN Length);
VOID EFIAPI HostSetMem(VOID *Buffer, UINTN Size, UINT8 Value);
EFI_STATUS EFIAPI HostCreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                    const VOID *NotifyContext, const EFI_GUID *EventGroup,
                                    EFI_EVENT *Event);

// ---------------------------------------------------------------------------
// Runtime services (clock.cpp, variables.cpp, runtime.cpp).

EFI_STATUS EFIAPI HostGetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities);
EFI_STATUS EFIAPI HostSetTime(EFI_TIME *Time);
EFI_STATUS EFIAPI HostGetWakeupTime(BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time);
EFI_STATUS EFIAPI HostSetWakeupTime(BOOLEAN Enable, EFI_TIME *Time);
EFI_STATUS EFIAPI HostSetVirtualAddressMap(UINTN MemoryMapSize, UINTN DescriptorSize,
                                           UINT32 DescriptorVersion,
                                           EFI_MEMORY_DESCRIPTOR *VirtualMap);
EFI_STATUS EFIAPI HostConvertPointer(UINTN DebugDisposition, VOID **Address);
EFI_STATUS EFIAPI HostGetVariable(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes,
                                  UINTN *DataSize, VOID *Data);
EFI_STATUS EFIAPI HostGetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName,
                                          EFI_GUID *VendorGuid);
EFI_STATUS EFIAPI HostSetVariable(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes,
                                  UINTN DataSize, VOID *Data);
EFI_STATUS EFIAPI HostGetNextHighMonotonicCount(UINT32 *HighCount);
VOID EFIAPI HostResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize,
                            VOID *ResetData);
EFI_STATUS EFIAPI HostUpdateCapsule(EFI_CAPSULE_HEADER **CapsuleHeaderArray, UINTN CapsuleCount,
                                    EFI_PHYSICAL_ADDRESS ScatterGatherList);
EFI_STATUS EFIAPI HostQueryCapsuleCapabilities(EFI_CAPSULE_HEADER **CapsuleHeaderArray,
                                               UINTN CapsuleCount, UINT64 *MaximumCapsuleSize,
                                               EFI_RESET_TYPE *ResetType);
EFI_STATUS EFIAPI HostQueryVariableInfo(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                        UINT64 *RemainingVariableStorageSize,
                                        UINT64 *MaximumVariableSize);

// ---------------------------------------------------------------------------
// Between the clock and the variable store (clock.cpp, variables.cpp).

// How far the real-time clock is from the instant the clock started at (the
// fixed start, or the host's time), in nanoseconds; SetTime moves it.
INT64 HostClockOffset(void);
void HostClockSetOffset(INT64 Offset);
// Whether the clock, moved to Offset, would still show a time SetTime takes
// (the years 1900 to 9999): a store's offset outside that is damage.
bool HostClockOffsetFits(INT64 Offset);

// Saves the attached store after SetTime moved the clock: EFI_SUCCESS when
// it was saved or no store is attached, else the failure (the caller undoes
// the set).
EFI_STATUS HostVariableStoreClockChanged(void);

// ---------------------------------------------------------------------------
// Shared between the event, clock and protocol modules.

// Whether Handle is a live handle of the protocol database.
bool HostIsValidHandle(EFI_HANDLE Handle);

// Whether Event is a live event.
bool HostIsValidEvent(EFI_EVENT Event);

// Signals every live event of a group (the UEFI event-group rules).
void HostSignalEventGroup(const EFI_GUID *Group);

// Drops the protocol-notify registrations of an event being closed.
void HostProtocolsForgetEvent(EFI_EVENT Event);

// The firmware clock in nanoseconds since the start. In wall-clock mode it
// reads the host clock first and runs the timers that fell due.
UINT64 HostClockPoll(void);

// Sets the clock to Time (never earlier than now), running every timer that
// falls due up to it, in time order, each instant's notifications by TPL.
void HostRunTimersUntil(UINT64 Time);

// Signals every armed timer due at or before Now (periodic ones re-armed
// from their due time) and runs the notifications by TPL.
void HostFireTimersDue(UINT64 Now);

// The due time of the earliest armed timer; false when none is armed.
bool HostNextTimerDue(UINT64 *Due);

// Whether the clock follows the host's wall clock.
bool HostClockIsWallTime(void);

// Called while WaitForEvent finds nothing signalled, before it moves or waits
// for the clock: a console polls its input here. Null clears it.
void HostSetIdleHook(void (*Hook)(void *Context), void *Context);
void HostRunIdleHook(void);

// Well-known event groups the firmware signals itself.
extern const EFI_GUID gHostEventGroupExitBootServices;
extern const EFI_GUID gHostEventGroupBeforeExitBootServices;
extern const EFI_GUID gHostEventGroupVirtualAddressChange;
extern const EFI_GUID gHostEventGroupMemoryMapChange;
extern const EFI_GUID gHostEventGroupReadyToBoot;
extern const EFI_GUID gHostEventGroupResetSystem;

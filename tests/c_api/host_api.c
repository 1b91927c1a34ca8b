/* Drives the hosted firmware from plain C through its C interface: installs
   a protocol, fires a timer and reads a variable back. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Declares by hand the parts of the UEFI tables it needs and calls the hosted firmware through
   them, so their layout and calling convention are exercised from C. Control runs straight through
   main: start the firmware, take both service tables from the system table, make the calls, then
   check the pool count before stopping. Failed checks add to one shared counter, which decides the
   exit status. Service pointers and the timer callback carry ms_abi because UEFI on x64 uses the
   Microsoft convention, whatever the compiler's default is. */
#define EFIAPI __attribute__((ms_abi))

typedef uint64_t EFI_STATUS;
typedef void *EFI_HANDLE;
typedef void *EFI_EVENT;
typedef uint64_t EFI_TPL;
typedef uint16_t CHAR16;

typedef struct {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} EFI_GUID;

/* 24 bytes at the head of each table, so the first service pointer sits at offset 0x18. */
typedef struct {
  uint64_t Signature;
  uint32_t Revision;
  uint32_t HeaderSize;
  uint32_t CRC32;
  uint32_t Reserved;
} EFI_TABLE_HEADER;

typedef void(EFIAPI *EFI_EVENT_NOTIFY)(EFI_EVENT Event, void *Context);

/* Only the members this program calls are typed; the others keep their place. */
typedef struct {
  EFI_TABLE_HEADER Hdr;
  void *RaiseTPL;
  void *RestoreTPL;
  void *AllocatePages;
  void *FreePages;
  void *GetMemoryMap;
  void *AllocatePool;
  void *FreePool;
  EFI_STATUS(EFIAPI *CreateEvent)(uint32_t Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify,
                                  void *Context, EFI_EVENT *Event);
  EFI_STATUS(EFIAPI *SetTimer)(EFI_EVENT Event, int Type, uint64_t TriggerTime);
  void *WaitForEvent;
  void *SignalEvent;
  EFI_STATUS(EFIAPI *CloseEvent)(EFI_EVENT Event);
  void *CheckEvent;
  EFI_STATUS(EFIAPI *InstallProtocolInterface)(EFI_HANDLE *Handle, EFI_GUID *Protocol,
                                               int InterfaceType, void *Interface);
  void *ReinstallProtocolInterface;
  void *UninstallProtocolInterface;
  void *HandleProtocol;
  void *Reserved;
  void *RegisterProtocolNotify;
  void *LocateHandle;
  void *LocateDevicePath;
  void *InstallConfigurationTable;
  void *LoadImage;
  void *StartImage;
  void *Exit;
  void *UnloadImage;
  void *ExitBootServices;
  void *GetNextMonotonicCount;
  void *Stall;
  void *SetWatchdogTimer;
  void *ConnectController;
  void *DisconnectController;
  void *OpenProtocol;
  void *CloseProtocol;
  void *OpenProtocolInformation;
  void *ProtocolsPerHandle;
  void *LocateHandleBuffer;
  EFI_STATUS(EFIAPI *LocateProtocol)(EFI_GUID *Protocol, void *Registration, void **Interface);
  EFI_STATUS(EFIAPI *InstallMultipleProtocolInterfaces)(EFI_HANDLE *Handle, ...);
  EFI_STATUS(EFIAPI *UninstallMultipleProtocolInterfaces)(EFI_HANDLE Handle, ...);
  void *CalculateCrc32;
  void *CopyMem;
  void *SetMem;
  void *CreateEventEx;
} BOOT_SERVICES;
/* Calls go through fixed slots, so a member added, dropped or moved would call the wrong service.
   CreateEvent has seven pointers before it: 24 + 7 * 8 = 80 = 0x50. */
_Static_assert(offsetof(BOOT_SERVICES, CreateEvent) == 0x50, "CreateEvent");
_Static_assert(offsetof(BOOT_SERVICES, InstallProtocolInterface) == 0x80, "Install");
_Static_assert(offsetof(BOOT_SERVICES, LocateProtocol) == 0x140, "LocateProtocol");
_Static_assert(sizeof(BOOT_SERVICES) == 376, "boot services");

typedef struct {
  EFI_TABLE_HEADER Hdr;
  void *GetTime;
  void *SetTime;
  void *GetWakeupTime;
  void *SetWakeupTime;
  void *SetVirtualAddressMap;
  void *ConvertPointer;
  EFI_STATUS(EFIAPI *GetVariable)(CHAR16 *Name, EFI_GUID *Guid, uint32_t *Attributes,
                                  uint64_t *DataSize, void *Data);
  void *GetNextVariableName;
  EFI_STATUS(EFIAPI *SetVariable)(CHAR16 *Name, EFI_GUID *Guid, uint32_t Attributes,
                                  uint64_t DataSize, void *Data);
} RUNTIME_SERVICES;
_Static_assert(offsetof(RUNTIME_SERVICES, GetVariable) == 0x48, "GetVariable");
_Static_assert(offsetof(RUNTIME_SERVICES, SetVariable) == 0x58, "SetVariable");

typedef struct {
  EFI_TABLE_HEADER Hdr;
  CHAR16 *FirmwareVendor;
  uint32_t FirmwareRevision;
  void *ConsoleInHandle;
  void *ConIn;
  void *ConsoleOutHandle;
  void *ConOut;
  void *StandardErrorHandle;
  void *StdErr;
  RUNTIME_SERVICES *RuntimeServices;
  BOOT_SERVICES *BootServices;
  uint64_t NumberOfTableEntries;
  void *ConfigurationTable;
} SYSTEM_TABLE;
/* The 4-byte FirmwareRevision is followed by 4 bytes of padding; without them BootServices would
   not land on 96. */
_Static_assert(offsetof(SYSTEM_TABLE, BootServices) == 96, "BootServices");

/* The Host functions have no EFIAPI, so they are called with the compiler's default convention,
   unlike the table services. */
SYSTEM_TABLE *HostFirmwareStart(void);
void HostFirmwareStop(void);
void HostClockAdvance(uint64_t Nanoseconds);
void HostPoolStats(uint64_t *Allocations, uint64_t *Bytes);

#define EVT_TIMER 0x80000000U
#define EVT_NOTIFY_SIGNAL 0x00000200U
#define TPL_CALLBACK 8
#define TIMER_RELATIVE 2
/* Boot-service access (0x2) plus runtime access (0x4), without the non-volatile bit (0x1). */
#define VARIABLE_BS_RT 0x6U

static int Failures = 0;

/* Counts a failure and carries on, so code that cannot continue needs its own test. The do-while
   makes the macro a single statement, and the condition is evaluated once, which matters because
   the service calls are made inside it. */
#define CHECK(Condition)                                              \
  do {                                                                \
    if (!(Condition)) {                                               \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #Condition); \
      Failures++;                                                     \
    }                                                                 \
  } while (0)

/* The firmware calls this through a pointer, so it must be EFIAPI. Context is the address of
   main's Ticks, which has to outlive the event. */
static void EFIAPI CountTicks(EFI_EVENT Event, void *Context) {
  (void)Event;
  ++*(int *)Context;
}

int main(void) {
  SYSTEM_TABLE *St = HostFirmwareStart();
  CHECK(St != NULL);
  /* CHECK does not leave the function, so this keeps the null table from being dereferenced below. */
  if (St == NULL) {
    return 1;
  }
  CHECK(St->Hdr.Signature == 0x5453595320494249ULL);
  BOOT_SERVICES *Bs = St->BootServices;
  RUNTIME_SERVICES *Rt = St->RuntimeServices;

  /* A protocol, once through the plain install and once through the
     variadic one. */
  EFI_GUID Protocol = {0x1A2B3C4D, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
  /* Differs from Protocol only in the last eight bytes, so a lookup that compared just the leading
     fields would return the wrong interface. */
  EFI_GUID Second = {0x1A2B3C4D, 0x1111, 0x2222, {8, 7, 6, 5, 4, 3, 2, 1}};
  int Instance = 42;
  int Other = 7;
  EFI_HANDLE Handle = NULL;
  /* A null handle asks for a new one, which is written back. The next install passes that same
     handle, so both protocols end up on it. */
  CHECK(Bs->InstallProtocolInterface(&Handle, &Protocol, 0, &Instance) == 0);
  CHECK(Handle != NULL);
  /* NULL ends the list of GUID and interface pairs; without it the callee would read past the
     arguments. */
  CHECK(Bs->InstallMultipleProtocolInterfaces(&Handle, &Second, &Other, NULL) == 0);
  void *Found = NULL;
  CHECK(Bs->LocateProtocol(&Protocol, NULL, &Found) == 0 && Found == &Instance);
  CHECK(Bs->LocateProtocol(&Second, NULL, &Found) == 0 && Found == &Other);
  CHECK(Bs->UninstallMultipleProtocolInterfaces(Handle, &Second, &Other, NULL) == 0);

  /* A timer 10 ms out fires when the clock gets there, not before. */
  int Ticks = 0;
  EFI_EVENT Timer = NULL;
  CHECK(Bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountTicks, &Ticks, &Timer) == 0);
  /* SetTimer counts in 100 ns units while the host clock takes nanoseconds: 100000 * 100 =
     10,000,000 ns. The two advances below, 9,999,999 and then 1, stop just short of that moment
     and then reach it exactly. */
  CHECK(Bs->SetTimer(Timer, TIMER_RELATIVE, 100000) == 0);
  HostClockAdvance(9999999);
  CHECK(Ticks == 0);
  HostClockAdvance(1);
  CHECK(Ticks == 1);
  CHECK(Bs->CloseEvent(Timer) == 0);

  /* A variable written and read back. */
  CHAR16 Name[] = {'C', 'A', 'p', 'i', 0};
  uint32_t Value = 0xC0FFEEU;
  CHECK(Rt->SetVariable(Name, &Protocol, VARIABLE_BS_RT, sizeof(Value), &Value) == 0);
  uint32_t Read = 0;
  uint32_t Attributes = 0;
  /* Size goes in as the buffer's capacity and comes back as the length of the stored data. */
  uint64_t Size = sizeof(Read);
  CHECK(Rt->GetVariable(Name, &Protocol, &Attributes, &Size, &Read) == 0);
  CHECK(Read == Value && Size == sizeof(Value) && Attributes == VARIABLE_BS_RT);

  /* Starts at 1 so that a call that wrote nothing would fail the check. The count must be zero
     while Protocol is still installed and the variable still exists. */
  uint64_t Blocks = 1;
  HostPoolStats(&Blocks, NULL);
  CHECK(Blocks == 0);
  HostFirmwareStop();
  if (Failures == 0) {
    printf("host C interface: all checks passed\n");
  }
  return Failures == 0 ? 0 : 1;
}

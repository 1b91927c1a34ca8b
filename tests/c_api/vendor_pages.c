/* A vendor page driven from plain C through the hosted firmware's C
   interface: a form set whose number lives at offset 5 of the named UEFI
   variable "Setup" (grown past the size the form set declares), shown by a
   display engine written here. Saving writes the changed byte and keeps the
   grown tail; a failing no-submit check refuses the save and keeps the edit. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define EFIAPI __attribute__((ms_abi))

typedef uint64_t EFI_STATUS;
typedef void *EFI_HANDLE;
typedef uint16_t CHAR16;

typedef struct {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} EFI_GUID;

typedef struct {
  uint64_t Signature;
  uint32_t Revision;
  uint32_t HeaderSize;
  uint32_t CRC32;
  uint32_t Reserved;
} EFI_TABLE_HEADER;

/* Only the members this program calls are typed; the others keep their place. */
typedef struct {
  EFI_TABLE_HEADER Hdr;
  void *Before[13];
  EFI_STATUS(EFIAPI *InstallProtocolInterface)(EFI_HANDLE *Handle, EFI_GUID *Protocol, int Type, void *Interface);
  void *Middle[23];
  EFI_STATUS(EFIAPI *LocateProtocol)(EFI_GUID *Protocol, void *Registration, void **Interface);
  void *After[6];
} BOOT_SERVICES;
_Static_assert(offsetof(BOOT_SERVICES, InstallProtocolInterface) == 0x80, "Install");
_Static_assert(offsetof(BOOT_SERVICES, LocateProtocol) == 0x140, "LocateProtocol");
_Static_assert(sizeof(BOOT_SERVICES) == 376, "boot services");

typedef struct {
  EFI_TABLE_HEADER Hdr;
  void *Before[6];
  EFI_STATUS(EFIAPI *GetVariable)(CHAR16 *Name, EFI_GUID *Guid, uint32_t *Attributes, uint64_t *DataSize,
                                  void *Data);
  void *GetNextVariableName;
  EFI_STATUS(EFIAPI *SetVariable)(CHAR16 *Name, EFI_GUID *Guid, uint32_t Attributes, uint64_t DataSize,
                                  void *Data);
} RUNTIME_SERVICES;
_Static_assert(offsetof(RUNTIME_SERVICES, GetVariable) == 0x48, "GetVariable");
_Static_assert(offsetof(RUNTIME_SERVICES, SetVariable) == 0x58, "SetVariable");

typedef struct {
  EFI_TABLE_HEADER Hdr;
  void *Before[8];
  RUNTIME_SERVICES *RuntimeServices;
  BOOT_SERVICES *BootServices;
} SYSTEM_TABLE;
_Static_assert(offsetof(SYSTEM_TABLE, RuntimeServices) == 88, "RuntimeServices");

typedef struct {
  EFI_STATUS(EFIAPI *NewPackageList)(void *This, const void *List, EFI_HANDLE Driver, void **Handle);
} HII_DATABASE;

typedef struct {
  EFI_STATUS(EFIAPI *SendForm)(void *This, void **Handles, uint64_t Count, EFI_GUID *FormSet, uint16_t FormId,
                               void *Screen, uint64_t *Request);
} FORM_BROWSER2;

/* The browser's interface to a display engine, and the engine's own. */
typedef struct {
  uint64_t Size;
  EFI_STATUS(EFIAPI *DispatchUserAction)(void *Engine, uint32_t Code, uint16_t Revision, void *Arguments);
  void *GetMenuList;
  EFI_STATUS(EFIAPI *GetCurrentSelection)(uint8_t **FormSet, uint8_t **Form);
  void *GetHotKeys;
} CORE_SERVICE;

typedef struct {
  uint64_t Reserved;
  EFI_STATUS(EFIAPI *Command)(CORE_SERVICE *Core, uint32_t Code, uint32_t Version, void *Data);
  void(EFIAPI *MessagePopup)(CHAR16 *Title, uint32_t Style, uint32_t Count, CHAR16 **Lines);
  uint32_t(EFIAPI *Operation3)(void *P1, uint32_t V1, uint32_t V2, void *P2, uint32_t V3, uint32_t V4);
  uint32_t(EFIAPI *Dialog)(CHAR16 *Title, uint32_t Count, CHAR16 **Lines, void *Reserved, uint32_t Style,
                           uint32_t Buttons, uint32_t Value, CHAR16 **Texts);
} DISPLAY_ENGINE;

typedef struct {
  uint8_t *Form;
  uint8_t *Statement;
  uint8_t SkipStorage;
  uint8_t Reserved[3];
  uint32_t ResultAction;
} VALUE_ARGS;
_Static_assert(sizeof(VALUE_ARGS) == 24, "value args");

typedef struct {
  uint16_t ScanCode;
  CHAR16 UnicodeChar;
  uint32_t KeyShiftState;
  uint8_t KeyToggleState;
} KEY_DATA;

typedef struct {
  KEY_DATA *Key;
  uint8_t *Statement;
} HOT_KEY_ARGS;

/* Fields of the model records the engine reads, by their fixed offsets. */
#define FORM_STATEMENT_FIRST 0x48
#define STATEMENT_LINK 0x10
#define STATEMENT_QUESTION_ID 0x2E
#define STATEMENT_VALUE 0x59
#define STATEMENT_EDIT_VALUE 0x7C

#define SHOW_FORM 1
#define USER_HOT_KEY 0
#define USER_VALUE_CHANGED 8
#define SCAN_F10 0x14
#define DEVICE_ERROR 0x8000000000000007ULL
#define REQUEST_NONE 0
#define REQUEST_RESET 1

SYSTEM_TABLE *HostFirmwareStart(void);
void HostFirmwareStop(void);
EFI_STATUS EFIAPI FormBrowserEntryPoint(EFI_HANDLE Image, SYSTEM_TABLE *Table);

static int Failures = 0;

#define CHECK(Condition)                                                      \
  do {                                                                        \
    if (!(Condition)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #Condition); \
      Failures++;                                                             \
    }                                                                         \
  } while (0)

static EFI_GUID SetupGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
static CHAR16 SetupName[] = {'S', 'e', 't', 'u', 'p', 0};

/* What the engine does on each form it is shown, and what it saw. */
static struct {
  uint8_t NewValue;
  int Shows;
  int Dialogs;
  uint8_t ValueAfter;  /* the number's value when shown after the save */
  DISPLAY_ENGINE Protocol;
} Engine;

static uint8_t *FindQuestion(uint8_t *Form, uint16_t QuestionId) {
  uint8_t *Link;
  memcpy(&Link, Form + FORM_STATEMENT_FIRST, sizeof(Link));
  while (Link != NULL) {
    uint8_t *Statement = Link - STATEMENT_LINK;
    uint16_t Id;
    memcpy(&Id, Statement + STATEMENT_QUESTION_ID, sizeof(Id));
    if (Id == QuestionId) {
      return Statement;
    }
    memcpy(&Link, Link + 8, sizeof(Link));
  }
  return NULL;
}

static EFI_STATUS EFIAPI Command(CORE_SERVICE *Core, uint32_t Code, uint32_t Version, void *Data) {
  (void)Version;
  (void)Data;
  if (Code != SHOW_FORM) {
    return 0;
  }
  uint8_t *FormSet = NULL;
  uint8_t *Form = NULL;
  if (Core->GetCurrentSelection(&FormSet, &Form) != 0 || Form == NULL) {
    return DEVICE_ERROR;
  }
  uint8_t *Number = FindQuestion(Form, 1);
  if (Number == NULL) {
    return DEVICE_ERROR;
  }
  switch (Engine.Shows++) {
    case 0: {
      /* The user types the new value. */
      Number[STATEMENT_EDIT_VALUE + 1] = Engine.NewValue;
      VALUE_ARGS Args = {Form, Number, 1, {0, 0, 0}, 0};
      return Core->DispatchUserAction(&Engine.Protocol, USER_VALUE_CHANGED, 1, &Args);
    }
    case 1: {
      KEY_DATA Key = {SCAN_F10, 0, 0, 0};
      HOT_KEY_ARGS Args = {&Key, Number};
      return Core->DispatchUserAction(&Engine.Protocol, USER_HOT_KEY, 1, &Args);
    }
    default:
      /* Still shown after the save: note the value and end the browser. */
      Engine.ValueAfter = Number[STATEMENT_VALUE + 1];
      return DEVICE_ERROR;
  }
}

static void EFIAPI MessagePopup(CHAR16 *Title, uint32_t Style, uint32_t Count, CHAR16 **Lines) {
  (void)Title;
  (void)Style;
  (void)Count;
  (void)Lines;
}

static uint32_t EFIAPI Operation3(void *P1, uint32_t V1, uint32_t V2, void *P2, uint32_t V3, uint32_t V4) {
  (void)P1;
  (void)V1;
  (void)V2;
  (void)P2;
  (void)V3;
  (void)V4;
  return 0;
}

/* Every question is answered with the first button: "Yes". */
static uint32_t EFIAPI Dialog(CHAR16 *Title, uint32_t Count, CHAR16 **Lines, void *Reserved, uint32_t Style,
                              uint32_t Buttons, uint32_t Value, CHAR16 **Texts) {
  (void)Title;
  (void)Count;
  (void)Lines;
  (void)Reserved;
  (void)Style;
  (void)Buttons;
  (void)Value;
  (void)Texts;
  Engine.Dialogs++;
  return 0;
}

/* The package list: a form set with "Setup" (16 bytes) and one 8-bit number
   at offset 5 that cannot be saved while it is 3. */
static size_t BuildPackageList(uint8_t *Out) {
  static const uint8_t ListGuid[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                       0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};
  static const uint8_t FormSetGuid[16] = {0x21, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                          0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x02};
  static const uint8_t PlatformSetup[16] = {0x71, 0x99, 0x03, 0x93, 0x45, 0x85, 0x04, 0x4B,
                                            0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E};
  uint8_t Ifr[256];
  size_t N = 0;
  /* FORM_SET, opening a scope: GUID, title 0, help 0, one class GUID. */
  Ifr[N++] = 0x0E;
  Ifr[N++] = 0x80 | 39;
  memcpy(Ifr + N, FormSetGuid, 16);
  N += 16;
  memset(Ifr + N, 0, 4);
  N += 4;
  Ifr[N++] = 1;
  memcpy(Ifr + N, PlatformSetup, 16);
  N += 16;
  /* VARSTORE_EFI: id 1, GUID, attributes 7, size 16, "Setup". */
  Ifr[N++] = 0x26;
  Ifr[N++] = 32;
  Ifr[N++] = 1;
  Ifr[N++] = 0;
  memcpy(Ifr + N, &SetupGuid, 16);
  N += 16;
  Ifr[N++] = 7;
  Ifr[N++] = 0;
  Ifr[N++] = 0;
  Ifr[N++] = 0;
  Ifr[N++] = 16;
  Ifr[N++] = 0;
  memcpy(Ifr + N, "Setup", 6);
  N += 6;
  /* FORM 1, opening a scope. */
  static const uint8_t Form[] = {0x01, 0x80 | 6, 1, 0, 0, 0};
  memcpy(Ifr + N, Form, sizeof(Form));
  N += sizeof(Form);
  /* NUMERIC, question 1 on storage 1 at offset 5, 8-bit, 0..9 step 1, with a scope. */
  static const uint8_t Numeric[] = {0x07, 0x80 | 17, 0, 0, 0, 0, 1, 0, 1, 0, 5, 0, 0, 0x00, 0, 9, 1};
  memcpy(Ifr + N, Numeric, sizeof(Numeric));
  N += sizeof(Numeric);
  /* NO_SUBMIT_IF without a message: question 1 equals 3. */
  static const uint8_t NoSubmit[] = {0x10, 0x80 | 4, 0, 0, 0x12, 6, 1, 0, 3, 0, 0x29, 2};
  memcpy(Ifr + N, NoSubmit, sizeof(NoSubmit));
  N += sizeof(NoSubmit);
  /* END of the number, the form and the form set. */
  for (int I = 0; I < 3; I++) {
    Ifr[N++] = 0x29;
    Ifr[N++] = 2;
  }

  size_t At = 0;
  memcpy(Out, ListGuid, 16);
  At = 20;
  uint32_t FormsLength = (uint32_t)(4 + N);
  Out[At++] = (uint8_t)FormsLength;
  Out[At++] = (uint8_t)(FormsLength >> 8);
  Out[At++] = (uint8_t)(FormsLength >> 16);
  Out[At++] = 0x02; /* forms package */
  memcpy(Out + At, Ifr, N);
  At += N;
  static const uint8_t End[] = {4, 0, 0, 0xDF};
  memcpy(Out + At, End, sizeof(End));
  At += sizeof(End);
  uint32_t Total = (uint32_t)At;
  memcpy(Out + 16, &Total, sizeof(Total));
  return At;
}

/* One SendForm in which the user types Value and presses F10. */
static void RunCase(uint8_t Value, int Saved) {
  SYSTEM_TABLE *St = HostFirmwareStart();
  CHECK(St != NULL);
  if (St == NULL) {
    return;
  }
  CHECK(FormBrowserEntryPoint(NULL, St) == 0);
  BOOT_SERVICES *Bs = St->BootServices;
  RUNTIME_SERVICES *Rt = St->RuntimeServices;

  /* "Setup" as a firmware update left it: 4 bytes longer than declared. */
  uint8_t Before[20];
  for (int I = 0; I < 20; I++) {
    Before[I] = (uint8_t)(0x40 + I);
  }
  CHECK(Rt->SetVariable(SetupName, &SetupGuid, 7, sizeof(Before), Before) == 0);

  /* The driver's handle: a vendor device path. */
  static uint8_t Path[24] = {0x01, 0x04, 20, 0, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,
                             0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x7F, 0xFF, 4, 0};
  EFI_GUID PathGuid = {0x09576E91, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
  EFI_HANDLE Driver = NULL;
  CHECK(Bs->InstallProtocolInterface(&Driver, &PathGuid, 0, Path) == 0);

  EFI_GUID DatabaseGuid = {0xEF9FC172, 0xA1B2, 0x4693, {0xB3, 0x27, 0x6D, 0x32, 0xFC, 0x41, 0x60, 0x42}};
  HII_DATABASE *Database = NULL;
  CHECK(Bs->LocateProtocol(&DatabaseGuid, NULL, (void **)&Database) == 0);
  uint8_t List[512];
  BuildPackageList(List);
  void *Hii = NULL;
  CHECK(Database != NULL && Database->NewPackageList(Database, List, Driver, &Hii) == 0);

  memset(&Engine, 0, sizeof(Engine));
  Engine.NewValue = Value;
  Engine.Protocol.Command = Command;
  Engine.Protocol.MessagePopup = MessagePopup;
  Engine.Protocol.Operation3 = Operation3;
  Engine.Protocol.Dialog = Dialog;
  EFI_GUID EngineGuid = {0x0FB39F98, 0xDD2F, 0x4F08, {0xBC, 0x3F, 0x88, 0x35, 0x2B, 0x9D, 0x25, 0xFA}};
  EFI_HANDLE EngineHandle = NULL;
  CHECK(Bs->InstallProtocolInterface(&EngineHandle, &EngineGuid, 0, &Engine.Protocol) == 0);

  EFI_GUID BrowserGuid = {0xB9D4C360, 0xBCFB, 0x4F9B, {0x92, 0x98, 0x53, 0xC1, 0x36, 0x98, 0x22, 0x58}};
  FORM_BROWSER2 *Browser = NULL;
  CHECK(Bs->LocateProtocol(&BrowserGuid, NULL, (void **)&Browser) == 0);
  uint64_t Request = 99;
  EFI_STATUS Status = Browser->SendForm(Browser, &Hii, 1, NULL, 0, NULL, &Request);

  uint8_t After[32];
  uint64_t Size = sizeof(After);
  CHECK(Rt->GetVariable(SetupName, &SetupGuid, NULL, &Size, After) == 0);
  CHECK(Size == sizeof(Before));
  uint8_t Expected[20];
  memcpy(Expected, Before, sizeof(Before));
  if (Saved) {
    Expected[5] = Value;
    CHECK(Status == 0);
    CHECK(Request == REQUEST_RESET);
    CHECK(Engine.Shows == 2);
  } else {
    /* Refused: the browser stays on the form with the edit, nothing is written. */
    CHECK(Status == DEVICE_ERROR);
    CHECK(Request == REQUEST_NONE);
    CHECK(Engine.Shows == 3);
    CHECK(Engine.ValueAfter == Value);
  }
  CHECK(memcmp(After, Expected, sizeof(Expected)) == 0);
  CHECK(Engine.Dialogs == 1); /* the save confirmation */
  HostFirmwareStop();
}

int main(void) {
  RunCase(7, 1);
  RunCase(3, 0);
  if (Failures == 0) {
    printf("vendor pages through the C interface: all checks passed\n");
  }
  return Failures == 0 ? 0 : 1;
}

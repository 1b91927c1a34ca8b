// The current user's setup access, read from the user manager's access-policy
// record and followed across user-manager arrival and profile changes.
#include "driver/driver.h"

// Holds the GUID that stands for the current user's setup rights, starting from the administrator
// value. Initialization looks for the user manager and, if it is absent, waits for its arrival;
// from then on arrival and profile-change events lead to the same refresh, which walks the user's
// policy record and stores the result. The GUID is shared with notification code, so it is copied
// at raised TPL.
EFI_GUID CurrentSetupAccess = EFI_USER_INFO_ACCESS_SETUP_ADMIN_GUID;

static EFI_USER_MANAGER_PROTOCOL *UserManager = nullptr;
static EFI_EVENT UserManagerEvent = nullptr;
static VOID *UserManagerRegistration = nullptr;
static EFI_EVENT UserProfileChangedEvent = nullptr;

static EFI_GUID UserManagerGuid = EFI_USER_MANAGER_PROTOCOL_GUID;
static const EFI_GUID UserProfileChangedGuid = EFI_EVENT_USER_PROFILE_CHANGED_ID;
static const EFI_GUID SetupAdminGuid = EFI_USER_INFO_ACCESS_SETUP_ADMIN_GUID;

// A setup entry holds its header and then the access GUID.
#define SETUP_ENTRY_SIZE (sizeof(EFI_USER_INFO_ACCESS_CONTROL) + sizeof(EFI_GUID))

// The profile-change notification runs at TPL_NOTIFY; raising to it keeps
// the 16 bytes of the access GUID whole for every reader and writer.
static VOID StoreSetupAccess(const EFI_GUID *Access) {
  EFI_TPL Old = gBS->RaiseTPL(TPL_NOTIFY);
  CopyGuid(&CurrentSetupAccess, Access);
  gBS->RestoreTPL(Old);
}

VOID ReadSetupAccess(EFI_GUID *Access) {
  EFI_TPL Old = gBS->RaiseTPL(TPL_NOTIFY);
  CopyGuid(Access, &CurrentSetupAccess);
  gBS->RestoreTPL(Old);
}

static BOOLEAN LocateUserManager(VOID) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&UserManagerGuid, nullptr, &Interface)) ||
      Interface == nullptr) {
    return FALSE;
  }
  UserManager = static_cast<EFI_USER_MANAGER_PROTOCOL *>(Interface);
  return TRUE;
}

// Drops the pointers without closing the events, unlike StopUserAccess, so it suits only a state
// where no event is open.
VOID ForgetUserAccess(VOID) {
  UserManager = nullptr;
  UserManagerEvent = nullptr;
  UserManagerRegistration = nullptr;
  UserProfileChangedEvent = nullptr;
}

// The administrator value is stored first, so it stays in force while no user manager exists.
VOID InitUserAccess(VOID) {
  StoreSetupAccess(&SetupAdminGuid);
  if (LocateUserManager()) {
    RefreshUserAccess();
  } else if (!EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, UserManagerNotify,
                                         nullptr, &UserManagerEvent))) {
    gBS->RegisterProtocolNotify(&UserManagerGuid, UserManagerEvent, &UserManagerRegistration);
  }
  // Created whether or not the manager was found. A signal that comes before the manager ends in
  // EFI_NOT_FOUND and leaves the GUID alone.
  gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, UserProfileChangedNotify, nullptr,
                     &UserProfileChangedGuid, &UserProfileChangedEvent);
}

VOID EFIAPI UserManagerNotify(EFI_EVENT, VOID *) {
  if (LocateUserManager()) {
    RefreshUserAccess();
  }
}

VOID EFIAPI UserProfileChangedNotify(EFI_EVENT, VOID *) { RefreshUserAccess(); }

// Returns the first record of the given type. On success the caller owns *Record and must free it;
// with a null Record the call only tests for presence or fetches the handle.
EFI_STATUS FindUserInfo(EFI_USER_PROFILE_HANDLE User, UINT8 InfoType, EFI_USER_INFO **Record,
                        EFI_USER_INFO_HANDLE *InfoHandle) {
  if (UserManager == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_USER_INFO_HANDLE Handle = nullptr;
  for (;;) {
    // A null handle starts the enumeration, and each call moves it to the next record.
    EFI_STATUS Status = UserManager->GetNextInfo(UserManager, User, &Handle);
    if (EFI_ERROR(Status) || Handle == nullptr) {
      return EFI_NOT_FOUND;
    }
    UINTN Size = 0;
    // This call has no buffer and only asks for the size, so EFI_BUFFER_TOO_SMALL is the expected
    // answer.
    Status = UserManager->GetInfo(UserManager, User, Handle, nullptr, &Size);
    if (Status != EFI_BUFFER_TOO_SMALL && EFI_ERROR(Status)) {
      return Status;
    }
    // A record too small for its own header cannot be typed; skip it.
    if (Size < sizeof(EFI_USER_INFO)) {
      continue;
    }
    EFI_USER_INFO *Info = static_cast<EFI_USER_INFO *>(AllocateZeroPool(Size));
    if (Info == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINTN Read = Size;
    Status = UserManager->GetInfo(UserManager, User, Handle, Info, &Read);
    if (EFI_ERROR(Status)) {
      FreePool(Info);
      return Status;
    }
    // The record's own size must not claim more than the manager wrote.
    if (Info->InfoType == InfoType && Info->InfoSize <= FB_MIN(Read, Size) &&
        Info->InfoSize >= sizeof(EFI_USER_INFO)) {
      if (Record != nullptr) {
        *Record = Info;
      } else {
        FreePool(Info);
      }
      if (InfoHandle != nullptr) {
        *InfoHandle = Handle;
      }
      return EFI_SUCCESS;
    }
    FreePool(Info);
  }
}

// The stored GUID stays unchanged when there is no current user or no policy record can be
// fetched. A record without a usable setup entry replaces it with zeros.
EFI_STATUS RefreshUserAccess(VOID) {
  if (UserManager == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_USER_PROFILE_HANDLE User = nullptr;
  EFI_STATUS Status = UserManager->Current(UserManager, &User);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (User == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_USER_INFO *Info = nullptr;
  Status = FindUserInfo(User, EFI_USER_INFO_ACCESS_POLICY_RECORD, &Info, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Info);
  // FindUserInfo has checked InfoSize against the bytes read, so a walk bounded by End stays
  // inside the buffer.
  UINTN End = Info->InfoSize;
  UINTN Offset = sizeof(EFI_USER_INFO);
  Status = EFI_NOT_FOUND;
  // Entries follow the 24-byte record header, each led by its type and size. In a 56-byte record,
  // an 8-byte entry at 24 leads to offset 32, where a 24-byte setup entry just fits.
  while (Offset + sizeof(EFI_USER_INFO_ACCESS_CONTROL) <= End) {
    UINT32 Type = ReadUnaligned32(Bytes + Offset);
    UINT32 EntrySize = ReadUnaligned32(Bytes + Offset + 4);
    if (Type == EFI_USER_INFO_ACCESS_SETUP) {
      // The GUID is read only when the entry both claims it and lies whole
      // within the record.
      if (EntrySize >= SETUP_ENTRY_SIZE && Offset + SETUP_ENTRY_SIZE <= End) {
        EFI_GUID Access;
        CopyMem(&Access, Bytes + Offset + sizeof(EFI_USER_INFO_ACCESS_CONTROL), sizeof(EFI_GUID));
        StoreSetupAccess(&Access);
        Status = EFI_SUCCESS;
      }
      break;
    }
    // A size below the entry's own header is malformed, and a size of 0 would keep the loop at the
    // same offset forever.
    if (EntrySize < sizeof(EFI_USER_INFO_ACCESS_CONTROL)) {
      break;
    }
    Offset += EntrySize;
  }
  if (EFI_ERROR(Status)) {
    EFI_GUID None = {};
    StoreSetupAccess(&None);
  }
  FreePool(Info);
  return Status;
}

// The events are closed before UserManager is cleared, since an arrival notification in between
// would set it again. Closing the event also ends its protocol registration.
VOID StopUserAccess(VOID) {
  if (UserManagerEvent != nullptr) {
    gBS->CloseEvent(UserManagerEvent);
    UserManagerEvent = nullptr;
    UserManagerRegistration = nullptr;
  }
  if (UserProfileChangedEvent != nullptr) {
    gBS->CloseEvent(UserProfileChangedEvent);
    UserProfileChangedEvent = nullptr;
  }
  UserManager = nullptr;
}

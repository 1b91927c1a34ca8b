// The platform's user manager and the user-information records the browser
// reads to learn the current user's setup access.
#pragma once

#include "platform/uefi.h"

// Declares the call table and the byte layouts needed to get from the current user to that user's
// setup access level. Current yields a profile handle, GetNextInfo steps through the info handles
// of that profile, and GetInfo copies one record into a caller's buffer. A record whose InfoType
// marks an access policy carries a run of variable-length entries behind its header, and a setup
// entry among them holds one of the level GUIDs. The records come from firmware as raw bytes, so
// the structure layouts are fixed by compile-time checks.
typedef VOID *EFI_USER_PROFILE_HANDLE;
// Both handle types are plain VOID pointers, so the compiler accepts a profile handle where an
// info handle is expected; keep the argument order in mind.
typedef VOID *EFI_USER_INFO_HANDLE;

#define EFI_USER_MANAGER_PROTOCOL_GUID \
  {0x74EF2296, 0xFCE1, 0x4114, {0xA9, 0x9B, 0x3D, 0xFF, 0x5F, 0xCB, 0x8E, 0x25}}
// Event group signalled whenever the current user profile changes.
#define EFI_EVENT_USER_PROFILE_CHANGED_ID \
  {0xBAF1E6DE, 0x209E, 0x4ADB, {0x8D, 0x96, 0xFD, 0x8B, 0x71, 0xF3, 0xF6, 0x83}}

// Setup-access levels carried by an EFI_USER_INFO_ACCESS_SETUP entry.
#define EFI_USER_INFO_ACCESS_SETUP_ADMIN_GUID \
  {0x85B75607, 0xF7CE, 0x471E, {0xB7, 0xE4, 0x2A, 0xEA, 0x5F, 0x72, 0x32, 0xEE}}
#define EFI_USER_INFO_ACCESS_SETUP_NORMAL_GUID \
  {0x1DB29AE0, 0x9DCB, 0x43BC, {0x8D, 0x87, 0x5D, 0xA1, 0x49, 0x64, 0xDD, 0xE2}}
#define EFI_USER_INFO_ACCESS_SETUP_RESTRICTED_GUID \
  {0xBDB38125, 0x4D63, 0x49F4, {0x82, 0x12, 0x61, 0xCF, 0x5A, 0x19, 0x0A, 0xF8}}

// Header of one user-information record; InfoSize counts the header and the
// data that follows it.
typedef struct {
  EFI_GUID Credential;
  UINT8 InfoType;
  UINT8 Reserved1;
  UINT16 InfoAttribs;
  // A record with 24 bytes of data has InfoSize 48, so the data length is InfoSize minus 24.
  UINT32 InfoSize;
} EFI_USER_INFO;
// 16 bytes of GUID, two single bytes, a UINT16 and a UINT32 add up to 24 without padding, so the
// data starts right behind the header.
static_assert(sizeof(EFI_USER_INFO) == 24, "EFI_USER_INFO");
static_assert(offsetof(EFI_USER_INFO, InfoType) == 16, "EFI_USER_INFO.InfoType");
static_assert(offsetof(EFI_USER_INFO, InfoAttribs) == 18, "EFI_USER_INFO.InfoAttribs");
static_assert(offsetof(EFI_USER_INFO, InfoSize) == 20, "EFI_USER_INFO.InfoSize");

// Record types (InfoType).
#define EFI_USER_INFO_EMPTY_RECORD 0x00
#define EFI_USER_INFO_NAME_RECORD 0x01
#define EFI_USER_INFO_CREATE_DATE_RECORD 0x02
#define EFI_USER_INFO_USAGE_DATE_RECORD 0x03
#define EFI_USER_INFO_USAGE_COUNT_RECORD 0x04
#define EFI_USER_INFO_IDENTIFIER_RECORD 0x05
#define EFI_USER_INFO_CREDENTIAL_TYPE_RECORD 0x06
#define EFI_USER_INFO_CREDENTIAL_TYPE_NAME_RECORD 0x07
#define EFI_USER_INFO_CREDENTIAL_PROVIDER_RECORD 0x08
#define EFI_USER_INFO_CREDENTIAL_PROVIDER_NAME_RECORD 0x09
// The data is a sequence of EFI_USER_INFO_ACCESS_CONTROL entries, the first at offset 24 of the
// record and the last ending at InfoSize.
#define EFI_USER_INFO_ACCESS_POLICY_RECORD 0x0E
#define EFI_USER_INFO_IDENTITY_POLICY_RECORD 0x0F

// Record attributes (InfoAttribs).
#define EFI_USER_INFO_STORAGE 0x000F
// Zero is a value of the storage field, not a flag: mask with EFI_USER_INFO_STORAGE and compare.
// For example, 0x0012 masks to 0x0002, platform storage.
#define EFI_USER_INFO_STORAGE_VOLATILE 0x0000
#define EFI_USER_INFO_STORAGE_CREDENTIAL_NV 0x0001
#define EFI_USER_INFO_STORAGE_PLATFORM_NV 0x0002
#define EFI_USER_INFO_PUBLIC 0x0010
#define EFI_USER_INFO_PRIVATE 0x0020
// Has the bits of both PUBLIC and PRIVATE set, so testing one bit alone also matches protected
// records; compare the whole 0x0030 field.
#define EFI_USER_INFO_PROTECTED 0x0030
#define EFI_USER_INFO_EXCLUSIVE 0x0080

// Header of one entry of an access-policy record; Size counts the header and
// the entry's data.
typedef struct {
  UINT32 Type;
  // Adding Size to an entry's offset gives the next entry. A value below 8 cannot cover the
  // header, and zero would keep a walk on the same entry forever.
  UINT32 Size;
} EFI_USER_INFO_ACCESS_CONTROL;
static_assert(sizeof(EFI_USER_INFO_ACCESS_CONTROL) == 8, "EFI_USER_INFO_ACCESS_CONTROL");
static_assert(offsetof(EFI_USER_INFO_ACCESS_CONTROL, Size) == 4, "ACCESS_CONTROL.Size");

// Access-control entry types (Type).
#define EFI_USER_INFO_ACCESS_FORBID_LOAD 0x00000001U
#define EFI_USER_INFO_ACCESS_PERMIT_LOAD 0x00000002U
#define EFI_USER_INFO_ACCESS_ENROLL_SELF 0x00000003U
#define EFI_USER_INFO_ACCESS_ENROLL_OTHERS 0x00000004U
#define EFI_USER_INFO_ACCESS_MANAGE 0x00000005U
// The entry's data is a setup-access GUID, so an entry with one GUID has Size 8 + 16 = 24.
#define EFI_USER_INFO_ACCESS_SETUP 0x00000006U
#define EFI_USER_INFO_ACCESS_FORBID_CONNECT 0x00000007U
#define EFI_USER_INFO_ACCESS_PERMIT_CONNECT 0x00000008U
#define EFI_USER_INFO_ACCESS_BOOT_ORDER 0x00000009U

// Declared ahead of its body because the function types below take a pointer to it and the body in
// turn holds those types.
struct EFI_USER_MANAGER_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_USER_PROFILE_CREATE)(const EFI_USER_MANAGER_PROTOCOL *This,
                                                    EFI_USER_PROFILE_HANDLE *User);
typedef EFI_STATUS(EFIAPI *EFI_USER_PROFILE_DELETE)(const EFI_USER_MANAGER_PROTOCOL *This,
                                                    EFI_USER_PROFILE_HANDLE User);
typedef EFI_STATUS(EFIAPI *EFI_USER_PROFILE_GET_NEXT)(const EFI_USER_MANAGER_PROTOCOL *This,
                                                      EFI_USER_PROFILE_HANDLE *User);
typedef EFI_STATUS(EFIAPI *EFI_USER_PROFILE_CURRENT)(const EFI_USER_MANAGER_PROTOCOL *This,
                                                     EFI_USER_PROFILE_HANDLE *CurrentUser);
typedef EFI_STATUS(EFIAPI *EFI_USER_PROFILE_IDENTIFY)(const EFI_USER_MANAGER_PROTOCOL *This,
                                                      EFI_USER_PROFILE_HANDLE *User);
typedef EFI_STATUS(EFIAPI *EFI_USER_PROFILE_FIND)(const EFI_USER_MANAGER_PROTOCOL *This,
                                                  EFI_USER_PROFILE_HANDLE *User,
                                                  EFI_USER_INFO_HANDLE *UserInfo,
                                                  const EFI_USER_INFO *Info, UINTN InfoSize);
typedef EFI_STATUS(EFIAPI *EFI_USER_PROFILE_NOTIFY)(const EFI_USER_MANAGER_PROTOCOL *This,
                                                    EFI_HANDLE Changed);
// InfoSize is passed by pointer because it carries the buffer size in and the record size out; a
// buffer that is too small yields EFI_BUFFER_TOO_SMALL, so callers can ask for the size first.
typedef EFI_STATUS(EFIAPI *EFI_USER_PROFILE_GET_INFO)(const EFI_USER_MANAGER_PROTOCOL *This,
                                                      EFI_USER_PROFILE_HANDLE User,
                                                      EFI_USER_INFO_HANDLE UserInfo,
                                                      EFI_USER_INFO *Info, UINTN *InfoSize);
// UserInfo is a pointer here, unlike in GetInfo, because the call can hand back the handle of a
// newly added record.
typedef EFI_STATUS(EFIAPI *EFI_USER_PROFILE_SET_INFO)(const EFI_USER_MANAGER_PROTOCOL *This,
                                                      EFI_USER_PROFILE_HANDLE User,
                                                      EFI_USER_INFO_HANDLE *UserInfo,
                                                      const EFI_USER_INFO *Info, UINTN InfoSize);
typedef EFI_STATUS(EFIAPI *EFI_USER_PROFILE_DELETE_INFO)(const EFI_USER_MANAGER_PROTOCOL *This,
                                                         EFI_USER_PROFILE_HANDLE User,
                                                         EFI_USER_INFO_HANDLE UserInfo);
// Start with a null info handle and pass the returned one back in; an error status ends the walk.
typedef EFI_STATUS(EFIAPI *EFI_USER_PROFILE_GET_NEXT_INFO)(
    const EFI_USER_MANAGER_PROTOCOL *This, EFI_USER_PROFILE_HANDLE User,
    EFI_USER_INFO_HANDLE *UserInfo);

// The platform's user manager: profiles, the current user and their records.
struct EFI_USER_MANAGER_PROTOCOL {
  // Member order is the binary interface: the firmware fills this table, so moving or inserting a
  // member would make calls land in the wrong function.
  EFI_USER_PROFILE_CREATE Create;
  EFI_USER_PROFILE_DELETE Delete;
  EFI_USER_PROFILE_GET_NEXT GetNext;
  EFI_USER_PROFILE_CURRENT Current;
  EFI_USER_PROFILE_IDENTIFY Identify;
  EFI_USER_PROFILE_FIND Find;
  EFI_USER_PROFILE_NOTIFY Notify;
  EFI_USER_PROFILE_GET_INFO GetInfo;
  EFI_USER_PROFILE_SET_INFO SetInfo;
  EFI_USER_PROFILE_DELETE_INFO DeleteInfo;
  EFI_USER_PROFILE_GET_NEXT_INFO GetNextInfo;
};
// Eleven pointers of 8 bytes each, so this holds only for 64-bit builds.
static_assert(sizeof(EFI_USER_MANAGER_PROTOCOL) == 88, "EFI_USER_MANAGER_PROTOCOL");
static_assert(offsetof(EFI_USER_MANAGER_PROTOCOL, Current) == 24, "UserManager.Current");
// Seven pointers precede GetInfo, 7 * 8 = 56.
static_assert(offsetof(EFI_USER_MANAGER_PROTOCOL, GetInfo) == 56, "UserManager.GetInfo");
static_assert(offsetof(EFI_USER_MANAGER_PROTOCOL, GetNextInfo) == 80, "UserManager.GetNextInfo");

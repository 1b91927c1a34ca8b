// The records of a parsed form set. The display engine reads them in place,
// so every size and named offset below is fixed and pinned at build time.
// Gaps are reserved and stay zero (records are allocated zero-filled).
#pragma once

#include "platform/lib.h"

// Lays out the in-memory tree of a parsed form set. A form set chains its forms, storages and
// default stores; a form chains its statements and expressions; a statement chains its defaults
// and options and points to the expressions that govern it. The chains run through link fields
// inside the records, and FB_RECORD gets from a link back to its record. Statements and expression
// opcodes are taken from two pools that the form set points to. The assertions after each struct
// stop the build when a field moves, so a layout change has to be made together with the display
// engine.
struct EFI_HII_CONFIG_ACCESS_PROTOCOL;
struct FB_FORM_SET;
struct FB_FORM;
struct FB_STATEMENT;
struct FB_STORAGE;
struct FB_EXPRESSION;

// Record tags.
#define FB_FORM_SET_SIGNATURE FB_SIGNATURE_32('F', 'B', 'F', 'S')
// The 32-bit tags belong to records whose Signature is a UINT32: form set, form, statement,
// storage and expression.
#define FB_FORM_SIGNATURE FB_SIGNATURE_32('F', 'B', 'F', 'M')
#define FB_STATEMENT_SIGNATURE FB_SIGNATURE_32('F', 'B', 'S', 'T')
// The 64-bit tags belong to records that begin with a UINT64 Signature, so the width of the macro
// has to match the field.
#define FB_OPTION_SIGNATURE FB_SIGNATURE_64('Q', 'O', 'P', 'T')
#define FB_QUESTION_DEFAULT_SIGNATURE FB_SIGNATURE_64('Q', 'D', 'F', 'T')
#define FB_DEFAULT_STORE_SIGNATURE FB_SIGNATURE_64('F', 'D', 'F', 'S')
#define FB_STORAGE_SIGNATURE FB_SIGNATURE_32('F', 'F', 'S', 'T')
#define FB_NAME_VALUE_SIGNATURE FB_SIGNATURE_64('N', 'V', 'S', 'T')
#define FB_EXPRESSION_SIGNATURE FB_SIGNATURE_32('F', 'E', 'X', 'P')
#define FB_EXPRESSION_OP_SIGNATURE FB_SIGNATURE_64('E', 'X', 'O', 'P')

// Storage kinds (FB_STORAGE.StorageType).
#define FB_STORE_BUFFER 0
// Kinds 1 and 2 are not addressed by byte offset, and IsBufferStorage answers FALSE for both.
#define FB_STORE_NAME_VALUE 1
#define FB_STORE_EFI_VARIABLE 2
// A VARSTORE_EFI that names its variable and gives its size: the whole UEFI
// variable is one buffer, addressed by byte offsets like a buffer storage.
#define FB_STORE_EFI_BUFFER 3

// Expression kinds (FB_EXPRESSION.Kind).
#define FB_EXPR_INCONSISTENT 0
// A statement keeps kinds 0 and 1 in lists, because several can apply to one question, and has a
// single pointer each for gray-out, suppress, disable, value, read and write.
#define FB_EXPR_NO_SUBMIT 1
#define FB_EXPR_GRAY_OUT 2
#define FB_EXPR_SUPPRESS 3
#define FB_EXPR_DISABLE 4
#define FB_EXPR_VALUE 5
// The kind for which RuleId matters; IndexRule files a rule under its form and that id.
#define FB_EXPR_RULE 6
#define FB_EXPR_READ 7
#define FB_EXPR_WRITE 8

// Sizes are decimal and the offsets below are hexadecimal: 192 is 0xC0, the last list at 0xB0 plus
// its 16 bytes.
#define FB_FORM_SET_SIZE 192
#define FB_FORM_SIZE 104
#define FB_STATEMENT_SIZE 368
#define FB_OPTION_SIZE 80
#define FB_QUESTION_DEFAULT_SIZE 64
#define FB_DEFAULT_STORE_SIZE 32
#define FB_STORAGE_SIZE 112
#define FB_NAME_VALUE_SIZE 48
#define FB_EXPRESSION_SIZE 72
#define FB_EXPRESSION_OP_SIZE 136

// A parsed form set: the root of the tree.
typedef struct FB_FORM_SET {
  UINT32 Reserved0;
  UINT32 Signature;
  // Links the record into gBrowserPrivate->FormSetCache.
  FB_LIST_LINK CacheLink;
  // OpenFormSet leaves this 0 and ReopenFormSet sets it to 1. While it is 0, LookupCachedFormSet
  // and DropFormSetsOfHandle pass over the record.
  UINT8 Loaded;
  UINT8 Reserved1[7];
  // The value of SendFormDepth when the record was opened.
  UINT64 LoadDepth;
  EFI_HII_HANDLE HiiHandle;
  UINT64 Reserved2;
  // Comes from the HII database for HiiHandle; the config access protocol is looked up on this
  // handle.
  EFI_HANDLE DriverHandle;
  // Null when the driver does not offer the protocol, so test it before calling through it.
  struct EFI_HII_CONFIG_ACCESS_PROTOCOL *ConfigAccess;
  // Counts to the end of the forms package, so it can be larger than the FORM_SET opcode and what
  // belongs to it.
  UINT32 IfrLength;
  UINT32 Reserved3;
  // A pool copy that begins at the FORM_SET opcode; IsPlatformSetupFormSet depends on that start.
  UINT8 *IfrData;
  // Zero until the fetch when any form set was asked for; FetchFormSetIfr then fills in the GUID
  // it found.
  EFI_GUID FormSetGuid;
  EFI_STRING_ID FormSetTitle;
  EFI_STRING_ID Help;
  UINT16 Class;
  UINT16 SubClass;
  EFI_IMAGE_ID ImageId;
  EFI_ANIMATION_ID AnimationId;
  // The ids before this end at 0x74; four bytes of filler put the pool pointer on an 8-byte
  // boundary at 0x78.
  UINT32 Reserved4;
  // StatementPoolHeader reaches a header that belongs to this pool, where PublishFormSetIndexes
  // stores the question and rule tables.
  struct FB_STATEMENT *StatementPool;
  struct FB_EXPRESSION_OP *ExprOpPool;
  FB_LIST_HEAD StorageList;
  FB_LIST_HEAD DefaultStoreList;
  UINT8 ValuesStale;
  UINT8 Reserved5[7];
  // Order matters: LookupForm returns the first form for id 0, and the first of several forms that
  // share an id.
  FB_LIST_HEAD FormList;
} FB_FORM_SET;
// The sizes and offsets assume 8-byte pointers, so a 32-bit build stops at these assertions.
static_assert(sizeof(FB_FORM_SET) == FB_FORM_SET_SIZE, "FB_FORM_SET size");
static_assert(offsetof(FB_FORM_SET, Signature) == 0x04, "FB_FORM_SET.Signature");
static_assert(offsetof(FB_FORM_SET, CacheLink) == 0x08, "FB_FORM_SET.CacheLink");
static_assert(offsetof(FB_FORM_SET, Loaded) == 0x18, "FB_FORM_SET.Loaded");
static_assert(offsetof(FB_FORM_SET, LoadDepth) == 0x20, "FB_FORM_SET.LoadDepth");
static_assert(offsetof(FB_FORM_SET, HiiHandle) == 0x28, "FB_FORM_SET.HiiHandle");
static_assert(offsetof(FB_FORM_SET, DriverHandle) == 0x38, "FB_FORM_SET.DriverHandle");
static_assert(offsetof(FB_FORM_SET, ConfigAccess) == 0x40, "FB_FORM_SET.ConfigAccess");
static_assert(offsetof(FB_FORM_SET, IfrLength) == 0x48, "FB_FORM_SET.IfrLength");
static_assert(offsetof(FB_FORM_SET, IfrData) == 0x50, "FB_FORM_SET.IfrData");
static_assert(offsetof(FB_FORM_SET, FormSetGuid) == 0x58, "FB_FORM_SET.FormSetGuid");
static_assert(offsetof(FB_FORM_SET, FormSetTitle) == 0x68, "FB_FORM_SET.FormSetTitle");
static_assert(offsetof(FB_FORM_SET, Help) == 0x6A, "FB_FORM_SET.Help");
static_assert(offsetof(FB_FORM_SET, Class) == 0x6C, "FB_FORM_SET.Class");
static_assert(offsetof(FB_FORM_SET, SubClass) == 0x6E, "FB_FORM_SET.SubClass");
static_assert(offsetof(FB_FORM_SET, ImageId) == 0x70, "FB_FORM_SET.ImageId");
static_assert(offsetof(FB_FORM_SET, AnimationId) == 0x72, "FB_FORM_SET.AnimationId");
static_assert(offsetof(FB_FORM_SET, StatementPool) == 0x78, "FB_FORM_SET.StatementPool");
static_assert(offsetof(FB_FORM_SET, ExprOpPool) == 0x80, "FB_FORM_SET.ExprOpPool");
static_assert(offsetof(FB_FORM_SET, StorageList) == 0x88, "FB_FORM_SET.StorageList");
static_assert(offsetof(FB_FORM_SET, DefaultStoreList) == 0x98, "FB_FORM_SET.DefaultStoreList");
static_assert(offsetof(FB_FORM_SET, ValuesStale) == 0xA8, "FB_FORM_SET.ValuesStale");
static_assert(offsetof(FB_FORM_SET, FormList) == 0xB0, "FB_FORM_SET.FormList");

// A form of a form set.
typedef struct FB_FORM {
  UINT32 Reserved0;
  UINT32 Signature;
  FB_LIST_LINK FormLink;
  // Leads back to the form set that holds this form.
  struct FB_FORM_SET *FormSet;
  // A form whose id is 0 could not be asked for by number, since LookupForm reads 0 as the first
  // form.
  EFI_FORM_ID FormId;
  UINT8 Modal;
  UINT8 Reserved1;
  EFI_STRING_ID FormTitle;
  // Two bytes wide, unlike the one-byte Modal, which keeps ImageId at 0x28.
  UINT16 IsStandardForm;
  EFI_IMAGE_ID ImageId;
  EFI_ANIMATION_ID AnimationId;
  UINT32 Reserved2;
  FB_LIST_HEAD ExprList;
  // FB_STATEMENT records, chained through StatementLink.
  FB_LIST_HEAD StatementList;
  UINT8 Modified;
  UINT8 Reserved3[7];
  struct FB_EXPRESSION *FormSuppress;
  UINT16 DisplaySubClass;
  // Pads the tail from 0x62 to 0x68, the 104 bytes of FB_FORM_SIZE.
  UINT8 Reserved4[6];
} FB_FORM;
static_assert(sizeof(FB_FORM) == FB_FORM_SIZE, "FB_FORM size");
static_assert(offsetof(FB_FORM, Signature) == 0x04, "FB_FORM.Signature");
static_assert(offsetof(FB_FORM, FormLink) == 0x08, "FB_FORM.FormLink");
static_assert(offsetof(FB_FORM, FormSet) == 0x18, "FB_FORM.FormSet");
static_assert(offsetof(FB_FORM, FormId) == 0x20, "FB_FORM.FormId");
static_assert(offsetof(FB_FORM, Modal) == 0x22, "FB_FORM.Modal");
static_assert(offsetof(FB_FORM, FormTitle) == 0x24, "FB_FORM.FormTitle");
static_assert(offsetof(FB_FORM, IsStandardForm) == 0x26, "FB_FORM.IsStandardForm");
static_assert(offsetof(FB_FORM, ImageId) == 0x28, "FB_FORM.ImageId");
static_assert(offsetof(FB_FORM, AnimationId) == 0x2A, "FB_FORM.AnimationId");
static_assert(offsetof(FB_FORM, ExprList) == 0x30, "FB_FORM.ExprList");
static_assert(offsetof(FB_FORM, StatementList) == 0x40, "FB_FORM.StatementList");
static_assert(offsetof(FB_FORM, Modified) == 0x50, "FB_FORM.Modified");
static_assert(offsetof(FB_FORM, FormSuppress) == 0x58, "FB_FORM.FormSuppress");
static_assert(offsetof(FB_FORM, DisplaySubClass) == 0x60, "FB_FORM.DisplaySubClass");

// A statement or question; taken from the form set's StatementPool.
typedef struct FB_STATEMENT {
  UINT32 Reserved0;
  // Sits in front of the signature, which is why Signature is at 0x08 here and not at 0x04 as in
  // the form and form set.
  UINT8 OpCode;
  UINT8 Reserved1[3];
  UINT32 Signature;
  UINT32 Reserved2;
  FB_LIST_LINK StatementLink;
  struct EFI_HII_CONFIG_ACCESS_PROTOCOL *DeviceConfigAccess;
  EFI_STRING_ID Prompt;
  EFI_STRING_ID Help;
  EFI_STRING_ID TextTwo;
  // IndexQuestion ignores 0, so a statement with that id cannot be found through the question
  // table.
  EFI_QUESTION_ID QuestionId;
  EFI_VARSTORE_ID VarStoreId;
  UINT8 Reserved3[6];
  // May be handed to IsBufferStorage unchecked, since that accepts null.
  struct FB_STORAGE *Storage;
  // As in the IFR question header, this is a byte offset for a buffer storage and a string id
  // where the storage goes by names.
  UINT16 VarStoreInfo;
  UINT16 ValueWidth;
  UINT8 HeaderFlags;
  // A per-question EFI-variable question holds a default that the next save
  // writes (or a discard drops); until then its variable is not read.
  UINT8 PendingDefault;
  UINT8 Reserved4[2];
  CHAR16 *VarName;
  CHAR16 *RequestElement;
  UINT8 ElementType;
  // FB_VALUE takes 23 bytes and starts at the odd offset 0x59, ending at 0x70. Its wider members
  // can be unaligned, so copy them out and do not keep pointers to them.
  FB_VALUE Value;
  UINT8 *ValueBuffer;
  // The record has no separate size for EditBuffer.
  UINT32 ValueBufferSize;
  FB_VALUE EditValue;
  // EditValue ends at 0x93, and these five bytes bring EditBuffer to 0x98.
  UINT8 Reserved5[5];
  UINT8 *EditBuffer;
  UINT8 Flags;
  // In IFR this is the most entries an ordered list may hold.
  UINT8 MaxContainers;
  EFI_STRING_ID QuestionConfig;
  UINT8 ValueKeys;
  UINT8 Reserved6[3];
  // 64 bits cover every width an IFR numeric can have, from one to eight bytes.
  UINT64 MinValue;
  UINT64 MaxValue;
  UINT64 Step;
  EFI_DEFAULT_ID DefaultId;
  // This and the next target fields give the destination of a cross-reference. IFR has REF opcodes
  // of several lengths, and the shorter ones carry only part of it.
  EFI_FORM_ID TargetFormId;
  EFI_QUESTION_ID TargetQuestionId;
  UINT16 Reserved7;
  EFI_GUID TargetFormSetGuid;
  EFI_STRING_ID TargetDevicePath;
  UINT8 Reserved8[6];
  struct FB_EXPRESSION *ValueExpr;
  // FB_QUESTION_DEFAULT records, chained through DefaultLink.
  FB_LIST_HEAD DefaultList;
  // FB_OPTION records, chained through OptionLink.
  FB_LIST_HEAD OptionList;
  EFI_IMAGE_ID ImageId;
  EFI_ANIMATION_ID AnimationId;
  UINT16 Reserved9;
  UINT8 RefreshElapsed;
  // IFR states the interval as one byte of seconds, so 255 seconds is the longest.
  UINT8 RefreshInterval;
  EFI_GUID RefreshGroup;
  UINT8 UnderSubtitle;
  UINT8 Reserved10[7];
  // IFR lets one question carry several of these conditions, each with its own message, so they
  // form a list and not a single pointer.
  FB_LIST_HEAD InconsistentList;
  FB_LIST_HEAD NoSubmitList;
  // This and the four pointers after it start out null, because records are allocated zero-filled.
  struct FB_EXPRESSION *GrayOutExpr;
  struct FB_EXPRESSION *SuppressExpr;
  struct FB_EXPRESSION *DisableExpr;
  struct FB_EXPRESSION *ReadExpr;
  struct FB_EXPRESSION *WriteExpr;
} FB_STATEMENT;
// 368 is 0x170: WriteExpr at 0x168 plus one 8-byte pointer.
static_assert(sizeof(FB_STATEMENT) == FB_STATEMENT_SIZE, "FB_STATEMENT size");
static_assert(offsetof(FB_STATEMENT, OpCode) == 0x04, "FB_STATEMENT.OpCode");
static_assert(offsetof(FB_STATEMENT, Signature) == 0x08, "FB_STATEMENT.Signature");
static_assert(offsetof(FB_STATEMENT, StatementLink) == 0x10, "FB_STATEMENT.StatementLink");
static_assert(offsetof(FB_STATEMENT, DeviceConfigAccess) == 0x20, "FB_STATEMENT.DeviceConfigAccess");
static_assert(offsetof(FB_STATEMENT, Prompt) == 0x28, "FB_STATEMENT.Prompt");
static_assert(offsetof(FB_STATEMENT, Help) == 0x2A, "FB_STATEMENT.Help");
static_assert(offsetof(FB_STATEMENT, TextTwo) == 0x2C, "FB_STATEMENT.TextTwo");
static_assert(offsetof(FB_STATEMENT, QuestionId) == 0x2E, "FB_STATEMENT.QuestionId");
static_assert(offsetof(FB_STATEMENT, VarStoreId) == 0x30, "FB_STATEMENT.VarStoreId");
static_assert(offsetof(FB_STATEMENT, Storage) == 0x38, "FB_STATEMENT.Storage");
static_assert(offsetof(FB_STATEMENT, VarStoreInfo) == 0x40, "FB_STATEMENT.VarStoreInfo");
static_assert(offsetof(FB_STATEMENT, ValueWidth) == 0x42, "FB_STATEMENT.ValueWidth");
static_assert(offsetof(FB_STATEMENT, HeaderFlags) == 0x44, "FB_STATEMENT.HeaderFlags");
static_assert(offsetof(FB_STATEMENT, PendingDefault) == 0x45, "FB_STATEMENT.PendingDefault");
static_assert(offsetof(FB_STATEMENT, VarName) == 0x48, "FB_STATEMENT.VarName");
static_assert(offsetof(FB_STATEMENT, RequestElement) == 0x50, "FB_STATEMENT.RequestElement");
static_assert(offsetof(FB_STATEMENT, ElementType) == 0x58, "FB_STATEMENT.ElementType");
static_assert(offsetof(FB_STATEMENT, Value) == 0x59, "FB_STATEMENT.Value");
static_assert(offsetof(FB_STATEMENT, ValueBuffer) == 0x70, "FB_STATEMENT.ValueBuffer");
static_assert(offsetof(FB_STATEMENT, ValueBufferSize) == 0x78, "FB_STATEMENT.ValueBufferSize");
static_assert(offsetof(FB_STATEMENT, EditValue) == 0x7C, "FB_STATEMENT.EditValue");
static_assert(offsetof(FB_STATEMENT, EditBuffer) == 0x98, "FB_STATEMENT.EditBuffer");
static_assert(offsetof(FB_STATEMENT, Flags) == 0xA0, "FB_STATEMENT.Flags");
static_assert(offsetof(FB_STATEMENT, MaxContainers) == 0xA1, "FB_STATEMENT.MaxContainers");
static_assert(offsetof(FB_STATEMENT, QuestionConfig) == 0xA2, "FB_STATEMENT.QuestionConfig");
static_assert(offsetof(FB_STATEMENT, ValueKeys) == 0xA4, "FB_STATEMENT.ValueKeys");
static_assert(offsetof(FB_STATEMENT, MinValue) == 0xA8, "FB_STATEMENT.MinValue");
static_assert(offsetof(FB_STATEMENT, MaxValue) == 0xB0, "FB_STATEMENT.MaxValue");
static_assert(offsetof(FB_STATEMENT, Step) == 0xB8, "FB_STATEMENT.Step");
static_assert(offsetof(FB_STATEMENT, DefaultId) == 0xC0, "FB_STATEMENT.DefaultId");
static_assert(offsetof(FB_STATEMENT, TargetFormId) == 0xC2, "FB_STATEMENT.TargetFormId");
static_assert(offsetof(FB_STATEMENT, TargetQuestionId) == 0xC4, "FB_STATEMENT.TargetQuestionId");
static_assert(offsetof(FB_STATEMENT, TargetFormSetGuid) == 0xC8, "FB_STATEMENT.TargetFormSetGuid");
static_assert(offsetof(FB_STATEMENT, TargetDevicePath) == 0xD8, "FB_STATEMENT.TargetDevicePath");
static_assert(offsetof(FB_STATEMENT, ValueExpr) == 0xE0, "FB_STATEMENT.ValueExpr");
static_assert(offsetof(FB_STATEMENT, DefaultList) == 0xE8, "FB_STATEMENT.DefaultList");
static_assert(offsetof(FB_STATEMENT, OptionList) == 0xF8, "FB_STATEMENT.OptionList");
static_assert(offsetof(FB_STATEMENT, ImageId) == 0x108, "FB_STATEMENT.ImageId");
static_assert(offsetof(FB_STATEMENT, AnimationId) == 0x10A, "FB_STATEMENT.AnimationId");
static_assert(offsetof(FB_STATEMENT, RefreshElapsed) == 0x10E, "FB_STATEMENT.RefreshElapsed");
static_assert(offsetof(FB_STATEMENT, RefreshInterval) == 0x10F, "FB_STATEMENT.RefreshInterval");
static_assert(offsetof(FB_STATEMENT, RefreshGroup) == 0x110, "FB_STATEMENT.RefreshGroup");
static_assert(offsetof(FB_STATEMENT, UnderSubtitle) == 0x120, "FB_STATEMENT.UnderSubtitle");
static_assert(offsetof(FB_STATEMENT, InconsistentList) == 0x128, "FB_STATEMENT.InconsistentList");
static_assert(offsetof(FB_STATEMENT, NoSubmitList) == 0x138, "FB_STATEMENT.NoSubmitList");
static_assert(offsetof(FB_STATEMENT, GrayOutExpr) == 0x148, "FB_STATEMENT.GrayOutExpr");
static_assert(offsetof(FB_STATEMENT, SuppressExpr) == 0x150, "FB_STATEMENT.SuppressExpr");
static_assert(offsetof(FB_STATEMENT, DisableExpr) == 0x158, "FB_STATEMENT.DisableExpr");
static_assert(offsetof(FB_STATEMENT, ReadExpr) == 0x160, "FB_STATEMENT.ReadExpr");
static_assert(offsetof(FB_STATEMENT, WriteExpr) == 0x168, "FB_STATEMENT.WriteExpr");

// An option of a one-of or ordered-list question.
typedef struct FB_OPTION {
  UINT64 Signature;
  FB_LIST_LINK OptionLink;
  EFI_STRING_ID Option;
  UINT8 Flags;
  // Starts at 0x1B straight after the one-byte Flags, so the 23 bytes end at 0x32, where ImageId
  // follows without a gap.
  FB_VALUE Value;
  EFI_IMAGE_ID ImageId;
  EFI_ANIMATION_ID AnimationId;
  // AnimationId ends at 0x36; 18 more bytes lead to SuppressExpr at 0x48.
  UINT8 Reserved0[18];
  struct FB_EXPRESSION *SuppressExpr;
} FB_OPTION;
static_assert(sizeof(FB_OPTION) == FB_OPTION_SIZE, "FB_OPTION size");
static_assert(offsetof(FB_OPTION, OptionLink) == 0x08, "FB_OPTION.OptionLink");
static_assert(offsetof(FB_OPTION, Option) == 0x18, "FB_OPTION.Option");
static_assert(offsetof(FB_OPTION, Flags) == 0x1A, "FB_OPTION.Flags");
static_assert(offsetof(FB_OPTION, Value) == 0x1B, "FB_OPTION.Value");
static_assert(offsetof(FB_OPTION, ImageId) == 0x32, "FB_OPTION.ImageId");
static_assert(offsetof(FB_OPTION, AnimationId) == 0x34, "FB_OPTION.AnimationId");
static_assert(offsetof(FB_OPTION, SuppressExpr) == 0x48, "FB_OPTION.SuppressExpr");

// A default of a question.
typedef struct FB_QUESTION_DEFAULT {
  UINT64 Signature;
  FB_LIST_LINK DefaultLink;
  // Names the default class this value belongs to; loading asks for
  // EFI_HII_DEFAULT_CLASS_STANDARD.
  EFI_DEFAULT_ID DefaultId;
  FB_VALUE Value;
  UINT8 Reserved0[7];
  // An IFR default can be a constant or a nested value expression; this pointer is for the second
  // case.
  struct FB_EXPRESSION *ValueExpr;
} FB_QUESTION_DEFAULT;
static_assert(sizeof(FB_QUESTION_DEFAULT) == FB_QUESTION_DEFAULT_SIZE, "FB_QUESTION_DEFAULT size");
static_assert(offsetof(FB_QUESTION_DEFAULT, DefaultLink) == 0x08, "FB_QUESTION_DEFAULT.DefaultLink");
static_assert(offsetof(FB_QUESTION_DEFAULT, DefaultId) == 0x18, "FB_QUESTION_DEFAULT.DefaultId");
static_assert(offsetof(FB_QUESTION_DEFAULT, Value) == 0x1A, "FB_QUESTION_DEFAULT.Value");
static_assert(offsetof(FB_QUESTION_DEFAULT, ValueExpr) == 0x38, "FB_QUESTION_DEFAULT.ValueExpr");

// A default store of the form set.
typedef struct FB_DEFAULT_STORE {
  UINT64 Signature;
  FB_LIST_LINK StoreLink;
  EFI_DEFAULT_ID DefaultId;
  // A string id to be looked up in the HII strings, not the text itself.
  EFI_STRING_ID DefaultName;
  UINT32 Reserved0;
} FB_DEFAULT_STORE;
static_assert(sizeof(FB_DEFAULT_STORE) == FB_DEFAULT_STORE_SIZE, "FB_DEFAULT_STORE size");
static_assert(offsetof(FB_DEFAULT_STORE, StoreLink) == 0x08, "FB_DEFAULT_STORE.StoreLink");
static_assert(offsetof(FB_DEFAULT_STORE, DefaultId) == 0x18, "FB_DEFAULT_STORE.DefaultId");
static_assert(offsetof(FB_DEFAULT_STORE, DefaultName) == 0x1A, "FB_DEFAULT_STORE.DefaultName");

// A storage of the form set: buffer, name/value, EFI variable per question,
// or one named EFI variable as a buffer.
typedef struct FB_STORAGE {
  // Other records with a 32-bit signature at 0x04 have a reserved word here.
  UINT32 RecordLength;
  UINT32 Signature;
  FB_LIST_LINK StorageLink;
  // One of the FB_STORE_ values; it decides which of the later fields have a use.
  UINT8 StorageType;
  UINT8 Reserved0;
  EFI_VARSTORE_ID VarStoreId;
  // Starts at 0x1C, which works only while EFI_GUID needs no more than 4-byte alignment.
  EFI_GUID Guid;
  UINT32 Reserved1;
  CHAR16 *Name;
  // Sixteen bits limit a storage to 65535 bytes.
  UINT16 Size;
  UINT8 Reserved2[6];
  UINT8 *Buffer;
  // Question offsets apply to this buffer, so an edited value is found here and not in Buffer.
  UINT8 *EditBuffer;
  // FB_NAME_VALUE records, chained through NameValueLink, for a name/value storage.
  FB_LIST_HEAD NameValueList;
  UINT32 Attributes;
  UINT32 Reserved3;
  CHAR16 *ConfigHdr;
} FB_STORAGE;
static_assert(sizeof(FB_STORAGE) == FB_STORAGE_SIZE, "FB_STORAGE size");
static_assert(offsetof(FB_STORAGE, Signature) == 0x04, "FB_STORAGE.Signature");
static_assert(offsetof(FB_STORAGE, StorageLink) == 0x08, "FB_STORAGE.StorageLink");
static_assert(offsetof(FB_STORAGE, StorageType) == 0x18, "FB_STORAGE.StorageType");
static_assert(offsetof(FB_STORAGE, VarStoreId) == 0x1A, "FB_STORAGE.VarStoreId");
static_assert(offsetof(FB_STORAGE, Guid) == 0x1C, "FB_STORAGE.Guid");
static_assert(offsetof(FB_STORAGE, Name) == 0x30, "FB_STORAGE.Name");
static_assert(offsetof(FB_STORAGE, Size) == 0x38, "FB_STORAGE.Size");
static_assert(offsetof(FB_STORAGE, Buffer) == 0x40, "FB_STORAGE.Buffer");
static_assert(offsetof(FB_STORAGE, EditBuffer) == 0x48, "FB_STORAGE.EditBuffer");
static_assert(offsetof(FB_STORAGE, NameValueList) == 0x50, "FB_STORAGE.NameValueList");
static_assert(offsetof(FB_STORAGE, Attributes) == 0x60, "FB_STORAGE.Attributes");
static_assert(offsetof(FB_STORAGE, ConfigHdr) == 0x68, "FB_STORAGE.ConfigHdr");

// Storages whose questions live at byte offsets of EditBuffer: the buffer
// storage of a driver and the named EFI variable.
static inline BOOLEAN IsBufferStorage(const FB_STORAGE *Storage) {
  return Storage != nullptr &&
         (Storage->StorageType == FB_STORE_BUFFER || Storage->StorageType == FB_STORE_EFI_BUFFER);
}

// One item of a name/value storage. Value and EditValue are 16-byte texts.
typedef struct FB_NAME_VALUE {
  UINT64 Signature;
  FB_LIST_LINK NameValueLink;
  CHAR16 *Name;
  CHAR16 *Value;
  CHAR16 *EditValue;
} FB_NAME_VALUE;
static_assert(sizeof(FB_NAME_VALUE) == FB_NAME_VALUE_SIZE, "FB_NAME_VALUE size");
static_assert(offsetof(FB_NAME_VALUE, NameValueLink) == 0x08, "FB_NAME_VALUE.NameValueLink");
static_assert(offsetof(FB_NAME_VALUE, Name) == 0x18, "FB_NAME_VALUE.Name");
static_assert(offsetof(FB_NAME_VALUE, Value) == 0x20, "FB_NAME_VALUE.Value");
static_assert(offsetof(FB_NAME_VALUE, EditValue) == 0x28, "FB_NAME_VALUE.EditValue");

// Counts bytes, not characters: 16 bytes are eight CHAR16, or seven characters and a terminator.
#define FB_NAME_VALUE_TEXT_SIZE 16

// An expression: a postfix list of opcode records.
typedef struct FB_EXPRESSION {
  UINT32 Reserved0;
  UINT32 Signature;
  // There is only this one link, so an expression can be on one list at a time: a form's ExprList
  // or one of a statement's condition lists.
  FB_LIST_LINK ExprLink;
  UINT8 Kind;
  // Unique only within a form; in IndexRule the first rule with an id hides later ones of the same
  // form.
  UINT8 RuleId;
  // A string id, for the kinds that have a message to show when their condition is met.
  EFI_STRING_ID Error;
  FB_VALUE Result;
  UINT8 Reserved1[5];
  // Order is the meaning here: in postfix form 2 + 3 is kept as 2, 3, add, so operands come before
  // their operator.
  FB_LIST_HEAD OpList;
} FB_EXPRESSION;
static_assert(sizeof(FB_EXPRESSION) == FB_EXPRESSION_SIZE, "FB_EXPRESSION size");
static_assert(offsetof(FB_EXPRESSION, Signature) == 0x04, "FB_EXPRESSION.Signature");
static_assert(offsetof(FB_EXPRESSION, ExprLink) == 0x08, "FB_EXPRESSION.ExprLink");
static_assert(offsetof(FB_EXPRESSION, Kind) == 0x18, "FB_EXPRESSION.Kind");
static_assert(offsetof(FB_EXPRESSION, RuleId) == 0x19, "FB_EXPRESSION.RuleId");
static_assert(offsetof(FB_EXPRESSION, Error) == 0x1A, "FB_EXPRESSION.Error");
static_assert(offsetof(FB_EXPRESSION, Result) == 0x1C, "FB_EXPRESSION.Result");
static_assert(offsetof(FB_EXPRESSION, OpList) == 0x38, "FB_EXPRESSION.OpList");

// One opcode of an expression; taken from the form set's ExprOpPool.
typedef struct FB_EXPRESSION_OP {
  UINT64 Signature;
  FB_LIST_LINK OpLink;
  UINT8 OpCode;
  UINT8 Format;
  UINT8 SpanFlags;
  UINT8 RuleId;
  // Runs from 0x1C to 0x33; the reserved byte after it puts QuestionId on an even offset.
  FB_VALUE Value;
  UINT8 Reserved0;
  EFI_QUESTION_ID QuestionId;
  // Needed because IFR has an opcode that compares two questions with each other.
  EFI_QUESTION_ID QuestionId2;
  UINT16 ListLength;
  UINT8 Reserved1[6];
  // IFR's list comparison tests a question against 16-bit values, hence the element type.
  UINT16 *ValueList;
  EFI_STRING_ID DevicePath;
  UINT16 Reserved2;
  EFI_GUID Guid;
  UINT32 Reserved3;
  struct FB_STORAGE *VarStorage;
  // A storage is reached by offset or by name, and this record has separate fields for the two,
  // VarOffset and VarName.
  UINT16 VarOffset;
  UINT8 VarType;
  UINT8 VarWidth;
  UINT32 Reserved4;
  CHAR16 *VarName;
  // IFR's MAP opcode encloses pairs of expressions, so an opcode record needs a list of its own.
  FB_LIST_HEAD MapList;
} FB_EXPRESSION_OP;
// 136 is 0x88: MapList at 0x78 plus the 16 bytes of a list head.
static_assert(sizeof(FB_EXPRESSION_OP) == FB_EXPRESSION_OP_SIZE, "FB_EXPRESSION_OP size");
static_assert(offsetof(FB_EXPRESSION_OP, OpLink) == 0x08, "FB_EXPRESSION_OP.OpLink");
static_assert(offsetof(FB_EXPRESSION_OP, OpCode) == 0x18, "FB_EXPRESSION_OP.OpCode");
static_assert(offsetof(FB_EXPRESSION_OP, Format) == 0x19, "FB_EXPRESSION_OP.Format");
static_assert(offsetof(FB_EXPRESSION_OP, SpanFlags) == 0x1A, "FB_EXPRESSION_OP.SpanFlags");
static_assert(offsetof(FB_EXPRESSION_OP, RuleId) == 0x1B, "FB_EXPRESSION_OP.RuleId");
static_assert(offsetof(FB_EXPRESSION_OP, Value) == 0x1C, "FB_EXPRESSION_OP.Value");
static_assert(offsetof(FB_EXPRESSION_OP, QuestionId) == 0x34, "FB_EXPRESSION_OP.QuestionId");
static_assert(offsetof(FB_EXPRESSION_OP, QuestionId2) == 0x36, "FB_EXPRESSION_OP.QuestionId2");
static_assert(offsetof(FB_EXPRESSION_OP, ListLength) == 0x38, "FB_EXPRESSION_OP.ListLength");
static_assert(offsetof(FB_EXPRESSION_OP, ValueList) == 0x40, "FB_EXPRESSION_OP.ValueList");
static_assert(offsetof(FB_EXPRESSION_OP, DevicePath) == 0x48, "FB_EXPRESSION_OP.DevicePath");
static_assert(offsetof(FB_EXPRESSION_OP, Guid) == 0x4C, "FB_EXPRESSION_OP.Guid");
static_assert(offsetof(FB_EXPRESSION_OP, VarStorage) == 0x60, "FB_EXPRESSION_OP.VarStorage");
static_assert(offsetof(FB_EXPRESSION_OP, VarOffset) == 0x68, "FB_EXPRESSION_OP.VarOffset");
static_assert(offsetof(FB_EXPRESSION_OP, VarType) == 0x6A, "FB_EXPRESSION_OP.VarType");
static_assert(offsetof(FB_EXPRESSION_OP, VarWidth) == 0x6B, "FB_EXPRESSION_OP.VarWidth");
static_assert(offsetof(FB_EXPRESSION_OP, VarName) == 0x70, "FB_EXPRESSION_OP.VarName");
static_assert(offsetof(FB_EXPRESSION_OP, MapList) == 0x78, "FB_EXPRESSION_OP.MapList");

// Form sets built with hii/ and parsed as the loader parses them, for the
// evaluator's end-to-end tests, its benchmark and its fuzz target. Needs a
// started firmware with the driver's entry point run.
#pragma once

#include "driver/private.h"
#include "expression/expression.h"
#include "formset/formset.h"
#include "hii/hii.h"

namespace exprparse {

// Registers a package list of Ifr and Strings and parses Ifr (a FORM_SET
// with its forms) into a new form set, as the loader would. *FormSet is the
// form set (also after a failed parse, for FreeFormSet), or null when it
// could not be made.
inline EFI_STATUS ParseFormSet(const hii::Bytes &Ifr, const hii::StringTable &Strings, const EFI_GUID &Guid,
                               FB_FORM_SET **FormSet, EFI_HII_HANDLE *Handle) {
  *FormSet = nullptr;
  *Handle = nullptr;
  static const EFI_GUID ListGuid = {0x3F8A61D2, 0x4B7C, 0x49E0, {0x81, 0x5A, 0x2C, 0x6E, 0x90, 0xD3, 0x17, 0x4B}};
  hii::Bytes List = hii::PackageListBuilder(ListGuid).Forms(Ifr).Strings(Strings.Packages()).Build();
  EFI_HII_DATABASE_PROTOCOL *Database = gBrowserPrivate->HiiDatabase;
  EFI_STATUS Status = Database->NewPackageList(
      Database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), nullptr, Handle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FB_FORM_SET *Record = static_cast<FB_FORM_SET *>(AllocateZeroPool(sizeof(FB_FORM_SET)));
  if (Record == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Record->Signature = FB_FORM_SET_SIGNATURE;
  Record->HiiHandle = *Handle;
  Record->FormSetGuid = Guid;
  Record->IfrLength = (UINT32)Ifr.size();
  Record->IfrData = static_cast<UINT8 *>(AllocateCopyPool(Ifr.size(), Ifr.data()));
  ListInit(&Record->FormList);
  ListInit(&Record->StorageList);
  ListInit(&Record->DefaultStoreList);
  *FormSet = Record;
  if (Record->IfrData == nullptr && !Ifr.empty()) {
    return EFI_OUT_OF_RESOURCES;
  }
  return ParseIfrFormSet(Record);
}

// Releases a form set made by ParseFormSet and its package list.
inline VOID ReleaseFormSet(FB_FORM_SET *FormSet, EFI_HII_HANDLE Handle) {
  FreeFormSet(FormSet);
  if (Handle != nullptr) {
    gBrowserPrivate->HiiDatabase->RemovePackageList(gBrowserPrivate->HiiDatabase, Handle);
  }
}

// The Index-th expression of Kind in Form's ExprList, or null.
inline FB_EXPRESSION *FindExpression(FB_FORM *Form, UINT8 Kind, UINTN Index = 0) {
  FB_FOR_EACH(FB_EXPRESSION, Expression, &Form->ExprList, ExprLink) {
    if (Expression->Kind == Kind && Index-- == 0) {
      return Expression;
    }
  }
  return nullptr;
}

// Number of ops of an expression, MAP entries included.
inline UINTN CountOps(const FB_EXPRESSION *Expression) {
  UINTN Count = 0;
  FB_FOR_EACH(FB_EXPRESSION_OP, Op, &Expression->OpList, OpLink) {
    Count++;
    FB_FOR_EACH(FB_EXPRESSION, Entry, &Op->MapList, ExprLink) { Count += CountOps(Entry); }
  }
  return Count;
}

}  // namespace exprparse

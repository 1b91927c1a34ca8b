// Release of a form set and everything below it. Every member is unlinked
// before it is freed; table records (statements, opcodes) stay in their table.
#include "formset/parse_state.h"

// Tears a form set down from the leaves up: each owner empties its lists, then frees its own
// block. Expressions nest, because an opcode's MapList holds further expressions, so this helper
// and FreeExpression call each other until the innermost lists are empty. Statements and opcodes
// are only emptied here, since their memory belongs to tables that FreeFormSet releases last.
static VOID FreeExpressionList(FB_LIST_HEAD *List) {
  FB_FOR_EACH_SAFE(FB_EXPRESSION, Expression, List, ExprLink) {
    ListRemove(&Expression->ExprLink);
    FreeExpression(Expression);
  }
}

// Leaves ExprLink alone, so a linked expression must be taken off its list by the caller first.
VOID FreeExpression(FB_EXPRESSION *Expression) {
  if (Expression == nullptr) {
    return;
  }
  FB_FOR_EACH_SAFE(FB_EXPRESSION_OP, Op, &Expression->OpList, OpLink) {
    ListRemove(&Op->OpLink);
    FreePool(Op->ValueList);
    Op->ValueList = nullptr;
    FreePool(Op->VarName);
    Op->VarName = nullptr;
    // Recurses once per nesting level; an opcode with two mapped expressions causes two inner
    // FreeExpression calls before the outer walk moves on.
    FreeExpressionList(&Op->MapList);
  }
  FreePool(Expression);
}

// The record outlives this call, which is why its lists are emptied and its pointers cleared
// rather than left dangling.
VOID FreeStatementContents(FB_STATEMENT *Statement) {
  if (Statement == nullptr) {
    return;
  }
  FB_FOR_EACH_SAFE(FB_QUESTION_DEFAULT, Default, &Statement->DefaultList, DefaultLink) {
    ListRemove(&Default->DefaultLink);
    FreePool(Default);
  }
  FB_FOR_EACH_SAFE(FB_OPTION, Option, &Statement->OptionList, OptionLink) {
    ListRemove(&Option->OptionLink);
    FreePool(Option);
  }
  FreeExpressionList(&Statement->InconsistentList);
  FreeExpressionList(&Statement->NoSubmitList);
  FreePool(Statement->VarName);
  FreePool(Statement->RequestElement);
  FreePool(Statement->ValueBuffer);
  FreePool(Statement->EditBuffer);
  Statement->VarName = nullptr;
  Statement->RequestElement = nullptr;
  Statement->ValueBuffer = nullptr;
  Statement->EditBuffer = nullptr;
}

VOID FreeForm(FB_FORM *Form) {
  if (Form == nullptr) {
    return;
  }
  FreeExpressionList(&Form->ExprList);
  FB_FOR_EACH_SAFE(FB_STATEMENT, Statement, &Form->StatementList, StatementLink) {
    ListRemove(&Statement->StatementLink);
    FreeStatementContents(Statement);
  }
  FreePool(Form);
}

// Does not touch StorageLink, so it also serves a storage that was never listed. NameValueList
// must be initialised whatever the storage type, because it is always walked.
VOID FreeStorage(FB_STORAGE *Storage) {
  if (Storage == nullptr) {
    return;
  }
  FreePool(Storage->Name);
  FreePool(Storage->Buffer);
  FreePool(Storage->EditBuffer);
  FB_FOR_EACH_SAFE(FB_NAME_VALUE, Item, &Storage->NameValueList, NameValueLink) {
    ListRemove(&Item->NameValueLink);
    FreePool(Item->Name);
    FreePool(Item->Value);
    FreePool(Item->EditValue);
    FreePool(Item);
  }
  FreePool(Storage->ConfigHdr);
  FreePool(Storage);
}

VOID FreeFormSet(FB_FORM_SET *FormSet) {
  if (FormSet == nullptr) {
    return;
  }
  FreePool(FormSet->IfrData);
  FormSet->IfrData = nullptr;
  FB_FOR_EACH_SAFE(FB_STORAGE, Storage, &FormSet->StorageList, StorageLink) {
    ListRemove(&Storage->StorageLink);
    FreeStorage(Storage);
  }
  FB_FOR_EACH_SAFE(FB_DEFAULT_STORE, Store, &FormSet->DefaultStoreList, StoreLink) {
    ListRemove(&Store->StoreLink);
    FreePool(Store);
  }
  // Forms must go before the tables below: their lists run through statement and opcode records
  // stored there.
  FB_FOR_EACH_SAFE(FB_FORM, Form, &FormSet->FormList, FormLink) {
    ListRemove(&Form->FormLink);
    FreeForm(Form);
  }
  FB_STATEMENT_POOL_HEADER *Header = StatementPoolHeader(FormSet);
  if (Header != nullptr) {
    // Form-level suppress, form-set-level disable and warning conditions.
    FreeExpressionList(&Header->LooseExprList);
    FreePool(Header->QuestionSlots);
    FreePool(Header->RuleSlots);
    FreePool(Header);
  }
  FreePool(FormSet->ExprOpPool);
  FormSet->StatementPool = nullptr;
  FormSet->ExprOpPool = nullptr;
  ZeroMem(&FormSet->FormSetGuid, sizeof(FormSet->FormSetGuid));
  FreePool(FormSet);
}

// ---------------------------------------------------------------------------

FB_EXPRESSION *NewExpressionRecord(VOID) {
  FB_EXPRESSION *Expression = (FB_EXPRESSION *)AllocateZeroPool(sizeof(FB_EXPRESSION));
  if (Expression != nullptr) {
    Expression->Signature = FB_EXPRESSION_SIGNATURE;
    // A zeroed list head is not an empty list; FreeExpression needs this even when no opcode was
    // ever added.
    ListInit(&Expression->OpList);
  }
  return Expression;
}

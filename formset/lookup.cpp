// Finding a form or a question of a parsed form set.
#include "formset/formset.h"

// Finds a form by walking the form list, with id 0 giving the first form, and builds two
// open-addressed hash tables: questions by id, and rules by form and rule id. StartFormSetIndexes
// allocates both, IndexQuestion and IndexRule fill them, and PublishFormSetIndexes hands them to
// the statement pool's header or drops them. If memory runs out there are no tables, and the
// filling calls do nothing.
FB_FORM *LookupForm(FB_FORM_SET *FormSet, UINT16 FormId) {
  if (FormSet == nullptr) {
    return nullptr;
  }
  FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
    if (FormId == 0 || Form->FormId == FormId) {
      return Form;
    }
  }
  return nullptr;
}

// Slots for Entries entries, at most two thirds full so that probes stay
// short.
static UINT32 IndexSlots(UINT32 Entries) {
  // Sizes are powers of two so that size minus one works as a mask. 100 entries ask for 150 slots
  // and get 256.
  UINT32 Slots = 16;
  while (Slots < Entries + Entries / 2 && Slots < 0x20000) {
    Slots *= 2;
  }
  return Slots;
}

VOID StartFormSetIndexes(FB_FORM_INDEXES *Indexes, UINT32 Questions, UINT32 Rules) {
  ZeroMem(Indexes, sizeof(*Indexes));
  UINT32 QuestionSlots = IndexSlots(Questions);
  UINT32 RuleSlots = IndexSlots(Rules);
  Indexes->QuestionSlots = (FB_QUESTION_SLOT *)AllocateZeroPool((UINTN)QuestionSlots * sizeof(FB_QUESTION_SLOT));
  Indexes->RuleSlots = (FB_RULE_SLOT *)AllocateZeroPool((UINTN)RuleSlots * sizeof(FB_RULE_SLOT));
  // Without memory for both there is no index at all.
  if (Indexes->QuestionSlots == nullptr || Indexes->RuleSlots == nullptr) {
    DropFormSetIndexes(Indexes);
    return;
  }
  Indexes->QuestionMask = QuestionSlots - 1;
  Indexes->RuleMask = RuleSlots - 1;
}

// Id 0 marks a free slot and so is never stored. A repeated id keeps the first statement and sets
// Duplicated.
VOID IndexQuestion(FB_FORM_INDEXES *Indexes, UINT16 QuestionId, UINT32 Statement) {
  FB_QUESTION_SLOT *Index = Indexes->QuestionSlots;
  if (Index == nullptr || QuestionId == 0) {
    return;
  }
  UINT32 At = QuestionHash(QuestionId, Indexes->QuestionMask);
  while (Index[At].QuestionId != 0 && Index[At].QuestionId != QuestionId) {
    At = (At + 1) & Indexes->QuestionMask;
  }
  if (Index[At].QuestionId != 0) {
    Index[At].Duplicated = 1;
  } else {
    Index[At].QuestionId = QuestionId;
    Index[At].Statement = Statement;
  }
}

VOID IndexRule(FB_FORM_INDEXES *Indexes, FB_FORM *Form, FB_EXPRESSION *Rule) {
  FB_RULE_SLOT *Index = Indexes->RuleSlots;
  if (Index == nullptr) {
    return;
  }
  // The form is part of the key, so equal rule ids in different forms stay apart.
  UINT32 At = RuleHash(Form, Rule->RuleId) & Indexes->RuleMask;
  while (Index[At].Form != nullptr && !(Index[At].Form == Form && Index[At].Rule->RuleId == Rule->RuleId)) {
    At = (At + 1) & Indexes->RuleMask;
  }
  // A later rule with the same id is shadowed by the first, as in the walk.
  if (Index[At].Form == nullptr) {
    Index[At].Form = Form;
    Index[At].Rule = Rule;
  }
}

VOID PublishFormSetIndexes(FB_FORM_SET *FormSet, FB_FORM_INDEXES *Indexes) {
  FB_STATEMENT_POOL_HEADER *Header = StatementPoolHeader(FormSet);
  // Tables already published stay in place, and the new ones are freed.
  if (Header == nullptr || Header->QuestionSlots != nullptr || Header->RuleSlots != nullptr ||
      Indexes->QuestionSlots == nullptr) {
    DropFormSetIndexes(Indexes);
    return;
  }
  Header->QuestionSlots = Indexes->QuestionSlots;
  Header->QuestionMask = Indexes->QuestionMask;
  Header->RuleSlots = Indexes->RuleSlots;
  Header->RuleMask = Indexes->RuleMask;
  // The header holds the tables now; clearing the pointers keeps a later DropFormSetIndexes from
  // freeing them.
  ZeroMem(Indexes, sizeof(*Indexes));
}

VOID DropFormSetIndexes(FB_FORM_INDEXES *Indexes) {
  FreePool(Indexes->QuestionSlots);
  FreePool(Indexes->RuleSlots);
  ZeroMem(Indexes, sizeof(*Indexes));
}

// Finding a form or a question of a parsed form set.
#include "formset/formset.h"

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

VOID BuildQuestionIndex(FB_FORM_SET *FormSet) {
  FB_STATEMENT_POOL_HEADER *Header = StatementPoolHeader(FormSet);
  if (Header == nullptr || Header->QuestionSlots != nullptr) {
    return;
  }
  UINT32 Questions = 0;
  FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
    FB_FOR_EACH(FB_STATEMENT, Statement, &Form->StatementList, StatementLink) {
      Questions += Statement->QuestionId != 0 ? 1 : 0;
    }
  }
  // At most two thirds full, so that probes stay short.
  UINT32 Slots = 16;
  while (Slots < Questions + Questions / 2 && Slots < 0x20000) {
    Slots *= 2;
  }
  FB_QUESTION_SLOT *Index = (FB_QUESTION_SLOT *)AllocateZeroPool((UINTN)Slots * sizeof(FB_QUESTION_SLOT));
  if (Index == nullptr) {
    return;
  }
  UINT32 Mask = Slots - 1;
  FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
    FB_FOR_EACH(FB_STATEMENT, Statement, &Form->StatementList, StatementLink) {
      if (Statement->QuestionId == 0) {
        continue;
      }
      UINT32 At = QuestionHash(Statement->QuestionId) & Mask;
      while (Index[At].QuestionId != 0 && Index[At].QuestionId != Statement->QuestionId) {
        At = (At + 1) & Mask;
      }
      if (Index[At].QuestionId != 0) {
        Index[At].Duplicated = 1;
      } else {
        Index[At].QuestionId = Statement->QuestionId;
        Index[At].Statement = (UINT32)(Statement - FormSet->StatementPool);
      }
    }
  }
  Header->QuestionSlots = Index;
  Header->QuestionMask = Mask;
}



VOID BuildRuleIndex(FB_FORM_SET *FormSet) {
  FB_STATEMENT_POOL_HEADER *Header = StatementPoolHeader(FormSet);
  if (Header == nullptr || Header->RuleSlots != nullptr) {
    return;
  }
  UINT32 Rules = 0;
  FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
    FB_FOR_EACH(FB_EXPRESSION, Expression, &Form->ExprList, ExprLink) {
      Rules += Expression->Kind == FB_EXPR_RULE ? 1 : 0;
    }
  }
  // Even a form set without rules gets slots, so that a reference to a
  // missing rule is answered at once too.
  UINT32 Slots = 16;
  while (Slots < Rules + Rules / 2 && Slots < 0x20000) {
    Slots *= 2;
  }
  FB_RULE_SLOT *Index = (FB_RULE_SLOT *)AllocateZeroPool((UINTN)Slots * sizeof(FB_RULE_SLOT));
  if (Index == nullptr) {
    return;
  }
  UINT32 Mask = Slots - 1;
  FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
    FB_FOR_EACH(FB_EXPRESSION, Expression, &Form->ExprList, ExprLink) {
      if (Expression->Kind != FB_EXPR_RULE) {
        continue;
      }
      UINT32 At = RuleHash(Form, Expression->RuleId) & Mask;
      while (Index[At].Form != nullptr &&
             !(Index[At].Form == Form && Index[At].Rule->RuleId == Expression->RuleId)) {
        At = (At + 1) & Mask;
      }
      // A later rule with the same id is shadowed by the first, as in the walk.
      if (Index[At].Form == nullptr) {
        Index[At].Form = Form;
        Index[At].Rule = Expression;
      }
    }
  }
  Header->RuleSlots = Index;
  Header->RuleMask = Mask;
}

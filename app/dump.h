// `corvane dump`: the parsed model of a form set as a document, with its
// prompts resolved, its storages, defaults and options, every expression
// written out, and for each question where its value lives.
#pragma once

#include "app/json.h"
#include "formset/model.h"

namespace corvane::app {

// The dump format's version; it changes only when a field changes meaning
// or goes away.
constexpr int kDumpFormatVersion = 1;

Doc DumpFormSet(FB_FORM_SET *FormSet);

// An expression in infix form with question prompts, e.g.
// `[Turbo Ratio] > 45 and [Power Profile] == 2`.
std::string ExpressionText(FB_FORM_SET *FormSet, const FB_EXPRESSION *Expression);

}  // namespace corvane::app

// Language tags as `--lang` takes them.
#pragma once

#include <string>
#include <vector>

namespace corvane::app {

// Whether Tag is a well-formed RFC 4646 language tag ("en-US", "zh-Hant-TW",
// "de-CH-1996", "x-private"; the UEFI forms "zh-CHS" and "zh-CHT" read as a
// language with an extended subtag).
bool WellFormedLanguageTag(const std::string &Tag);

// Whether Tag names one of Offered, letters compared without case.
bool LanguageOffered(const std::string &Tag, const std::vector<std::string> &Offered);

}  // namespace corvane::app

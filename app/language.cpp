// RFC 4646 well-formedness, subtag by subtag.
#include "app/language.h"

#include <cstddef>

namespace corvane::app {
namespace {

// Decides whether a language tag is well formed and whether it matches one of a list of offered
// tags. The tag is split at its hyphens and each subtag is first checked to be non-empty ASCII
// letters and digits. An index then moves once over the optional parts in their fixed order, and
// the tag passes when the index reaches the end or a private-use tail. Letters are classed and
// folded by plain ASCII ranges, so the locale has no influence.
bool Alpha(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }
bool Digit(char C) { return C >= '0' && C <= '9'; }

bool All(const std::string &S, bool (*Is)(char)) {
  for (char C : S) {
    if (!Is(C)) return false;
  }
  return true;
}
bool AlphaNum(char C) { return Alpha(C) || Digit(C); }

char Lower(char C) { return C >= 'A' && C <= 'Z' ? (char)(C - 'A' + 'a') : C; }

// Starts with one empty subtag, so "" gives one empty string and "en-" gives "en" and ""; the
// caller rejects both by the empty part.
std::vector<std::string> Subtags(const std::string &Tag) {
  std::vector<std::string> Out(1);
  for (char C : Tag) {
    if (C == '-') {
      Out.emplace_back();
    } else {
      Out.back().push_back(C);
    }
  }
  return Out;
}

// privateuse = "x" 1*("-" 1*8alphanum), from subtag I on.
bool PrivateUse(const std::vector<std::string> &S, size_t I) {
  // Reading the first character relies on the caller having refused empty subtags. A lone "x"
  // fails, as at least one subtag must follow.
  if (I >= S.size() || Lower(S[I][0]) != 'x' || S[I].size() != 1 || I + 1 == S.size()) return false;
  for (++I; I < S.size(); ++I) {
    if (S[I].empty() || S[I].size() > 8 || !All(S[I], AlphaNum)) return false;
  }
  return true;
}

}  // namespace

bool WellFormedLanguageTag(const std::string &Tag) {
  std::vector<std::string> S = Subtags(Tag);
  // Done ahead of the grammar, so the steps below need to test only lengths and, where it matters,
  // letters against digits.
  for (const std::string &Part : S) {
    if (Part.empty() || !All(Part, AlphaNum)) return false;
  }
  if (PrivateUse(S, 0)) return true;
  // grandfathered = 1*3ALPHA 1*2("-" 2*8alphanum), as "i-klingon"
  bool Grandfathered = S.size() >= 2 && S.size() <= 3 && S[0].size() <= 3 && All(S[0], Alpha);
  for (size_t K = 1; Grandfathered && K < S.size(); ++K) Grandfathered = S[K].size() >= 2 && S[K].size() <= 8;
  if (Grandfathered) return true;
  // language = 2*3ALPHA *3("-" 3ALPHA) / 4ALPHA / 5*8ALPHA
  size_t I = 0;
  if (!All(S[0], Alpha) || S[0].size() > 8) return false;
  bool Short = S[0].size() <= 3;
  // A one-letter first subtag is valid only in the two forms already accepted above.
  if (S[0].size() < 2) return false;
  ++I;
  // In "zh-yue-Hant-HK", "yue" is taken here, then "Hant" as script and "HK" as region, which
  // leaves the index at 4, the end.
  for (int Ext = 0; Short && Ext < 3 && I < S.size() && S[I].size() == 3 && All(S[I], Alpha); ++Ext) ++I;
  if (I < S.size() && S[I].size() == 4 && All(S[I], Alpha)) ++I;  // script
  if (I < S.size() && ((S[I].size() == 2 && All(S[I], Alpha)) || (S[I].size() == 3 && All(S[I], Digit)))) ++I;  // region
  // variant = 5*8alphanum / DIGIT 3alphanum
  while (I < S.size() && ((S[I].size() >= 5 && S[I].size() <= 8) || (S[I].size() == 4 && Digit(S[I][0])))) ++I;
  // extension = singleton 1*("-" 2*8alphanum), singleton any but x
  while (I < S.size() && S[I].size() == 1 && Lower(S[I][0]) != 'x') {
    size_t First = ++I;
    while (I < S.size() && S[I].size() >= 2 && S[I].size() <= 8) ++I;
    // A singleton needs a subtag of its own: "en-a-b" fails because "b" is too short to follow
    // "a".
    if (I == First) return false;
  }
  // A subtag that is out of order or of no known shape stops the index early and fails here,
  // unless it opens a private-use tail.
  return I == S.size() || PrivateUse(S, I);
}

bool LanguageOffered(const std::string &Tag, const std::vector<std::string> &Offered) {
  for (const std::string &O : Offered) {
    // Equal lengths let one index serve both strings in the loop below.
    if (O.size() != Tag.size()) continue;
    size_t I = 0;
    while (I < O.size() && Lower(O[I]) == Lower(Tag[I])) ++I;
    if (I == O.size()) return true;
  }
  return false;
}

}  // namespace corvane::app

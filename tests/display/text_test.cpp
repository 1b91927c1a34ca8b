// The text helpers the scripted engine and the command print with.
#include <gtest/gtest.h>

#include "display/text.h"

namespace {

using corvane::display::Utf8;

TEST(DisplayText, Utf8LeavesOutTheGlyphWidthMarkers) {
  struct Case {
    std::u16string Text;
    std::string Out;
  };
  const Case Cases[] = {
      {u"\uFFF1\u65E5\u672C\uFFF0 OK", "\xE6\x97\xA5\xE6\x9C\xAC OK"},
      {u"caf\u00E9", "caf\xC3\xA9"},
      {std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx"},  // an unpaired surrogate
  };
  for (const Case &C : Cases) EXPECT_EQ(Utf8(C.Text), C.Out);
}

}  // namespace

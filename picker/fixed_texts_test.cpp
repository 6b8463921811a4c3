#include "fixed_texts.h"

#include <gtest/gtest.h>

#include "hint_texts.h"
#include "platform/desktop/fonts.h"

namespace picker {
namespace {

// Without a font that has their glyphs the texts show as rows of empty boxes, which no screenshot
// test notices by itself.
TEST(FixedTextsTest, EveryGlyphOfEveryFixedTextHasAFont) {
  for (const char* text : fixedTexts()) {
    EXPECT_EQ(platform::desktop::unknownGlyphCount(text, kHintFontSize), 0) << text;
  }
}

TEST(FixedTextsTest, AGlyphNoFontHasIsCounted) {
  // A code point of the private use area, which no font of a desktop fills.
  EXPECT_GT(platform::desktop::unknownGlyphCount("\xee\x80\x80", kHintFontSize), 0);
}

}  // namespace
}  // namespace picker

/*
 * Builds one list of pointers to the texts, the overlay's hints first and the guide's after them.
 */
#include "fixed_texts.h"

#include "guide_texts.h"
#include "hint_texts.h"

namespace picker {

std::vector<const char*> fixedTexts() {
  using namespace guide;
  std::vector<const char*> texts(kHintTexts.begin(), kHintTexts.end());
  // Listed by hand: a guide text missing here also escapes the font test.
  texts.insert(texts.end(), {kWindowTitle, kHeading, kExplanation, kStatusChecking, kStatusHeld, kStatusMissing, kHintHeld,
                             kHintMissing, kHintSettingsFailed, kPathCaption, kFooter, kButtonOpenSettings, kButtonReveal,
                             kButtonRefresh, kButtonFinish});
  return texts;
}

}  // namespace picker

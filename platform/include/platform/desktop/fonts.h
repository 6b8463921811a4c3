#pragma once

#include <string_view>

namespace platform::desktop {

// How many glyphs of the text no installed font has (drawn as empty boxes), laid out as the
// panels lay it out at that size. Needs no window system, so a program can say so before it opens
// one.
int unknownGlyphCount(std::string_view text, double fontSize);

}  // namespace platform::desktop

#pragma once

#include <array>

namespace picker {

// The overlay's hints, drawn as they are.
inline constexpr const char* kHintReplace = "蓝色油桶：点击材质 B，全模型 B → A · O / Esc / 右键退出";
inline constexpr const char* kHintPick = "左击吸取材质 · Esc / 右键退出";
inline constexpr const char* kHintEarlyClick = "画面准备中，请稍候再点击";
inline constexpr const char* kHintPreparing = "正在准备吸管，请稍候…";
inline constexpr std::array<const char*, 4> kHintTexts{kHintReplace, kHintPick, kHintEarlyClick, kHintPreparing};
// The size they are drawn at, in points.
inline constexpr double kHintFontSize = 14;

}  // namespace picker

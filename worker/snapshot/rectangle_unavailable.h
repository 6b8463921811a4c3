#pragma once

#include <exception>
#include <string>

namespace tavisk {

// The renderer offers no picture area yet. The snapshot layer's own kind of error, so that callers
// can retry it and report it with an outcome of its own without ever looking at the text.
class RectangleUnavailable : public std::exception {
 public:
  const char* what() const noexcept override { return description.c_str(); }

  std::string description = "D5 暂未提供有效画面区域，请保持渲染窗口可见后再按 I 或 O。";
};

}  // namespace tavisk

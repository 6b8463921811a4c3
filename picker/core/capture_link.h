#pragma once

#include <optional>
#include <string_view>

#include "overlay.h"
#include "window_queries.h"

namespace picker {

enum class SendCancel { No, Yes };

// What the side channels see of the capture and may ask of it.
class CaptureLink {
 public:
  virtual ~CaptureLink() = default;
  // A request is pending (its capture may not have begun).
  virtual bool requested() const = 0;
  // A capture runs.
  virtual bool capturing() const = 0;
  virtual CaptureMode mode() const = 0;
  // The render window as the capture sees it: while the overlay is in front, the capture's own.
  virtual std::optional<WindowRecord> renderWindow() = 0;
  // Ends the request and the capture, whatever the state.
  virtual void end(std::string_view reason, SendCancel cancel) = 0;
  // Ends a waiting replace; true when one was waiting.
  virtual bool cancelWaiting(std::string_view reason) = 0;
};

}  // namespace picker

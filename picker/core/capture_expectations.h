#pragma once

// Checks shared by the capture tests.

#include <gtest/gtest.h>

#include "picker_test_support.h"

namespace picker::testing {

inline void expectClosed(const Json& closed, const std::string& capture, const std::string& reason) {
  EXPECT_EQ(closed["kind"], "capture_closed");
  EXPECT_EQ(closed["capture"], capture);
  EXPECT_EQ(closed["reason"], reason);
  EXPECT_EQ(closed["visible"], false);
  EXPECT_EQ(closed["clickThrough"], true);
  EXPECT_EQ(closed["alpha"], 0.0);
}

// The last two events: "capture_closed" and "cancel" with the reason.
inline void expectCancelled(const Scene& s, const std::string& capture, const std::string& reason) {
  ASSERT_GE(s.events.size(), 2u);
  expectClosed(s.events[s.events.size() - 2], capture, reason);
  const Json& cancel = s.events.back();
  EXPECT_EQ(cancel["kind"], "cancel");
  EXPECT_EQ(cancel["capture"], capture);
  EXPECT_EQ(cancel["reason"], reason);
}

}  // namespace picker::testing

/*
 * Pins the exact encoding of the default operations, with member names in sorted order, and the
 * allowlist's size, so adding or dropping a type fails here.
 */
#include "operations.h"

#include <gtest/gtest.h>

namespace tavisk {
namespace {

TEST(DefaultOperations, CameraViewportModelWithEmptyParams) {
  EXPECT_EQ(encodeJson(defaultOperations()),
            R"([{"id":"camera","params":{},"target":{"kind":"camera"},"type":"lite.camera.read.state"},)"
            R"({"id":"viewport","params":{},"target":{"kind":"viewport"},"type":"lite.viewport.read.metrics"},)"
            R"({"id":"model","params":{},"target":{"kind":"model"},"type":"su.model.info.read"}])");
  EXPECT_EQ(allowedTypes().size(), 7u);
}

}  // namespace
}  // namespace tavisk

/*
 * Checks the form of the generated UUID text and that two calls differ.
 */
#include "platform/uuid.h"

#include <gtest/gtest.h>

#include <regex>

TEST(UuidText, IsCanonicalUpperCaseAndFresh) {
  // The fixed 4 is the version digit; 8, 9, A or B carries the variant.
  const std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
  const std::string a = platform::uuidText();
  const std::string b = platform::uuidText();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_TRUE(std::regex_match(b, form)) << b;
  EXPECT_NE(a, b);
}

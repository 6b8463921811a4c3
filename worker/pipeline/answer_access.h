#pragma once

#include "json_value.h"

#include <string_view>

namespace tavisk {

// Members that must be of one kind, returned as the value itself so that deeper members can be
// reached with `member`. Each fails with its accessor's fixed message.
inline const Json& objectMember(const Json& parent, std::string_view key) {
  const Json* value = member(parent, key);
  object(value);
  return *value;
}

inline const Json& arrayMember(const Json& parent, std::string_view key) {
  const Json* value = member(parent, key);
  array(value);
  return *value;
}

// An array member whose every element must be an object.
inline const Json::array_t& objectsMember(const Json& parent, std::string_view key) {
  const Json::array_t& elements = array(member(parent, key));
  for (const Json& element : elements) object(element);
  return elements;
}

}  // namespace tavisk

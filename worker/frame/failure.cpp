#include "failure.h"

#include "json_value.h"

namespace tavisk {

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Failure& failure) {
    return failure.description;
  } catch (const RectangleUnavailable& unavailable) {
    return unavailable.description;
  } catch (const std::exception& other) {
    // A library's description may quote the bytes it choked on; the failure document must stay
    // encodable whatever they were.
    return utf8Lossy(other.what());
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace tavisk

#include "failure.h"

namespace tavisk {

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Failure& failure) {
    return failure.description;
  } catch (const std::exception& other) {
    return other.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace tavisk

/*
 * Turns a failed system call into a thrown SystemError.
 */
#include "base/system_error.h"

#include <cerrno>

namespace base {

// Reads errno only here, so call it before anything else can overwrite errno.
void throwSystemError(const char* call) { throw SystemError(call, errno); }

}  // namespace base

/* Compiled as C: the public headers must be usable from C, every build's header in one file. */
#include "frontkeeper_headers.h"
#include "swatchward.h"

int tavisk_c_headers_result_sizes(void) {
  return (int)(sizeof(zq_pin_level()) + sizeof(wv_pin_level()) + sizeof(zq_guard_blocked_count()));
}

/*
 * Defines the error domain string once for all its users.
 */
#include "platform/net/urlerror.h"

namespace pf {

const char* const URLError::kDomain = "pf.url";

}  // namespace pf

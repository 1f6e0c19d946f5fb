/*
 * Gives every delegate event an empty body, so a receiver overrides just the events it needs and
 * ignores the rest.
 */
#include "platform/net/urlconnectiondelegate.h"

namespace pf {

void URLConnectionDelegate::connectionDidReceiveResponse(URLConnection&, const URLResponse&) { }
void URLConnectionDelegate::connectionDidReceiveData(URLConnection&, const std::string&) { }
void URLConnectionDelegate::connectionDidFinishLoading(URLConnection&) { }
void URLConnectionDelegate::connectionDidFailWithError(URLConnection&, const URLError&) { }

}  // namespace pf

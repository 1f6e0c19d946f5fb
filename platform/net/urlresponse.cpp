/*
 * Finds response headers by a case-blind linear scan.
 */
#include "platform/net/urlresponse.h"

#include <strings.h>

namespace pf {

std::string URLResponse::header(const std::string& name) const
{
    for (const auto& header : headers)
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0)
            return header.second;
    // An absent header and an empty one look alike.
    return std::string();
}

}  // namespace pf

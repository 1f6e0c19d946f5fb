/*
 * Creates the request for a further content unit and caches its URL, which is urlPath() alone,
 * from the first non-empty result on.
 */
#include "marketing/mqpublishersubcontentrequest.h"

std::shared_ptr<MQPublisherSubContentRequest> MQPublisherSubContentRequest::requestForApp(
    const std::string& token, const std::string& secret)
{
    return create<MQPublisherSubContentRequest>(token, secret);
}

const std::string& MQPublisherSubContentRequest::URL()
{
    if (m_fullURL.empty())
        m_fullURL = urlPath();
    return m_fullURL;
}

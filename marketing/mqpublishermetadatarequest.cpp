/*
 * Builds a request that differs from a plain content request by a "metadata" flag among its
 * parameters; the base class does the rest.
 */
#include "marketing/mqpublishermetadatarequest.h"

#include "marketing/mqconfiguration.h"

MQPublisherMetadataRequest::MQPublisherMetadataRequest(
    const std::string& token, const std::string& secret, const std::string& placement, MQAPIRequestDelegate* delegate)
    : MQAPIRequest(token, secret), m_placement(placement)
{
    // Set during construction, so the delegate is in place before a caller gets the request and
    // can send it.
    setDelegate(delegate);
}

std::shared_ptr<MQPublisherMetadataRequest> MQPublisherMetadataRequest::requestForApp(
    const std::string& token, const std::string& secret, const std::string& placement, MQAPIRequestDelegate* delegate)
{
    return create<MQPublisherMetadataRequest>(token, secret, placement, delegate);
}

std::string MQPublisherMetadataRequest::urlPath() const
{
    return MQConfiguration::apiBaseURL() + "/v3/publisher/content/";
}

MQValue MQPublisherMetadataRequest::additionalParameters() const
{
    // Built anew on each call, so a placement changed by setPlacement() beforehand is the one
    // used.
    MQValue parameters = MQValue::object();
    parameters.set("placement_id", MQValue(m_placement));
    parameters.set("metadata", MQValue("1"));
    return parameters;
}

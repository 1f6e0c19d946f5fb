/*
 * Declares a small request type that supplies only its address and parameters and leaves sending
 * and answering to its base.
 */
#pragma once

#include "marketing/mqapirequest.h"

#include <memory>
#include <string>

// Asks the content endpoint for a placement's metadata (its notification).
class MQPublisherMetadataRequest : public MQAPIRequest {
public:
    static std::shared_ptr<MQPublisherMetadataRequest> requestForApp(const std::string& token,
        const std::string& secret, const std::string& placement, MQAPIRequestDelegate* delegate);

    std::string urlPath() const override;
    MQValue additionalParameters() const override;

    const std::string& placement() const { return m_placement; }
    void setPlacement(const std::string& placement) { m_placement = placement; }

protected:
    // Instances come from requestForApp(), which hands them out already owned by a shared_ptr.
    MQPublisherMetadataRequest(const std::string& token, const std::string& secret, const std::string& placement,
        MQAPIRequestDelegate* delegate);
    const char* className() const override { return "MQPublisherMetadataRequest"; }

private:
    // The base's create template needs this to call the protected constructor.
    friend class MQAPIRequest;
    std::string m_placement;
};

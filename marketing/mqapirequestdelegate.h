#pragma once

#include "marketing/mqerror.h"
#include "marketing/mqvalue.h"

#include <optional>

class MQAPIRequest;

// Receiver of a request's results; every operation is optional.
class MQAPIRequestDelegate {
public:
    virtual ~MQAPIRequestDelegate() = default;
    // The answer's "response" member; nothing when it is missing or null.
    virtual void requestDidSucceedWithResponse(MQAPIRequest& request, const std::optional<MQValue>& response);
    virtual void requestDidFailWithError(MQAPIRequest& request, const MQError& error);
    // The body is complete and about to be decoded.
    virtual void requestDidFinishLoading(MQAPIRequest& request);
};

#pragma once

#include "marketing/mqapirequestdelegate.h"
#include "marketing/mqimage.h"

#include <cstdint>
#include <optional>
#include <string>

class MQContent;
class MQPublisherContentRequest;
class MQPurchase;
class MQReward;

// What a content request tells its delegate; every operation is optional.
// The two that replace older ones say whether the delegate has them.
class MQPublisherContentRequestDelegate : public MQAPIRequestDelegate {
public:
    virtual void requestWillGetContent(MQPublisherContentRequest&) { }
    virtual void requestDidGetContent(MQPublisherContentRequest&) { }
    virtual void requestContentWillDisplay(MQPublisherContentRequest&, MQContent*) { }
    virtual void requestContentDidDisplay(MQPublisherContentRequest&, MQContent*) { }
    // false: not implemented, so requestContentDidDismiss is sent instead.
    virtual bool requestContentDidDismissWithType(MQPublisherContentRequest&, const std::string&) { return false; }
    virtual void requestContentDidDismiss(MQPublisherContentRequest&) { }
    // The deprecated failure report for content views, used instead of
    // requestDidFailWithError when respondsToContentDidFail() answers true.
    virtual bool respondsToContentDidFail() const { return false; }
    virtual void requestContentDidFailWithError(MQPublisherContentRequest&, const MQError&) { }
    // state 0 normal, 1 highlighted.
    virtual std::optional<MQImage> requestCloseButtonImageForControlState(MQPublisherContentRequest&, int, MQContent*)
    {
        return std::nullopt;
    }
    virtual std::optional<uint32_t> requestBorderColorForContent(MQPublisherContentRequest&, MQContent*)
    {
        return std::nullopt;
    }
    // A reward whose signature holds.
    virtual void requestUnlockedReward(MQPublisherContentRequest&, const MQReward&) { }
    // A purchase whose signature holds; its page waits for reportResolution.
    virtual void requestMakePurchase(MQPublisherContentRequest&, const MQPurchase&) { }
};

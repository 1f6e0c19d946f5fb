/*
 * Translates a purchase outcome into the word the page expects and posts it, with the purchase's
 * callback, through the default notification center.
 */
#include "marketing/mqreward.h"

#include "marketing/mqcontentview.h"
#include "marketing/mqvalue.h"
#include "platform/foundation/notificationcenter.h"

const char* MQPurchase::stringForResolution(int outcome)
{
    switch (outcome) {
    case MQPurchaseOutcomeBuy: return "buy";
    case MQPurchaseOutcomeCancel: return "cancel";
    case MQPurchaseOutcomeFailure: return "failure";
    // Covers MQPurchaseOutcomeError as well as values outside the enumeration.
    default: return "error";
    }
}

// The content views take the notification's object as its sender; it is
// delivered before post() returns.
void MQPurchase::reportResolution(int outcome) const
{
    MQValue response = MQValue::object();
    response.set("resolution", MQValue(stringForResolution(outcome)));
    MQValue object = MQValue::object();
    // A purchase without a callback still sends the key, with null as its value, so the object has
    // the same shape either way.
    object.set("callback", m_callback ? MQValue(*m_callback) : MQValue::null());
    object.set("response", response);
    pf::NotificationCenter::defaultCenter().post(kMQContentViewMQCallbackNotification, &object);
}

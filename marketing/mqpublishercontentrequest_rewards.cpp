/*
 * Turns the lists in a page's dispatch into reward and purchase objects for the delegate. Each
 * entry is read twice through the same helpers: first as text to rebuild the signed string, then,
 * if the digest agrees, as values for the object. The two kinds differ in how the page gets its
 * answer: rewards are acknowledged here, while a purchase carries the page's callback away with
 * it.
 */
#include "marketing/mqglobalidentifier.h"
#include "marketing/mqpublishercontentrequest.h"
#include "marketing/mqreward.h"
#include "marketing/mqstringutil.h"
#include "marketing/mqutilities.h"

#include <climits>
#include <cstdlib>

// Rewards and purchases a page sends are signed by the service with the
// application's secret; only entries whose signature the client can
// reproduce reach the delegate.

namespace {

// An absent value becomes the text "(null)" instead of an empty string, and that text goes into
// the digest. An entry without a receipt is thus checked with "(null)" in the receipt's place.
std::string field(const MQValue& entry, const char* key)
{
    const MQValue* value = entry.find(key);
    return MQStringFromAny(value ? std::optional<MQValue>(*value) : std::nullopt).value_or("(null)");
}

bool signatureMatches(const MQValue& entry, const std::string& signed_)
{
    const MQValue* signature = entry.find("signature");
    // The comparison is exact, so the case of the hex digits counts. A missing or non-text
    // signature fails.
    return signature && signature->isString() && signature->text() == MQStringUtil::hexDigestForString(signed_);
}

// The integer value of a number, or of a text that starts with one.
int32_t quantityOf(const MQValue& entry)
{
    const MQValue* value = entry.find("quantity");
    if (!value)
        return 0;
    // Text is read up to its first non-digit: "3 coins" gives 3 and "abc" gives 0.
    const long long n = value->isString() ? std::strtoll(value->text().c_str(), nullptr, 10) : value->integerValue();
    // Clamped before narrowing, so 3000000000 becomes 2147483647 instead of wrapping to a negative
    // number.
    return static_cast<int32_t>(n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n);
}

const MQValue::Array& entries(const std::optional<MQValue>& context, const char* key)
{
    // Static so that the returned reference stays valid when there is no list. Otherwise the
    // reference points into the context, which must outlive the loop.
    static const MQValue::Array none;
    const MQValue* list = context ? context->find(key) : nullptr;
    return list && list->isArray() ? list->items() : none;
}

}  // namespace

bool MQPublisherContentRequest::isValidReward(const MQValue& entry) const
{
    if (!entry.isObject())
        return false;
    // Order and colons are part of the signed text: reward "gems", quantity 5 and receipt "r1"
    // give "gems:5:", the global identifier, ":r1:" and the secret.
    return signatureMatches(entry,
        field(entry, "reward") + ":" + field(entry, "quantity") + ":" + MQGlobalIdentifierString() + ":" +
            field(entry, "receipt") + ":" + secret());
}

bool MQPublisherContentRequest::isValidPurchase(const MQValue& entry) const
{
    if (!entry.isObject())
        return false;
    return signatureMatches(entry,
        field(entry, "product") + ":" + field(entry, "name") + ":" + field(entry, "quantity") + ":" +
            MQGlobalIdentifierString() + ":" + field(entry, "receipt") + ":" + secret());
}

void MQPublisherContentRequest::requestRewards(
    const std::optional<MQValue>& context, const std::optional<std::string>& callback, MQContentView& source)
{
    // A listener may drop the last outside reference during its callback; this one keeps the
    // request alive to the end.
    std::shared_ptr<MQAPIRequest> keep = shared_from_this();
    for (const MQValue& entry : entries(context, "rewards")) {
        if (!isValidReward(entry))
            continue;
        MQReward reward;
        reward.setName(field(entry, "reward"));
        reward.setQuantity(quantityOf(entry));
        reward.setReceipt(field(entry, "receipt"));
        // Fetched anew for each entry, because the previous callback may have changed or cleared
        // the delegate.
        if (MQPublisherContentRequestDelegate* listener = contentDelegate())
            listener->requestUnlockedReward(*this, reward);
    }
    // Sent once per dispatch, even when no entry was valid.
    answerPage(source, callback, std::nullopt, std::nullopt);
}

// The view goes unused because nothing is answered here. Each valid purchase gets the same
// callback, so its resolution can be reported later.
void MQPublisherContentRequest::requestPurchases(
    const std::optional<MQValue>& context, const std::optional<std::string>& callback, MQContentView&)
{
    std::shared_ptr<MQAPIRequest> keep = shared_from_this();
    for (const MQValue& entry : entries(context, "purchases")) {
        if (!isValidPurchase(entry))
            continue;
        // Unlike field(), this keeps a missing value absent, so "(null)" serves the digest but
        // never reaches the purchase.
        auto text = [&entry](const char* key) {
            const MQValue* value = entry.find(key);
            return MQStringFromAny(value ? std::optional<MQValue>(*value) : std::nullopt);
        };
        MQPurchase purchase;
        purchase.setProductIdentifier(text("product"));
        purchase.setName(text("name"));
        purchase.setReceipt(text("receipt"));
        purchase.setQuantity(quantityOf(entry));
        purchase.setCallback(callback);
        if (MQPublisherContentRequestDelegate* listener = contentDelegate())
            listener->requestMakePurchase(*this, purchase);
    }
}

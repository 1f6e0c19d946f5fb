#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "marketing/mqconfiguration.h"
#include "marketing/mqpublishercontentrequest.h"
#include "marketing/mqpublisheropenrequest.h"
#include "marketing/mqreward.h"

namespace {

struct MarketingKeys {
    std::string token;
    std::string secret;
};

// Stands for the application delegate. The game has no store and nothing
// to spend rewards on: a reward is noted in the log, and a purchase is
// answered as failed so that its page does not wait for ever.
class ApplicationDelegate : public MQPublisherContentRequestDelegate {
public:
    void requestUnlockedReward(MQPublisherContentRequest& request, const MQReward& reward) override
    {
        logInfo("Marketing: reward \"%s\" x%d unlocked at \"%s\".\f", reward.name().c_str(), reward.quantity(),
            request.placement().c_str());
    }
    void requestMakePurchase(MQPublisherContentRequest& request, const MQPurchase& purchase) override
    {
        logInfo("Marketing: purchase of \"%s\" at \"%s\" refused: the game sells nothing.\f",
            purchase.productIdentifier().value_or("").c_str(), request.placement().c_str());
        purchase.reportResolution(MQPurchaseOutcomeFailure);
    }
};

MQPublisherContentRequestDelegate& applicationDelegate()
{
    static ApplicationDelegate s_delegate;
    return s_delegate;
}

bool bundleText(const char* key, std::string& out)
{
    out = ps_getBundleText(key);
    return !out.empty();
}

// The bundle's keys and service address (without its trailing slashes);
// false when the token, the secret or the address is missing.
bool readKeys(MarketingKeys& keys, std::string& address)
{
    if (!bundleText("QZ3_Marketing_Marquee_ApiToken", keys.token) ||
        !bundleText("QZ3_Marketing_Marquee_Secret", keys.secret) || !bundleText("QZ3_Marketing_Marquee_URL", address))
        return false;
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    return !address.empty();
}

// Points the client at the bundle's service address; false, and nothing is
// to be sent, when the token, the secret or the address is missing.
bool configure(MarketingKeys& keys)
{
    std::string address;
    if (!readKeys(keys, address))
        return false;
    MQConfiguration::setApiBaseURL(address);
    MQConfiguration::setMediaBaseURL(address);
    std::string identifier;
    if (bundleText("CFBundleIdentifier", identifier))
        MQConfiguration::setBundleIdentifier(identifier);
    std::string version;
    MQConfiguration::setBundleVersion(
        bundleText("CFBundleVersion", version) ? std::optional<std::string>(version) : std::nullopt);
    return true;
}

}  // namespace

// Requests live in the client's registry and answer on the main run loop, so
// they are made there; a call from another thread waits for the next frame.
int ps_marketingEnabled()
{
    MarketingKeys keys;
    std::string address;
    return readKeys(keys, address) ? 1 : 0;
}

int ps_marketingOpen()
{
    MarketingKeys keys;
    if (!configure(keys))
        return 0;
    ps_runOnMainThread([keys] { MQPublisherOpenRequest::requestForApp(keys.token, keys.secret)->send(); });
    return 1;
}

int ps_marketingContent(const char* placement)
{
    MarketingKeys keys;
    if (!placement || !configure(keys))
        return 0;
    ps_runOnMainThread([keys, name = std::string(placement)] {
        std::shared_ptr<MQPublisherContentRequest> request =
            MQPublisherContentRequest::requestForApp(keys.token, keys.secret, name, &applicationDelegate());
        request->setShowsOverlayImmediately(false);
        request->send();
    });
    return 1;
}

int ps_marketingMoreGames()
{
    return ps_marketingContent("mq_more_games");
}

int ps_marketingLoadScreen()
{
    return ps_marketingContent("mq_load_screen");
}

int ps_marketingLevelComplete()
{
    return ps_marketingContent("mq_level_complete");
}

int ps_marketingGameOver()
{
    return ps_marketingContent("mq_game_over");
}

int ps_marketingMainMenu()
{
    return ps_marketingContent("mq_main_menu");
}

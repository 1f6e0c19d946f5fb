#pragma once

#include "marketing/mqapirequest.h"
#include "marketing/mqconfiguration.h"
#include "platform/foundation/runloop.h"
#include "tests/marketing/marketinghome.h"
#include "tests/platform/net/loopbackserver.h"

#include <map>
#include <string>

// A loopback service and a hand-pumped run loop that the client's requests
// answer on; every request left over is cancelled at the end.
class MarketingService : public MarketingHome {
protected:
    void SetUp() override
    {
        MarketingHome::SetUp();
        MQConfiguration::setBundleIdentifier("com.example.game");
        MQConfiguration::setBundleVersion(std::string("2.0.7"));
        MQConfiguration::setRunLoop(&loop);
        MQDeviceFacts facts;
        facts.deviceIdentifier = std::string(40, 'd');
        facts.hardware = "x86_64";
        facts.systemName = "Linux";
        facts.systemVersion = "6.1.0";
        facts.languages = {"en"};
        MQConfiguration::setDeviceFacts(facts);
        MQAPIRequest::setSession(std::nullopt);
    }

    void TearDown() override
    {
        const MQAPIRequest::Registry left = MQAPIRequest::allRequests();
        for (const auto& request : left)
            request->cancel();
        MQConfiguration::setRunLoop(nullptr);
        MQConfiguration::setDeviceFacts(std::nullopt);
        MarketingHome::TearDown();
    }

    // Once the routes are set: the service's addresses point at the server.
    void start()
    {
        server.start();
        MQConfiguration::setApiBaseURL(server.baseURL());
        MQConfiguration::setMediaBaseURL(server.baseURL());
    }

    // Pumps the loop until `done` holds; false after a generous limit.
    template <class Done> bool pumpUntil(Done done)
    {
        return loop.runUntil([&] { return done(); }, 20.0);
    }

    bool registered(const MQAPIRequest* request) const
    {
        for (const auto& r : MQAPIRequest::allRequests())
            if (r.get() == request)
                return true;
        return false;
    }

    size_t hits(const std::string& path) const
    {
        size_t count = 0;
        for (const LoopbackServer::Seen& seen : server.seen())
            count += seen.path == path;
        return count;
    }

    // The query of the last request to `path`.
    std::multimap<std::string, std::string> lastQuery(const std::string& path) const
    {
        std::multimap<std::string, std::string> params;
        for (const LoopbackServer::Seen& seen : server.seen())
            if (seen.path == path)
                params = std::multimap<std::string, std::string>(seen.params.begin(), seen.params.end());
        return params;
    }

    LoopbackServer server;  // started by start() once the routes are set
    pf::RunLoop loop;
};

#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analytics/tallyanalytics.h"
#include "analytics/tallyautoincrement.h"
#include "analytics/tallyfilecache.h"
#include "analytics/tallyimagecache.h"
#include "analytics/tallysession.h"
#include "analytics/tallyutil.h"
#include "engine/platform/application.h"
#include "engine/platform/ios/ios_platform.h"
#include "marketing/mqapirequest.h"
#include "marketing/mqconfiguration.h"
#include "marketing/mqglobalidentifier.h"
#include "marketing/openudidmq.h"
#include "platform/app/alert.h"
#include "platform/app/bundle.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/sharedstore.h"
#include "platform/foundation/userdefaults.h"
#include "tests/engine/platform/archivefixture.h"
#include "tests/platform/net/loopbackserver.h"

// An application whose start-up answers as told and whose frames go on.
class ServiceApplication : public Application {
public:
    int startup() override { return startResult; }
    int update() override { return 1; }
    int startResult = 1;
};

// The bundle values of the two services; empty ones are written empty.
struct ServiceBundle {
    std::string analyticsKey;
    std::string analyticsURL;
    std::string token;
    std::string secret;
    std::string marketingURL;
};

// A bundle folder, a documents folder, a report and marketing server on
// 127.0.0.1, the analytics agent as a new process finds it with its
// sending threads caught (runPending runs them), and a hand-driven clock.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pf::RunLoop::main();  // this thread runs the frames
        setenv("ZARVO2_HOME", (m_dir / "home").c_str(), 1);
        server.server().Post("/report", [this](const httplib::Request& request, httplib::Response&) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reports.push_back(request.body);
        });
        server.server().Get("/v3/publisher/open/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{\"response\":{\"session\":\"S1\"}}", "application/json");
        });
        server.server().Get("/v3/publisher/content/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{\"response\":null}", "application/json");
        });
        server.start();
        resetClients();
        TallyUtil::setClock([this] { return now; });
        pa::Alert::setHandler(
            [this](const std::string&, const std::string& message, const std::string&) { alerts.push_back(message); });
        MQDeviceFacts facts;
        facts.deviceIdentifier = std::string(40, 'd');
        facts.hardware = "x86_64";
        facts.systemName = "Linux";
        facts.systemVersion = "6.1.0";
        facts.languages = {"en"};
        MQConfiguration::setDeviceFacts(facts);
    }

    void TearDown() override
    {
        runPending();
        const MQAPIRequest::Registry left = MQAPIRequest::allRequests();
        for (const auto& request : left)
            request->cancel();
        pf::RunLoop::main().pump();  // nothing handed over stays for the next test
        resetClients();
        TallyUtil::setClock(nullptr);
        pa::Alert::setHandler(nullptr);
        MQConfiguration::setDeviceFacts(std::nullopt);
        pa::Bundle::overridePath("");
        unsetenv("ZARVO2_HOME");
    }

    void resetClients()
    {
        TallySession::setCurrentSession(nullptr);
        TallyAnalytics::resetProcessState();
        TallyAutoIncrement::instance().resetAll();
        TallyFileCache::dropInstance();
        TallyImageCache::dropInstance();
        TallyAnalytics::setThreadStarter([this](std::function<void()> task) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending.push_back(std::move(task));
        });
        pf::SharedStore::resetAll();
        pf::UserDefaults::resetStandard();
        MQGlobalIdentifier::resetCache();
        OpenUDIDMQ::resetCache();
        MQAPIRequest::setSession(std::nullopt);
    }

    bool writeBundle(const ServiceBundle& b)
    {
        const std::string text = "CFBundleIdentifier = \"com.example.game\"\r\nCFBundleVersion = \"2.0.7\"\r\n"
                                 "QZ3_Analytics_Tally_AppKey = \"" +
            b.analyticsKey +
            "\"\r\n"
            "QZ3_Analytics_Tally_URL = \"" +
            b.analyticsURL +
            "\"\r\n"
            "QZ3_Marketing_Marquee_ApiToken = \"" +
            b.token +
            "\"\r\n"
            "QZ3_Marketing_Marquee_Secret = \"" +
            b.secret +
            "\"\r\n"
            "QZ3_Marketing_Marquee_URL = \"" +
            b.marketingURL + "\"\r\n";
        return writeInfo(text);
    }

    // The bundle values are read once per bundle folder: each file goes
    // into a folder of its own.
    bool writeInfo(const std::string& text)
    {
        const std::string folder = m_dir / ("bundle" + std::to_string(++m_bundles));
        pa::Bundle::overridePath(folder);
        return writeBytes(folder + "/info.gvf", textBytes(text));
    }

    // Every service pointed at the loopback server.
    ServiceBundle fullBundle() const
    {
        return ServiceBundle {"KEY", server.baseURL() + "/report", "tok", "sec", server.baseURL() + "/"};
    }

    // Runs the agent's sending threads started so far, one after another.
    size_t runPending()
    {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            tasks.swap(m_pending);
        }
        for (const auto& task : tasks)
            std::thread(task).join();
        return tasks.size();
    }

    std::vector<std::string> reports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }

    size_t hits(const std::string& path) const
    {
        size_t count = 0;
        for (const LoopbackServer::Seen& seen : server.seen())
            count += seen.path == path;
        return count;
    }

    // Frames run until `done` holds; false after a generous limit. The
    // answers reach the clients only through the frames' run loop.
    bool tickUntil(Application& application, const std::function<bool()>& done)
    {
        for (int frame = 0; frame < 20000; ++frame) {
            if (done())
                return true;
            ps_tickApplication(&application);
            ps_sleepMilliseconds(1);
        }
        return done();
    }

    double now = 1338000000.0;
    std::vector<std::string> alerts;

private:
    TempDir m_dir;
    int m_bundles = 0;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_pending;
    std::vector<std::string> m_reports;

protected:
    LoopbackServer server;  // last: stops before what its handlers use goes
};

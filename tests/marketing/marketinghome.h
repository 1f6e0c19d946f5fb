/*
 * Keeps tests in one process from seeing each other's cached identifiers, defaults and log lines
 * by resetting that shared state both before and after a test. A derived fixture calls this SetUp
 * first and this TearDown last.
 */
#pragma once

#include "marketing/mqglobalidentifier.h"
#include "marketing/mqlog.h"
#include "marketing/openudidmq.h"
#include "platform/foundation/sharedstore.h"
#include "platform/foundation/userdefaults.h"
#include "tests/platform/foundation/temphome.h"

#include <mutex>
#include <string>
#include <vector>

// A fresh documents folder, fresh defaults and stores, no cached
// identifiers, and the client's log captured.
class MarketingHome : public TempHome {
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        resetCaches();
        MQLog::setSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_logMutex);
            m_log.push_back(line);
        });
    }

    void TearDown() override
    {
        // The sink captures `this`, so it must be gone before the fixture is destroyed.
        MQLog::setSink(nullptr);
        resetCaches();
        TempHome::TearDown();
    }

    static void resetCaches()
    {
        pf::UserDefaults::resetStandard();
        pf::SharedStore::resetAll();
        MQGlobalIdentifier::resetCache();
        OpenUDIDMQ::resetCache();
    }

    std::vector<std::string> log()
    {
        // The lock covers the copy, so callers can read the result without it.
        std::lock_guard<std::mutex> lock(m_logMutex);
        return m_log;
    }

private:
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
};

#pragma once

#include "marketing/mqapirequest.h"
#include "platform/foundation/operationqueue.h"

#include <memory>
#include <string>

// A delegate of the open request that also wants to hear when the listed
// assets are all fetched.
class MQPublisherOpenRequestDelegate : public MQAPIRequestDelegate {
public:
    virtual void requestFinishedPrefetching(MQAPIRequest& request);
};

// Downloads one listed asset into the shared URL cache.
class MQURLPrefetchOperation : public pf::Operation {
public:
    explicit MQURLPrefetchOperation(const std::string& url) : m_prefetchURL(url) { }

    // Creates the cache folder when missing; the path of "prefetchCache.plist".
    static std::string getCachePlistFile();

    void main() override;

    const std::string& prefetchURL() const { return m_prefetchURL; }
    void setPrefetchURL(const std::string& url) { m_prefetchURL = url; }
    const std::string& cacheDirectory() const { return m_cacheDirectory; }
    void setCacheDirectory(const std::string& directory) { m_cacheDirectory = directory; }

private:
    std::string m_prefetchURL;
    std::string m_cacheDirectory;
};

// Tells the service the application opened. Its answer carries the
// session every later request signs and a list of assets that two workers
// fetch into the shared URL cache; the request stays registered until they
// are done.
class MQPublisherOpenRequest : public MQAPIRequest {
public:
    static const int kPrefetchWorkers = 2;

    static std::shared_ptr<MQPublisherOpenRequest> requestForApp(const std::string& token, const std::string& secret);
    // The first use of the class installs the disk-backed shared URL cache.
    static void installURLCache();

    ~MQPublisherOpenRequest() override;

    std::string urlPath() const override;
    MQValue additionalParameters() const override;
    void didSucceedWithResponse(const std::optional<MQValue>& response) override;

    pf::OperationQueue& prefetchOperations();
    void downloadPrefetchURLs();
    void cancelPrefetchDownload();
    void clearPrefetchCache() { }

    const std::string& customUDID() const { return m_customUDID; }
    void setCustomUDID(const std::string& identifier) { m_customUDID = identifier; }

protected:
    MQPublisherOpenRequest(const std::string& token, const std::string& secret);
    const char* className() const override { return "MQPublisherOpenRequest"; }

private:
    friend class MQAPIRequest;

    // Queues one operation per distinct URL text of the list.
    void queuePrefetches(const MQValue& list);
    void queueDidChange(size_t count);
    void drainIfEmpty();

    std::unique_ptr<pf::OperationQueue> m_prefetchOperations;
    std::string m_customUDID;
};

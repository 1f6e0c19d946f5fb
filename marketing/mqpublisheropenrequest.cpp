/*
 * Reports that the application was opened, then warms the shared URL cache with the addresses the
 * service lists. A response is saved to disk, its "precache" list is queued on worker threads, and
 * the request stays registered until that queue is empty. The empty notice is passed from the
 * worker to the configured run loop, where drainIfEmpty() tells the delegate and finishes the
 * request. The saved list can also be queued again later without a new response.
 */
#include "marketing/mqpublisheropenrequest.h"

#include "marketing/mqarchivevalue.h"
#include "marketing/mqconfiguration.h"
#include "marketing/mqutilities.h"
#include "marketing/openudidmq.h"
#include "marketing/sdurlcachemq.h"
#include "platform/foundation/folders.h"
#include "platform/foundation/keyedarchive.h"
#include "platform/foundation/runloop.h"

#include <set>

static const char* const kPrefetchFileName = "prefetchCache.plist";
static const uint64_t kMemoryCapacity = 1024 * 1024;
static const uint64_t kDiskCapacity = 10 * 1024 * 1024;

void MQPublisherOpenRequestDelegate::requestFinishedPrefetching(MQAPIRequest&) { }

// Creates the folder on each call, so a first write finds it in place.
std::string MQURLPrefetchOperation::getCachePlistFile()
{
    const std::string folder = SDURLCacheMQ::defaultCachePath();
    pf::Folders::makePath(folder);
    return folder + "/" + kPrefetchFileName;
}

// The answer is dropped: what counts is that the shared cache now holds it.
void MQURLPrefetchOperation::main()
{
    if (m_prefetchURL.empty())
        return;
    pf::URLRequest request;
    request.url = m_prefetchURL;
    // A copy already in the cache is accepted, so prefetching the same address again need not load
    // it again.
    request.cachePolicy = pf::URLRequest::CachePolicy::ReturnCacheElseLoad;
    request.timeoutSeconds = 10.0;
    pf::URLResponse response;
    std::string body;
    pf::URLError error;
    // Blocks this worker until the load ends; the cancel flag is passed along so that cancelling
    // can reach a load already under way.
    pf::URLCache::loadSynchronously(request, response, body, error, cancelFlag());
}

void MQPublisherOpenRequest::installURLCache()
{
    // Later calls leave the installed cache alone, and a concurrent first call waits until it is
    // in place.
    static std::once_flag once;
    std::call_once(once, [] {
        pf::URLCache::setShared(std::make_shared<SDURLCacheMQ>(
            kMemoryCapacity, kDiskCapacity, SDURLCacheMQ::defaultCachePath(), &pf::RunLoop::main()));
    });
}

MQPublisherOpenRequest::MQPublisherOpenRequest(const std::string& token, const std::string& secret)
    : MQAPIRequest(token, secret)
{
}

MQPublisherOpenRequest::~MQPublisherOpenRequest()
{
    // Silences the queue before it is torn down, so the last operations have no observer to
    // notify.
    if (m_prefetchOperations)
        m_prefetchOperations->setObserver(nullptr);
}

std::shared_ptr<MQPublisherOpenRequest> MQPublisherOpenRequest::requestForApp(
    const std::string& token, const std::string& secret)
{
    // Comes before the request exists, because its prefetches are only useful if they land in this
    // cache.
    installURLCache();
    return create<MQPublisherOpenRequest>(token, secret);
}

std::string MQPublisherOpenRequest::urlPath() const
{
    return MQConfiguration::apiBaseURL() + "/v3/publisher/open/";
}

MQValue MQPublisherOpenRequest::additionalParameters() const
{
    MQValue parameters = MQValue::object();
    if (!m_customUDID.empty())
        parameters.set("d_custom", MQValue(m_customUDID));
    parameters.set("d_odid", MQValue(OpenUDIDMQ::value()));
    // With the opt-out set, the hardware address is not even looked up; without it, the address
    // may still be unavailable and is then left out.
    if (!optOutStatus()) {
        if (std::optional<std::string> mac = MQWiFiMACAddress())
            parameters.set("d_mac", MQValue(*mac));
    }
    return parameters;
}

pf::OperationQueue& MQPublisherOpenRequest::prefetchOperations()
{
    // Made on first use, so a null pointer elsewhere means that nothing was ever queued.
    if (!m_prefetchOperations) {
        m_prefetchOperations.reset(new pf::OperationQueue(kPrefetchWorkers));
        // The request owns the queue and the queue owns the observer, so a strong pointer here
        // would be a cycle that keeps all three alive.
        std::weak_ptr<MQAPIRequest> weak = shared_from_this();
        m_prefetchOperations->setObserver([weak](size_t count) {
            if (count != 0)
                return;
            // Notices come from the workers; the request ends on its own loop.
            MQConfiguration::runLoop().perform([weak] {
                if (std::shared_ptr<MQAPIRequest> request = weak.lock())
                    static_cast<MQPublisherOpenRequest&>(*request).drainIfEmpty();
            });
        });
    }
    return *m_prefetchOperations;
}

void MQPublisherOpenRequest::queuePrefetches(const MQValue& list)
{
    // Drops repeats within one list: a, b, a queues two operations. The set is local, so a second
    // call can queue the same addresses again.
    std::set<std::string> queued;
    for (const MQValue& item : list.items()) {
        if (!item.isString() || !queued.insert(item.text()).second)
            continue;
        prefetchOperations().addOperation(std::make_shared<MQURLPrefetchOperation>(item.text()));
    }
}

void MQPublisherOpenRequest::didSucceedWithResponse(const std::optional<MQValue>& response)
{
    // The delegate call and finish() can release the other references while this method is still
    // running.
    std::shared_ptr<MQAPIRequest> keep = shared_from_this();
    // An empty or missing response leaves the saved list as it was.
    if (response && response->count() > 0) {
        // Written through a temporary file, so a failed write keeps the last list.
        pf::KeyedArchive::writeFile(MQURLPrefetchOperation::getCachePlistFile(), MQArchiveValueFromValue(*response));
        if (const MQValue* precache = response->find("precache"))
            queuePrefetches(*precache);
        if (const MQValue* session = response->find("session"))
            if (session->isString())
                setSession(session->text());
    }
    if (delegate())
        delegate()->requestDidSucceedWithResponse(*this, response);
    // Nothing queued: nothing will ever drain, so end now rather than stay
    // registered for the rest of the process.
    if (!m_prefetchOperations || m_prefetchOperations->operationCount() == 0)
        drainIfEmpty();
}

void MQPublisherOpenRequest::drainIfEmpty()
{
    // Checked again because work may have been added between the notice and this call. If the
    // count fell to 0 and one more address was queued since, this returns, and the notice for that
    // address ends the request.
    if (m_prefetchOperations && m_prefetchOperations->operationCount() != 0)
        return;
    // Both the response handler and a posted notice can lead here. A request no longer in the
    // registry is skipped, so a late notice does not report or finish it twice.
    bool registered = false;
    for (const std::shared_ptr<MQAPIRequest>& request : allRequests())
        registered |= request.get() == this;
    if (!registered)
        return;
    std::shared_ptr<MQAPIRequest> keep = shared_from_this();
    // The delegate is held as the base type; one without this interface, or none at all, is passed
    // over and the request still finishes.
    if (auto* listener = dynamic_cast<MQPublisherOpenRequestDelegate*>(delegate()))
        listener->requestFinishedPrefetching(*this);
    finish();
}

void MQPublisherOpenRequest::downloadPrefetchURLs()
{
    pf::Value stored;
    // No readable file, as before the first response, simply means there is nothing to prefetch.
    if (!pf::KeyedArchive::readFile(MQURLPrefetchOperation::getCachePlistFile(), stored))
        return;
    const pf::Value* precache = stored.find("precache");
    if (!precache)
        return;
    std::optional<MQValue> list = MQValueFromArchiveValue(*precache);
    if (list && list->isArray())
        queuePrefetches(*list);
}

void MQPublisherOpenRequest::cancelPrefetchDownload()
{
    // The queue itself is kept, so more prefetches can be added afterwards.
    if (m_prefetchOperations)
        m_prefetchOperations->cancelAllOperations();
}

/*
 * Resolves a link to its final address by requesting it with automatic redirects off. open()
 * registers the loader and queues the first request on the run loop; each response then leads
 * through willSendRequest() and startRequest() to the next hop, or ends in finish() or fail().
 * Both of these tell the delegate first and then call invalidate(), which clears the delegate,
 * cancels the connection and removes the loader from the registry.
 */
#include "marketing/mqurlloader.h"

#include "marketing/mqconfiguration.h"
#include "marketing/mqlog.h"
#include "platform/app/urlopener.h"
#include "platform/foundation/runloop.h"
#include "platform/net/urlconnection.h"

#include <algorithm>
#include <cctype>

void MQURLLoaderDelegate::loaderFinished(MQURLLoader&) { }
void MQURLLoaderDelegate::loaderFailed(MQURLLoader&) { }

namespace {

// Guards registry(). Where a loader's own m_mutex is needed too, that one is taken first; the
// reverse order could deadlock.
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::shared_ptr<MQURLLoader>>& registry()
{
    static std::vector<std::shared_ptr<MQURLLoader>> loaders;
    return loaders;
}

std::string lowered(std::string text)
{
    // tolower is undefined for negative values other than EOF, hence the cast for bytes above
    // 0x7F.
    for (char& ch : text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

// The scheme before ':', or "" when the text has none.
std::string schemeOf(const std::string& url)
{
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
        return "";
    // A character that cannot stand in a scheme means the colon belongs to something else: "a/b:c"
    // is a relative path and gives "".
    for (size_t i = 1; i < colon; ++i) {
        const char ch = url[i];
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '+' && ch != '-' && ch != '.')
            return "";
    }
    return lowered(url.substr(0, colon));
}

}  // namespace

std::shared_ptr<MQURLLoader> MQURLLoader::create()
{
    return std::shared_ptr<MQURLLoader>(new MQURLLoader());
}

MQURLLoader::~MQURLLoader() = default;

std::shared_ptr<MQURLLoader> MQURLLoader::openDeviceURL(const std::string& url)
{
    std::shared_ptr<MQURLLoader> loader = create();
    loader->setTargetURL(url);
    loader->open();
    return loader;
}

// Returns a copy, so callers can walk the loaders without holding the registry's mutex.
std::vector<std::shared_ptr<MQURLLoader>> MQURLLoader::allLoaders()
{
    std::lock_guard<std::mutex> lock(registryMutex());
    return registry();
}

void MQURLLoader::invalidateAllLoadersWithDelegate(const MQURLLoaderDelegate* delegate)
{
    // The matches are gathered first and invalidated with no registry lock held, because
    // invalidate() takes that non-recursive mutex itself. The shared pointers keep each loader
    // alive after its removal.
    std::vector<std::shared_ptr<MQURLLoader>> matching;
    for (const std::shared_ptr<MQURLLoader>& loader : allLoaders())
        if (loader->delegate() == delegate)
            matching.push_back(loader);
    for (const std::shared_ptr<MQURLLoader>& loader : matching)
        loader->invalidate();
}

std::string MQURLLoader::hostOfURL(const std::string& url)
{
    const size_t start = url.find("://");
    if (start == std::string::npos || schemeOf(url).empty())
        return "";
    const size_t authorityStart = start + 3;
    const size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    std::string authority = url.substr(
        authorityStart, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - authorityStart);
    // The user part goes before the port is looked for, since it may contain a colon of its own.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    // A bracketed IPv6 address is full of colons and must be handled before the port is cut:
    // "[::1]:80" has its bracket at 4, so 3 characters, "::1", are taken.
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        return lowered(authority.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    }
    const size_t colon = authority.find(':');
    if (colon != std::string::npos)
        authority.erase(colon);
    return lowered(authority);
}

bool MQURLLoader::canOpenURL(const std::string& url)
{
    const std::string scheme = schemeOf(url);
    if (scheme == "http" || scheme == "https")
        return !hostOfURL(url).empty();
    // "mailto:" is 7 characters long, so a bare scheme without an address is refused.
    return scheme == "mailto" && url.size() > 7;
}

std::string MQURLLoader::resolveURL(const std::string& base, const std::string& location)
{
    if (!schemeOf(location).empty())
        return location;
    const std::string scheme = schemeOf(base);
    // A location starting with "//" names its own host and takes only the scheme from the base.
    // The test must precede the one for a single "/", which would match as well.
    if (location.compare(0, 2, "//") == 0)
        return scheme + ":" + location;
    const size_t authorityStart = base.find("://");
    if (authorityStart == std::string::npos)
        return location;
    const size_t pathStart = base.find_first_of("/?#", authorityStart + 3);
    const std::string origin = base.substr(0, pathStart);
    if (location.empty())
        return base;
    if (location[0] == '/')
        return origin + location;
    if (location[0] == '?' || location[0] == '#') {
        const size_t cut = base.find_first_of(location[0] == '?' ? "?#" : "#");
        return base.substr(0, cut) + location;
    }
    std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    return origin + path.substr(0, path.rfind('/') + 1) + location;
}

void MQURLLoader::open()
{
    if (m_targetURL.empty())
        return;
    MQLog::client("opening url " + m_targetURL);
    // A loader that is opened again starts with the full allowance of hops.
    m_totalRedirects = 0;
    std::shared_ptr<MQURLLoader> self = shared_from_this();
    uint64_t generation;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_connection)
            m_connection->cancel();
        m_connection.reset();
        // Outdates a first request still queued by an earlier open(), which compares its captured
        // number with this one before it runs.
        generation = ++m_generation;
        std::lock_guard<std::mutex> registryLock(registryMutex());
        // Opening twice must not leave two entries for one loader.
        if (std::find(registry().begin(), registry().end(), self) == registry().end())
            registry().push_back(self);
    }
    // The first request is announced like every later one, from the loop.
    std::weak_ptr<MQURLLoader> weak = self;
    const std::string target = m_targetURL;
    // The task holds only a weak pointer, so it does not prolong the loader's life; the registry
    // entry does that. A loader that has gone or left the registry by then sends nothing.
    MQConfiguration::runLoop().perform([weak, generation, target] {
        std::shared_ptr<MQURLLoader> loader = weak.lock();
        if (!loader || loader->m_generation != generation)
            return;
        {
            std::lock_guard<std::mutex> registryLock(registryMutex());
            if (std::find(registry().begin(), registry().end(), loader) == registry().end())
                return;
        }
        if (loader->willSendRequest(target))
            loader->startRequest(target);
    });
}

void MQURLLoader::invalidate()
{
    // From here on no outcome is reported, which is why finish() and fail() call the delegate
    // before they come here.
    m_delegate = nullptr;
    // The registry may hold the last other reference. Declared before the locks, self is released
    // after them, so m_mutex is not destroyed while locked.
    std::shared_ptr<MQURLLoader> self = shared_from_this();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_connection)
        m_connection->cancel();
    ++m_generation;
    std::lock_guard<std::mutex> registryLock(registryMutex());
    registry().erase(std::remove(registry().begin(), registry().end(), self), registry().end());
}

bool MQURLLoader::willSendRequest(const std::string& url)
{
    // Stored before the checks, because finish() passes on m_targetURL, and a hop refused below
    // must end with the new address.
    m_targetURL = url;
    const std::string store = lowered(MQConfiguration::appStoreHost());
    const std::string host = hostOfURL(url);
    // Compares the end of the host, so subdomains of the store's host match too. Such a link is
    // finished without being requested, and an empty store host turns the check off.
    if (!store.empty() && host.size() >= store.size() &&
        host.compare(host.size() - store.size(), store.size(), store) == 0) {
        MQLog::client("detected app store URL: " + m_targetURL);
        finish();
        return false;
    }
    // With kMaxRedirects at 10, the counts 1 to 9 are requested; the tenth address is not fetched
    // but finished as it stands.
    if (++m_totalRedirects < kMaxRedirects)
        return true;
    MQLog::client("max redirects with URL " + m_targetURL);
    finish();
    return false;
}

void MQURLLoader::startRequest(const std::string& url)
{
    pf::URLRequest request;
    request.url = url;
    request.followRedirects = false;  // each hop is announced here
    request.timeoutSeconds = MQConfiguration::requestTimeout();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Replaces the connection of the previous hop; the callbacks for this one arrive on the
    // configured run loop.
    m_connection.reset(new pf::URLConnection(request, this, MQConfiguration::runLoop()));
    m_connection->start();
}

void MQURLLoader::connectionDidReceiveResponse(pf::URLConnection& connection, const pf::URLResponse& response)
{
    // Finishing or failing drops the registry's reference, so this one keeps the loader alive
    // until the callback returns.
    std::shared_ptr<MQURLLoader> keep = shared_from_this();
    connection.cancel();  // only the status line matters
    const std::string location = response.header("Location");
    if (response.statusCode >= 300 && response.statusCode < 400 && !location.empty()) {
        // m_targetURL is still the address just requested, the base that a relative location
        // refers to.
        const std::string next = resolveURL(m_targetURL, location);
        if (willSendRequest(next))
            startRequest(next);
        return;
    }
    // Reached by 4xx and 5xx answers, and by a 3xx answer that names no location.
    if (response.statusCode >= 300) {
        MQLog::client("failing with URL " + m_targetURL);
        fail();
        return;
    }
    MQLog::client("finishing with URL " + m_targetURL);
    finish();
}

void MQURLLoader::connectionDidFailWithError(pf::URLConnection&, const pf::URLError& error)
{
    std::shared_ptr<MQURLLoader> keep = shared_from_this();
    MQLog::client("failing with error: " + error.message);
    fail();
}

void MQURLLoader::finish()
{
    std::shared_ptr<MQURLLoader> keep = shared_from_this();
    // An address the device should not be given counts as a failure, so the delegate hears
    // loaderFailed() and not loaderFinished().
    if (!canOpenURL(m_targetURL)) {
        fail();
        return;
    }
    if (m_delegate)
        m_delegate->loaderFinished(*this);
    invalidate();
    // Read after the delegate was called, so loaderFinished() can still switch the launch off with
    // setOpensFinalURLOnDevice(false).
    if (m_opensFinalURLOnDevice)
        _launchURL(m_targetURL);
}

void MQURLLoader::fail()
{
    std::shared_ptr<MQURLLoader> keep = shared_from_this();
    if (m_delegate)
        m_delegate->loaderFailed(*this);
    invalidate();
}

void MQURLLoader::_launchURL(const std::string& url)
{
    pa::UrlOpener::open(url);
}

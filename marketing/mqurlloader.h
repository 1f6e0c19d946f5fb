#pragma once

#include "marketing/mqvalue.h"
#include "platform/net/urlconnectiondelegate.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pf {
class URLConnection;
}

class MQURLLoader;

// Receiver of a loader's outcome; both operations are optional.
class MQURLLoaderDelegate {
public:
    virtual ~MQURLLoaderDelegate() = default;
    virtual void loaderFinished(MQURLLoader& loader);
    virtual void loaderFailed(MQURLLoader& loader);
};

// Follows a link's redirects, one hop at a time, to its final address and
// hands that to the device's opener. An open loader is kept alive by the
// registry until it finishes, fails or is invalidated.
class MQURLLoader : public std::enable_shared_from_this<MQURLLoader>, private pf::URLConnectionDelegate {
public:
    // The first request counts.
    static constexpr int kMaxRedirects = 10;

    static std::shared_ptr<MQURLLoader> create();
    static std::shared_ptr<MQURLLoader> openDeviceURL(const std::string& url);
    static std::vector<std::shared_ptr<MQURLLoader>> allLoaders();
    static void invalidateAllLoadersWithDelegate(const MQURLLoaderDelegate* delegate);
    // Web and mail links only: anything else (files, programs' own schemes)
    // is not handed to the desktop.
    static bool canOpenURL(const std::string& url);
    // An absolute URL for a Location header met at `base`.
    static std::string resolveURL(const std::string& base, const std::string& location);
    static std::string hostOfURL(const std::string& url);

    ~MQURLLoader() override;

    void open();
    void invalidate();
    void finish();
    void fail();
    void _launchURL(const std::string& url);

    const std::string& targetURL() const { return m_targetURL; }
    void setTargetURL(const std::string& url) { m_targetURL = url; }
    MQURLLoaderDelegate* delegate() const { return m_delegate; }
    void setDelegate(MQURLLoaderDelegate* delegate) { m_delegate = delegate; }
    bool opensFinalURLOnDevice() const { return m_opensFinalURLOnDevice; }
    void setOpensFinalURLOnDevice(bool opens) { m_opensFinalURLOnDevice = opens; }
    const std::optional<MQValue>& context() const { return m_context; }
    void setContext(const std::optional<MQValue>& context) { m_context = context; }
    int32_t totalRedirects() const { return m_totalRedirects; }

private:
    MQURLLoader() = default;

    // Announces the next request; false refuses it and ends the fetch.
    bool willSendRequest(const std::string& url);
    void startRequest(const std::string& url);

    void connectionDidReceiveResponse(pf::URLConnection& connection, const pf::URLResponse& response) override;
    void connectionDidFailWithError(pf::URLConnection& connection, const pf::URLError& error) override;

    MQURLLoaderDelegate* m_delegate = nullptr;
    std::unique_ptr<pf::URLConnection> m_connection;
    std::string m_targetURL;
    int32_t m_totalRedirects = 0;
    bool m_opensFinalURLOnDevice = true;
    std::optional<MQValue> m_context;
    std::recursive_mutex m_mutex;
    uint64_t m_generation = 0;
};

/*
 * Declares the base class through which a marketing API call is set up, sent, tracked and
 * answered. create() puts each new object under shared ownership and into a process-wide registry,
 * and static functions look up or cancel requests by hash code or delegate. Connection events come
 * in through a privately inherited interface, and results leave through virtual steps that a
 * subclass can replace. The inline setters only store their value, so configure a request before
 * its URL or signed parameters are built.
 */
#pragma once

#include "marketing/mqapirequestdelegate.h"
#include "marketing/mqerror.h"
#include "marketing/mqvalue.h"
#include "platform/net/urlconnectiondelegate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {
class URLConnection;
}

extern const char* const kMQHTTPErrorDomain;

// Base of every request to the marketing API: signed query parameters, one
// HTTP GET per object, the JSON answer decoded and reported to a delegate.
// A running request is kept alive by the registry until it finishes.
class MQAPIRequest : public std::enable_shared_from_this<MQAPIRequest>, private pf::URLConnectionDelegate {
public:
    using Registry = std::vector<std::shared_ptr<MQAPIRequest>>;

    // Declared here and defined elsewhere because m_connection owns a type that is only
    // forward-declared in this header, and deleting it needs the complete type.
    virtual ~MQAPIRequest();

    // Returned by reference: copy it before a loop whose body may create requests or let them
    // finish, since a changing vector invalidates iterators.
    static const Registry& allRequests();
    static std::shared_ptr<MQAPIRequest> requestForApp(const std::string& token, const std::string& secret);
    static std::shared_ptr<MQAPIRequest> requestWithHashCode(int32_t hashCode);
    static bool cancelRequestWithHashCode(int32_t hashCode);
    // Requests hold their delegate as a raw pointer, so a delegate that is about to be destroyed
    // should first be cancelled here or detached with setDelegate(nullptr).
    static void cancelAllRequestsWithDelegate(const MQAPIRequestDelegate* delegate);
    static std::string base64SignatureWithString(const std::string& text);

    static std::string session();
    // Nothing stands for no session.
    static void setSession(const std::optional<std::string>& session);
    static bool optOutStatus();
    static void setOptOutStatus(bool optedOut);

    virtual const std::string& URL();
    const MQValue& signedParameters();
    std::string signedParameterString();
    virtual void send();
    virtual void cancel();
    virtual void finish();

    virtual void processRequestResponse(const std::optional<MQValue>& answer);
    virtual void didSucceedWithResponse(const std::optional<MQValue>& response);
    virtual void didFailWithError(const MQError& error);
    virtual void afterConnectionDidFinishLoading() { }

    const std::string& token() const { return m_token; }
    const std::string& secret() const { return m_secret; }
    MQAPIRequestDelegate* delegate() const { return m_delegate; }
    void setDelegate(MQAPIRequestDelegate* delegate) { m_delegate = delegate; }
    virtual std::string urlPath() const { return m_urlPath; }
    void setUrlPath(const std::string& path) { m_urlPath = path; }
    // Returned by value so that a subclass can compute its parameters; such an override may ignore
    // what the setter stored.
    virtual MQValue additionalParameters() const { return m_additionalParameters; }
    void setAdditionalParameters(const MQValue& parameters) { m_additionalParameters = parameters; }
    int32_t hashCode() const { return m_hashCode; }
    void setHashCode(int32_t hashCode) { m_hashCode = hashCode; }
    bool isSent() const { return m_connection != nullptr; }

protected:
    MQAPIRequest(const std::string& token, const std::string& secret);
    virtual const char* className() const { return "MQAPIRequest"; }

    // Makes a request of a subclass and enters it into the registry.
    template <class T, class... Args> static std::shared_ptr<T> create(Args&&... args)
    {
        // Plain new, because make_shared could not reach this class's protected constructor.
        // shared_from_this() works only from here on, not inside a constructor.
        std::shared_ptr<T> request(new T(std::forward<Args>(args)...));
        enterRegistry(request);
        return request;
    }

private:
    static void initializeOnce();
    static void enterRegistry(const std::shared_ptr<MQAPIRequest>& request);
    static Registry& registry();

    void connectionDidReceiveResponse(pf::URLConnection& connection, const pf::URLResponse& response) override;
    void connectionDidReceiveData(pf::URLConnection& connection, const std::string& bytes) override;
    void connectionDidFinishLoading(pf::URLConnection& connection) override;
    void connectionDidFailWithError(pf::URLConnection& connection, const pf::URLError& error) override;

    std::string m_URL;
    std::string m_token;
    std::string m_secret;
    std::unique_ptr<pf::URLConnection> m_connection;
    // Not reset by setAdditionalParameters(); nothing here means that no signed set is stored.
    std::optional<MQValue> m_signedParameters;
    MQAPIRequestDelegate* m_delegate = nullptr;
    std::string m_connectionData;
    std::string m_urlPath;
    MQValue m_additionalParameters = MQValue::object();
    long m_statusCode = 0;
    int32_t m_hashCode = 0;
};

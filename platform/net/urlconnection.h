#pragma once

#include "platform/net/urlerror.h"
#include "platform/net/urlrequest.h"
#include "platform/net/urlresponse.h"

#include <memory>
#include <string>

namespace pf {

class RunLoop;
class URLConnectionDelegate;

// One asynchronous HTTP exchange. The transfer runs on a worker thread of
// its own; its outcome reaches the delegate on the given run loop (the one
// that pumps it): the response, the body and the end, or one failure.
// Cancelling or destroying the connection guarantees that no further event
// is delivered; the worker then stops on its own. The run loop must
// outlive its connections.
class URLConnection {
public:
    URLConnection(URLRequest request, URLConnectionDelegate* delegate, RunLoop& loop);
    ~URLConnection();
    URLConnection(const URLConnection&) = delete;
    URLConnection& operator=(const URLConnection&) = delete;

    // Starts the worker; later calls do nothing.
    void start();
    void cancel();
    bool started() const { return m_started; }
    const URLRequest& request() const;

    // A blocking exchange on the calling thread; false with `error` when no
    // response arrived.
    static bool sendSynchronousRequest(
        const URLRequest& request, URLResponse& response, std::string& body, URLError& error);

private:
    struct State;
    static void deliver(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
    bool m_started = false;
};

}  // namespace pf

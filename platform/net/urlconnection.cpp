#include "platform/net/urlconnection.h"

#include "platform/foundation/runloop.h"
#include "platform/net/curltransfer.h"
#include "platform/net/urlconnectiondelegate.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace pf {

// Shared by the connection, its worker and the task that delivers the
// outcome, so that whichever ends last frees it.
struct URLConnection::State {
    URLRequest request;
    RunLoop* loop;
    std::atomic<bool> cancelled {false};
    std::mutex mutex;
    URLConnection* owner;  // cleared when the connection goes away
    URLConnectionDelegate* delegate;
    CurlTransfer::Result result;

    // The connection to report to, or nullptr once it is cancelled or gone.
    URLConnection* live()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return cancelled ? nullptr : owner;
    }
};

URLConnection::URLConnection(URLRequest request, URLConnectionDelegate* delegate, RunLoop& loop)
    : m_state(std::make_shared<State>())
{
    m_state->request = std::move(request);
    m_state->loop = &loop;
    m_state->owner = this;
    m_state->delegate = delegate;
}

URLConnection::~URLConnection()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->cancelled = true;
    m_state->owner = nullptr;
}

const URLRequest& URLConnection::request() const
{
    return m_state->request;
}

void URLConnection::start()
{
    if (m_started)
        return;
    m_started = true;
    std::shared_ptr<State> state = m_state;
    // Detached: cancelling must not wait for a slow server.
    std::thread([state] {
        state->result = CurlTransfer::perform(state->request, &state->cancelled);
        // Posted under the lock: once the connection is gone its loop may be too.
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->owner)
            state->loop->perform([state] { deliver(state); });
    }).detach();
}

void URLConnection::cancel()
{
    m_state->cancelled = true;
}

void URLConnection::deliver(const std::shared_ptr<State>& state)
{
    URLConnectionDelegate* delegate = state->delegate;
    URLConnection* connection = state->live();
    if (!connection || !delegate)
        return;
    const CurlTransfer::Result& result = state->result;
    if (!result.ok) {
        delegate->connectionDidFailWithError(*connection, result.error);
        return;
    }
    delegate->connectionDidReceiveResponse(*connection, result.response);
    if (!result.body.empty()) {
        if (!(connection = state->live()))
            return;
        delegate->connectionDidReceiveData(*connection, result.body);
    }
    if (!(connection = state->live()))
        return;
    delegate->connectionDidFinishLoading(*connection);
}

bool URLConnection::sendSynchronousRequest(
    const URLRequest& request, URLResponse& response, std::string& body, URLError& error)
{
    CurlTransfer::Result result = CurlTransfer::perform(request, nullptr);
    response = result.response;
    body = std::move(result.body);
    error = result.error;
    return result.ok;
}

}  // namespace pf

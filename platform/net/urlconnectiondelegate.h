#pragma once

#include <string>

namespace pf {

class URLConnection;
struct URLError;
struct URLResponse;

// Receiver of a connection's events, all delivered on the connection's run
// loop. A delegate may cancel or destroy the connection from any of them.
class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate() = default;
    virtual void connectionDidReceiveResponse(URLConnection& connection, const URLResponse& response);
    virtual void connectionDidReceiveData(URLConnection& connection, const std::string& bytes);
    virtual void connectionDidFinishLoading(URLConnection& connection);
    virtual void connectionDidFailWithError(URLConnection& connection, const URLError& error);
};

}  // namespace pf

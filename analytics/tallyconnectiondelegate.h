#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "analytics/tallyerror.h"
#include "platform/net/urlconnectiondelegate.h"
#include "platform/net/urlresponse.h"

// Collects one exchange: the latest response, every data chunk in arrival
// order and the failure, until the exchange is done. Redirects are followed
// by the transfer itself, and nothing it answers is ever cached.
class TallyConnectionDelegate : public pf::URLConnectionDelegate {
public:
    bool isDone() const { return done_; }
    const std::optional<pf::URLResponse>& response() const { return response_; }
    const std::vector<uint8_t>& body() const { return body_; }
    const std::optional<TallyError>& error() const { return error_; }

    void connectionDidReceiveResponse(pf::URLConnection& connection, const pf::URLResponse& response) override;
    void connectionDidReceiveData(pf::URLConnection& connection, const std::string& bytes) override;
    void connectionDidFinishLoading(pf::URLConnection& connection) override;
    void connectionDidFailWithError(pf::URLConnection& connection, const pf::URLError& error) override;

    static TallyError errorFrom(const pf::URLError& error);

private:
    std::vector<uint8_t> body_;
    std::optional<pf::URLResponse> response_;
    std::optional<TallyError> error_;
    bool done_ = false;
};

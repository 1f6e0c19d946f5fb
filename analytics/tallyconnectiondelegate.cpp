/*
 * Gathers what a URL connection reports into fields a caller can read once isDone turns true.
 * Finishing and failing both end the exchange, but only failing sets an error.
 */
#include "analytics/tallyconnectiondelegate.h"

#include "analytics/tallyutil.h"
#include "platform/net/urlerror.h"

TallyError TallyConnectionDelegate::errorFrom(const pf::URLError& error)
{
    TallyError e;
    e.code = error.code;
    e.domain = pf::URLError::kDomain;
    e.localizedDescription = error.message;
    return e;
}

void TallyConnectionDelegate::connectionDidReceiveResponse(pf::URLConnection&, const pf::URLResponse& response)
{
    TallyUtil::log("TallyAnalytics: HTTP connection delegate received response[status:%ld url:%s]", response.statusCode,
        response.url.c_str());
    response_ = response;
}

void TallyConnectionDelegate::connectionDidReceiveData(pf::URLConnection&, const std::string& bytes)
{
    // Appended rather than assigned, because a body may arrive in pieces: "ab" followed by "c"
    // leaves "abc".
    body_.insert(body_.end(), bytes.begin(), bytes.end());
}

void TallyConnectionDelegate::connectionDidFinishLoading(pf::URLConnection&)
{
    done_ = true;
}

void TallyConnectionDelegate::connectionDidFailWithError(pf::URLConnection&, const pf::URLError& error)
{
    error_ = errorFrom(error);
    done_ = true;
}

// An HTTP answer as the marketing client takes it apart: the first line is a
// redirect's Location (resolved, judged and split into its query), the rest
// the body a request hands to its answer handling.
#include <cstdlib>
#include <string>

#include "fuzz/common/fuzztarget.h"
#include "marketing/mqpublishermetadatarequest.h"
#include "marketing/mqquerycomponents.h"
#include "marketing/mqurlescaping.h"
#include "marketing/mqurlloader.h"
#include "marketing/vxjsonparsermq.h"

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    seeds.push_back({"redirect", "/v3/store?id=12&name=caf%C3%A9&x\n{\"response\":{\"session\":\"s2\"}}"});
    seeds.push_back({"absolute", "https://user@Apps.Example.com:80/x?a=1&a=2&b=%zz\n{\"error\":\"bad\"}"});
    seeds.push_back({"relative", "../c?q#frag\n{\"response\":null}"});
    seeds.push_back({"scheme", "//other/x\n[1,2]"});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t eol = input.find('\n');
    const std::string location = input.substr(0, eol);
    const std::string body = eol == std::string::npos ? std::string() : input.substr(eol + 1);

    const std::string resolved = MQURLLoader::resolveURL("http://127.0.0.1:8/a/b?q", location);
    MQURLLoader::hostOfURL(resolved);
    MQURLLoader::canOpenURL(resolved);
    MQQueryComponents::queryComponents(resolved);
    MQQueryComponents::dictionaryFromQueryComponents(location);
    MQUrlEscaping::unescape(location);

    VXJsonParserMQ parser;
    const std::optional<MQValue> answer = parser.objectWithString(body);
    std::shared_ptr<MQPublisherMetadataRequest> request =
        MQPublisherMetadataRequest::requestForApp("tok", "sec", "placement", nullptr);
    request->processRequestResponse(answer);
    request->cancel();
    return 0;
}

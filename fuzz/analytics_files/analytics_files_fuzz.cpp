// The analytics client's other files read back from disk, each a keyed
// archive: the list of sessions still to send (each entry a session archive
// of its own), a stored server answer, the image cache's index and the
// first-start date. One input is offered to every reader.
#include <cstdlib>

#include "analytics/tallyhttpresponse.h"
#include "analytics/tallyimagecache.h"
#include "analytics/tallysession.h"
#include "fuzz/common/fuzztarget.h"
#include "platform/foundation/keyedarchive.h"

namespace {

std::string archived(const pf::Value& value)
{
    const std::vector<uint8_t> bytes = pf::KeyedArchive::encode(value);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    TallySession busy("KEY", "2.0.7");
    busy.recordEvent("Level won", TallySession::Parameters {{"level", "1-1"}});
    busy.setUserID("player");
    const pf::Value::Array sessions {pf::Value(pf::KeyedArchive::encode(busy.encode())),
        pf::Value(pf::KeyedArchive::encode(TallySession("KEY", "1").encode()))};
    seeds.push_back({"sessions", archived(pf::Value(sessions))});

    pf::Value::Dictionary headers {{"Content-Type", pf::Value(std::string("text/plain"))}};
    pf::Value::Dictionary answer {{"body", pf::Value(std::vector<uint8_t> {'o', 'k'})},
        {"statusCode", pf::Value(int64_t(200))}, {"headers", pf::Value(std::move(headers))}};
    seeds.push_back({"response", archived(pf::Value(std::move(answer)))});

    TallyImageCache cache(nullptr);
    seeds.push_back({"imagecache", archived(cache.encode())});
    seeds.push_back({"date", archived(pf::Value(pf::Date {1.5e9}))});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TallyHTTPResponse::readFromURL(std::string("file://") + fuzzScratchFile(data, size, ".archive"));
    pf::Value value;
    if (!pf::KeyedArchive::decode(std::vector<uint8_t>(data, data + size), value))
        return 0;
    TallyImageCache::decode(value);
    if (value.type() == pf::Value::Type::Array) {
        for (const pf::Value& record : value.asArray()) {
            if (record.type() != pf::Value::Type::Data)
                continue;
            pf::Value session;
            if (pf::KeyedArchive::decode(record.asData(), session))
                if (std::shared_ptr<TallySession> read = TallySession::decode(session))
                    read->data();
        }
    }
    if (value.type() == pf::Value::Type::Date)
        (void)value.asDate();
    return 0;
}
